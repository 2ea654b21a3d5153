#include "updater/platform/platform.h"

namespace platform {

std::string ReplacementScriptName() { return "Update.bat"; }

// The script runs in the updater's folder (the updater starts it there), so it names every file
// relative to it: the folder's own name, in whatever code page, never has to pass through cmd.
std::string ReplacementScriptText(const std::string&, const std::string&, int pid,
                                  bool stagedExists) {
  return UpdateBatWaitingText(pid, stagedExists);
}

std::vector<std::string> ReplacementScriptArguments(const std::string& name) { return {name}; }

}  // namespace platform
