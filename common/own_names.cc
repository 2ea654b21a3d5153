#include "common/own_names.h"

#include <array>

#include "common/platform/ascii.h"
#include "common/signed_list.h"

namespace {

// Beside the settings, the list and the replacement script: what a keyed updater fetches with
// the list and the serials it remembers.
constexpr std::array<std::string_view, 6> kOwnFiles = {"updater.ini",      "updates.lst",
                                                       "Update.sh",        "Update.bat",
                                                       kListSignatureName, kTrustStateFileName};

// What the self-update puts beside the program file <name>: the program itself, the staged new
// program, the fetched archive and its fetched signature.
constexpr std::array<std::string_view, 4> kBesideProgram = {"", ".New", ".utmp",
                                                            ".zip.minisig.utmp"};

// A file written in one step goes first to ".<name>.tmp" beside it; earlier versions added six
// random letters after ".tmp-", and such files may still lie in an old client folder.
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kOldTempMark = ".tmp-";

// The spelling Windows resolves a name to, as far as it matters here: letters in one case, no
// trailing dots or blanks, no stream after a ":" ("updater.ini::$DATA" is the file itself).
std::string Folded(std::string_view name) {
  std::string out = platform::AsciiLower(name.substr(0, name.find(':')));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

bool IsOwnFile(const std::string& folded, const std::vector<std::string>& updaterNames) {
  for (std::string_view own : kOwnFiles)
    if (folded == Folded(own)) return true;
  for (const std::string& program : updaterNames) {
    if (program.empty()) continue;
    for (std::string_view beside : kBesideProgram)
      if (folded == Folded(program + std::string(beside))) return true;
  }
  return false;
}

}  // namespace

bool IsUpdaterOwnName(std::string_view name, const std::vector<std::string>& updaterNames) {
  const std::string folded = Folded(name);
  if (IsOwnFile(folded, updaterNames)) return true;
  if (folded.size() > 1 && folded.front() == '.') {
    if (folded.size() > kTempSuffix.size() + 1 && folded.ends_with(kTempSuffix) &&
        IsOwnFile(folded.substr(1, folded.size() - kTempSuffix.size() - 1), updaterNames))
      return true;
    size_t mark = folded.rfind(kOldTempMark);
    if (mark != std::string::npos && mark > 1 &&
        IsOwnFile(folded.substr(1, mark - 1), updaterNames))
      return true;
  }
  return false;
}
