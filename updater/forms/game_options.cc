#include "updater/forms/game_options.h"

#include "common/ini_file.h"
#include "common/paths.h"
#include "updater/forms/bool_text.h"

std::string OptionFilePath(const std::string& baseFolder) {
  return JoinPath(baseFolder, "system\\option.ini");
}

void ReadGameOptions(const std::string& path, GameOptions& options) {
  const IniFile ini(path);

  // int64: two stored numbers near the int32 limits must not overflow their sum.
  const int64_t sum = int64_t{ini.ReadInteger("Video", "GamePlayViewportX", 0)} +
                      ini.ReadInteger("Video", "GamePlayViewportY", 0);
  for (size_t i = 0; i < kResolutions.size(); ++i) {
    if (sum == kResolutions[i].width + kResolutions[i].height) {
      options.resolution = static_cast<int>(i);
    }
  }

  const int32_t colorBits = ini.ReadInteger("Video", "ColorBits", 0);
  if (colorBits == 32) options.colorDepth = 0;
  if (colorBits == 16) options.colorDepth = 1;

  const int32_t refreshRate = ini.ReadInteger("Video", "RefreshRate", 0);
  for (size_t i = 0; i < kRefreshRates.size(); ++i) {
    if (refreshRate == kRefreshRates[i]) options.refreshRate = static_cast<int>(i);
  }

  options.keepMinFrameRate =
      BoolFromText("IsKeepMinFrameRate", ini.ReadString("Video", "IsKeepMinFrameRate", "true"));
  options.fullScreen =
      BoolFromText("StartupFullScreen", ini.ReadString("Video", "StartupFullScreen", "false"));

  const int32_t looting = ini.ReadInteger("Game", "PartyLooting", 0);
  options.looting = looting >= 0 && looting < kLootingRuleCount ? looting : -1;
}

void WriteGameOptions(const std::string& path, const GameOptions& options) {
  IniFile ini(path);

  std::string width;
  std::string height;
  if (options.resolution >= 0 && options.resolution < static_cast<int>(kResolutions.size())) {
    const Resolution& r = kResolutions[static_cast<size_t>(options.resolution)];
    width = std::to_string(r.width);
    height = std::to_string(r.height);
  }
  std::string refreshRate;
  if (options.refreshRate >= 0 && options.refreshRate < static_cast<int>(kRefreshRates.size())) {
    refreshRate = std::to_string(kRefreshRates[static_cast<size_t>(options.refreshRate)]);
  }

  ini.WriteString("Video", "GamePlayViewportX", width);
  ini.WriteString("Video", "GamePlayViewportY", height);
  ini.WriteInteger("Video", "ColorBits", options.colorDepth == 0 ? 32 : 16);
  ini.WriteString("Video", "RefreshRate", refreshRate);
  ini.WriteString("Video", "IsKeepMinFrameRate", options.keepMinFrameRate ? "true" : "false");
  ini.WriteString("Video", "StartupFullScreen", options.fullScreen ? "true" : "false");
  ini.WriteInteger("Game", "PartyLooting", options.looting);
}

void ReadAndShowGameOptions(const std::string& path, GameOptions options,
                            const std::function<void(const GameOptions&)>& show) {
  try {
    ReadGameOptions(path, options);
  } catch (...) {
    show(options);
    throw;
  }
  show(options);
}
