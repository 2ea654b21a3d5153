#include "updater/platform/platform.h"

namespace platform {

std::string ReplacementScriptName() { return "Update.sh"; }

std::string ReplacementScriptText(const std::string& folder, const std::string& name, int pid,
                                  bool stagedExists) {
  return UpdateShText(folder, name, pid, stagedExists);
}

}  // namespace platform
