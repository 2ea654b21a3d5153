#pragma once
// settings.ini in the working folder, section [main]. Dravimont only ever reads it.
#include <string>

inline constexpr const char* kSettingsFileName = "settings.ini";
inline constexpr const char* kDefaultUpdaterName = "Ostrivane.exe";

// CustomName, the updater's file name in the clean folder. Front ends read it once when they
// start, so a changed name takes effect at the next start.
std::string ReadUpdaterName(const std::string& workingFolder);

struct RunSettings {
  std::string server;     // Server, default "127.0.0.1"
  std::string modHost;    // ModHost, default "0"
  std::string signKey;    // SignKey, a minisign secret key file; empty (the default): unsigned
  std::string validDays;  // ValidDays, days a signed list stays valid; "0" (the default): ever
};

// Read afresh at every run, so an operator can change them between two builds.
RunSettings ReadRunSettings(const std::string& workingFolder);

// A number of days a signed list stays valid: a whole number from 0 (never expires) to 36500.
bool ParseValidDays(const std::string& text, int& days);
