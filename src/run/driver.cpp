// PLACEHOLDER: replaced by the real implementation before this lands.
#include "run/driver.h"
#include "run/run_state.h"
int run_program(Run&, int, const char* const*) { return 0; }
bool find_program_directory(Run&) { return false; }
void ensure_image_buffer(Run&, uint32_t) {}
void release_image_buffer(Run&) {}
