#include "common/platform/file.h"
#include "updater/platform/platform.h"
#include "updater/run_state.h"

UpdaterEnvironment DefaultUpdaterEnvironment() {
  UpdaterEnvironment env;
  if (std::error_code error = platform::CurrentFolder(env.baseFolder))
    platform::ThrowSystemError(error, "the current folder");
  // A root folder ends with its separator already; a second would double it in every path.
  if (env.baseFolder.find_last_of(platform::kPathSeparators) + 1 != env.baseFolder.size())
    env.baseFolder += platform::kPathSeparator;
  env.programPath = platform::OwnProgramPath();
  env.hostsFolder = platform::SystemHostsFolder();
  return env;
}
