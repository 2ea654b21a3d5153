#include "updater/platform/platform.h"

namespace platform {

std::string ReplacementScriptName() { return "Update.sh"; }

std::string ReplacementScriptText(const std::string& folder, const std::string& name, int pid,
                                  bool stagedExists) {
  return UpdateShText(folder, name, pid, stagedExists);
}

// Update.sh names the updater itself: the shell takes the bytes of a name as they are.
std::vector<std::string> ReplacementScriptArguments(const std::string&) { return {}; }

}  // namespace platform
