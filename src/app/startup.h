#pragma once

#include <functional>
#include <optional>
#include <string>

// Where the program directory comes from: the running executable in main(), a
// prepared folder in the tests.
using ProgramDirSource = std::function<std::optional<std::string>()>;

// The entry point: start-up, the main loop, shutdown. 0 after a normal run, -1 when
// the program directory cannot be determined.
int app_main();

// Start-up up to the main loop. 0, or -1 when the program directory is unknown.
int app_startup(const ProgramDirSource &program_dir);
// Runs the GTK main loop until something asks it to quit.
void app_run_main_loop();
// Releases what start-up took, after the main loop; returns the process status.
int app_shutdown();

// The way out when the program cannot go on: pending logs and the preferences reach
// the disk, then the main loop is asked to end.
void emergency_shutdown();
