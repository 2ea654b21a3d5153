#include "updater/platform/platform.h"

UpdaterEnvironment DefaultUpdaterEnvironment() {
  UpdaterEnvironment env;
  env.baseFolder = CurrentFolder() + "/";
  env.programPath = OwnProgramPath();
  env.hostsFolder = SystemHostsFolder();
  env.desktopFolder = DesktopFolder();
  return env;
}
