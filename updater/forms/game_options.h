#pragma once
// The seven game options the settings dialog edits, as the dialog's lists and boxes hold them,
// and their reading from and writing to the game's system\option.ini. Each front end shows an
// GameOptions in its own controls.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct Resolution {
  const char* text;
  int32_t width;
  int32_t height;
};
// ComboBox1's entries in list order; the sums of width and height differ from entry to entry,
// which is how a stored resolution finds its entry.
inline constexpr std::array<Resolution, 7> kResolutions{{{"640x480", 640, 480},
                                                         {"800x600", 800, 600},
                                                         {"1024x768", 1024, 768},
                                                         {"1152x864", 1152, 864},
                                                         {"1280x768", 1280, 768},
                                                         {"1280x960", 1280, 960},
                                                         {"1280x1024", 1280, 1024}}};
inline constexpr std::array<int32_t, 4> kRefreshRates{60, 75, 85, 100};
inline constexpr int kLootingRuleCount = 5;

// List positions, -1 for none chosen, and the two switches.
struct GameOptions {
  int resolution = -1;   // in kResolutions
  int colorDepth = -1;   // 0: 32 bits, 1: 16 bits
  int refreshRate = -1;  // in kRefreshRates
  bool keepMinFrameRate = false;
  bool fullScreen = false;
  int looting = -1;  // 0 to kLootingRuleCount - 1
};

// The base folder + "system\option.ini". It does not follow the current folder, which starting
// the game moves.
std::string OptionFilePath(const std::string& baseFolder);

// Reads the file into options in the dialog's order: a list whose stored value matches none of
// its entries keeps its position. Throws on a switch that is neither true nor false, leaving
// whatever was read before it in options.
void ReadGameOptions(const std::string& path, GameOptions& options);
// Reads the file over options and hands show what was read, also when reading stops on an
// error, which is then thrown on: a dialog shows what it could read all the same.
void ReadAndShowGameOptions(const std::string& path, GameOptions options,
                            const std::function<void(const GameOptions&)>& show);
// One write per key, in the dialog's order: a failing write throws and leaves the ones before
// it in the file.
void WriteGameOptions(const std::string& path, const GameOptions& options);
