// The information box on its own thread, and the wait for it at the end.
#pragma once

struct Run;

void start_info_box(Run& run);
void wait_for_info_box(Run& run);
