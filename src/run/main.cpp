// Entry point: one run state for the whole process.
#include <memory>

#include "platform/platform.h"
#include "run/driver.h"
#include "state/run_state.h"

int main(int argc, char** argv) {
    prepare_console();
    auto run = std::make_unique<Run>();
    return run_program(*run, argc, argv);
}
