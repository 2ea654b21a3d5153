#include "updater/cli/cli_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

UpdaterEnvironment CliEnvironment() {
  UpdaterEnvironment env;
  // The updater works on the folder it is started in, not the folder its program lies in.
  env.baseFolder = std::filesystem::current_path().string();
  if (env.baseFolder.empty() || env.baseFolder.back() != '/') env.baseFolder += '/';
  std::error_code ec;
  env.programPath = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  env.hostsFolder = "/etc";
  const char* home = std::getenv("HOME");
  env.desktopFolder = std::string(home ? home : "") + "/Desktop";
  return env;
}
