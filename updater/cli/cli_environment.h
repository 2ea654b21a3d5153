#pragma once
#include "updater/run_state.h"

// Where the updater finds the outside world when started from a terminal.
UpdaterEnvironment CliEnvironment();
