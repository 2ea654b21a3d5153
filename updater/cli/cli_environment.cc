#include "updater/cli/cli_environment.h"

#include "updater/platform/platform.h"

// The console updater sees the same world as the window: the folder it is started in, its own
// program file, the system hosts file and the user's desktop.
UpdaterEnvironment CliEnvironment() { return DefaultUpdaterEnvironment(); }
