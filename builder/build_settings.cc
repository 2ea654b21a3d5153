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
  return {ini.ReadString("main", "Server", "127.0.0.1"), ini.ReadString("main", "ModHost", "0"),
          ini.ReadString("main", "SignKey", ""), ini.ReadString("main", "ValidDays", "0")};
}

bool ParseValidDays(const std::string& text, int& days) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 36500) return false;
  days = value;
  return true;
}
