#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Every test of this program runs on an X server of its own (started before the test
// opens the display): a notification area, pointer clicks and keyboard focus would
// otherwise be shared with every test running beside it.

// Starts a program with these arguments; its process id, or 0.
pid_t spawn(const std::vector<std::string> &argv);
// Ends a program started by spawn and waits for it.
void end_process(pid_t pid);
// Runs a program to its end; true when it exited with 0.
bool run(const std::vector<std::string> &argv);

// A notification area (Debian's trayer) along the top left of the screen.
pid_t start_tray_host();
