#pragma once
// The runner plays the phone: it sets up the platform (home and bundle folders, the main
// screen, the device profile, the real clock, the log on standard output), schedules the
// lifecycle events and the end of the run, runs the application as the phone's process entry
// would, and writes the screenshot. The engine application object (AppDelegate) must exist.
// Main thread. Answers the process exit status.
#include "RunnerOptions.h"

int runQuellan(const RunnerOptions& options, int argc, char* argv[]);
