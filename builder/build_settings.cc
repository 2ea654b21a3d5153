#include "builder/build_settings.h"

#include "common/ini_file.h"
#include "common/paths.h"

namespace {
IniFile OpenSettings(const std::string& workingFolder) {
  return IniFile(JoinPath(workingFolder, kSettingsFileName));
}
}  // namespace

std::string ReadUpdaterName(const std::string& workingFolder) {
  return OpenSettings(workingFolder).ReadString("main", "CustomName", kDefaultUpdaterName);
}

RunSettings ReadRunSettings(const std::string& workingFolder) {
  IniFile ini = OpenSettings(workingFolder);
  return {ini.ReadString("main", "Server", "127.0.0.1"), ini.ReadString("main", "ModHost", "0")};
}
