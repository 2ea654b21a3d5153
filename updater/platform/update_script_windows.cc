#include "updater/platform/platform.h"

namespace platform {

std::string ReplacementScriptName() { return "Update.bat"; }

// The command interpreter finds the updater by its name alone, and taskkill ends it by that name
// too: the process id has no place in this script.
std::string ReplacementScriptText(const std::string& folder, const std::string& name, int,
                                  bool stagedExists) {
  return UpdateBatText(folder, name, stagedExists);
}

}  // namespace platform
