#include "updater/self_update.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/list_lines.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/update_list.h"
#include "updater/download.h"
#include "updater/game_launch.h"
#include "updater/list_trust.h"
#include "updater/platform/platform.h"
#include "updater/signature.h"

namespace {

const char* const kRestartMessage = "Обнаружена  новая  версия ! Перезапуск  .";
const char* const kNotReplaced = "; the updater was not replaced";

// The list's IAM value; a value that cannot be used replaces nothing.
UpdaterEntry ParseIam(const std::string& iam) {
  try {
    return ParseIamLine(iam);
  } catch (const ListLineError& e) {
    throw std::runtime_error(e.what() + std::string(kNotReplaced));
  }
}

void RemoveFile(const std::string& path) { (void)platform::RemoveFile(path); }

// Removes the files it was given when it goes out of scope, unless told to keep them.
class Leftovers {
 public:
  explicit Leftovers(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~Leftovers() {
    for (const std::string& p : paths_) RemoveFile(p);
  }
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;
  void Keep() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
};

// Downloads the published updater and leaves it as <name>.New, checked against the list and,
// when the updater was given a public key, against the SHA-256 the signed list pins for it (as
// the archive streams in) and the operator's signature of the archive. On any failure nothing
// is left staged and the error says why.
void StageUpdater(RunState& state, MainWindowView& view, const UpdaterEntry& pub,
                  std::stop_token stop) {
  const std::string& base = state.BaseFolder();
  const std::string archive = JoinPath(base, pub.name + ".utmp");
  const std::string signature = JoinPath(base, pub.name + ".zip.minisig.utmp");
  const std::string staged = JoinPath(base, pub.name + ".New");
  const std::string url = state.ListServer() + EncodeListPathForUrl(pub.name) + ".zip";
  const std::string& publicKey = state.publicKey;

  const Sha256Digest* pinned = nullptr;
  if (!publicKey.empty()) {
    if (!state.trustedList || !state.trustedList->hasIamHash)
      throw std::runtime_error(
          "The signed update list gives no SHA-256 for the new updater's archive" +
          std::string(kNotReplaced));
    pinned = &state.trustedList->iamHash;
  }

  // Whatever an earlier run left must not pass for what this run fetches, nor stay behind.
  for (const std::string& path : {archive, signature, staged}) {
    RemoveFile(path);
    RemoveFile(TempPathFor(path));
  }
  Leftovers temporaries({archive, signature});
  Leftovers unchecked({staged});

  // The agent is the program that asks, whatever the list calls the published one.
  HttpSession session(FileNamePart(state.env.programPath), state.env.transferFloor);
  // An archive other than the one the signed list pins is refused as it streams in.
  try {
    DownloadFile(session, url, archive, pub.archiveSize, view, stop, pinned);
  } catch (const DownloadError& e) {
    throw std::runtime_error(std::string("The new updater could not be downloaded from ") +
                             e.what() + kNotReplaced);
  } catch (const std::system_error& e) {
    // The archive could not be written (a full disk): refused as a failed download is.
    throw std::runtime_error("The new updater could not be downloaded from " + url + ": " +
                             e.what() + kNotReplaced);
  }

  if (!publicKey.empty()) {
    const std::string sigUrl = url + ".minisig";
    std::optional<std::string> sigText;
    try {
      sigText = FetchSignatureText(session, sigUrl, signature, view, stop);
      if (sigText) VerifyMinisignSignature(publicKey, *sigText, archive);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("The new updater's signature is not valid: ") +
                               e.what() + kNotReplaced);
    }
    if (!sigText)
      throw std::runtime_error("The new updater's signature could not be downloaded from " +
                               sigUrl + kNotReplaced);
  }

  TZipArchive& zip = state.zipArchive1;
  try {
    zip.OpenArchive(archive);
    if (!zip.IsZipFile()) throw ZipError("not a zip archive");
    zip.ExtractEntryToFile(0, staged, &pub.checksum);
    zip.CloseArchive();
  } catch (const std::exception& e) {
    zip.CloseArchive();
    throw std::runtime_error(std::string("The new updater could not be unpacked: ") + e.what() +
                             kNotReplaced);
  }
  // The checksum text of the file we are about to run must be the one the list carries, character
  // for character; otherwise every start would stage and restart again.
  std::string stagedCrc = Crc32Text(FileCrc32(staged, [&stop] { return stop.stop_requested(); }));
  if (stagedCrc != pub.checksumText)
    throw std::runtime_error("The new updater's checksum " + stagedCrc +
                             " differs from the update list's " + pub.checksumText + kNotReplaced);
  platform::MakeExecutable(staged);
  // The script's swap must never put an empty file under the updater's name: the staged file is
  // on the disk before anything renames it.
  SyncFile(staged);
  SyncFolder(base.empty() ? "." : base);
  unchecked.Keep();
}

}  // namespace

std::string WriteUpdateBatch(const std::string& folder, const std::string& name) {
  std::string f = folder;
  while (f.size() > 1 && platform::kPathSeparators.find(f.back()) != std::string_view::npos)
    f.pop_back();
  const std::string path = JoinPath(f, platform::ReplacementScriptName());
  std::string text = platform::ReplacementScriptText(f, name, platform::CurrentProcessId(),
                                                     FileExists(JoinPath(f, name + ".New")));
  AtomicFileWriter writer(path);
  writer.Write(text.data(), text.size());
  writer.Commit();
  return path;
}

void CheckSelfUpdate(RunState& state, MainWindowView& view, std::stop_token stop,
                     const KnownChecksum* known) {
  const std::string& base = state.BaseFolder();
  const std::string iam = ReadListString(JoinPath(base, "updates.lst"), "self", "IAM", "");
  if (state.urlList.size() < 2) state.urlList.resize(2);
  if (state.urlList.size() == 2)
    state.urlList.push_back(iam);
  else
    state.urlList[2] = iam;

  std::string script;
  std::string staged;
  if (!iam.empty()) {
    view.SetPlayButtonVisible(false);
    view.SetCheckButtonVisible(false);
    UpdaterEntry pub = ParseIam(iam);
    view.SetGaugeMax(Gauge::File,
                     static_cast<int32_t>(std::min<uint32_t>(pub.archiveSize, INT32_MAX)));
    const std::string own = JoinPath(base, pub.name);
    uint32_t ownCrc = 0;
    try {
      ownCrc = known != nullptr && known->path == own
                   ? known->crc
                   : FileCrc32(own, [&stop] { return stop.stop_requested(); });
    } catch (const std::system_error& e) {
      throw std::runtime_error("The updater's program file \"" + own +
                               "\" cannot be read: " + e.code().message());
    }
    if (Crc32Text(ownCrc) != pub.checksumText) {
      StageUpdater(state, view, pub, stop);
      staged = JoinPath(base, pub.name + ".New");
      script = WriteUpdateBatch(base, pub.name);
      state.selfCheckState = kSelfCheckStaged;
    }
  }

  if (state.selfCheckState == kSelfCheckStaged) {
    view.ShowMessage(kRestartMessage);
    // The script ends this program: it starts once the player has read why. Closed before that,
    // nothing is replaced, and nothing staged stays behind for a later start to trip over.
    if (!view.WaitForWindow(stop)) {
      if (!script.empty()) RemoveFile(script);
      if (!staged.empty()) RemoveFile(staged);
      state.selfCheckState = kSelfCheckPending;
      return;
    }
    try {
      RunProgram(script.empty() ? JoinPath(base, platform::ReplacementScriptName()) : script,
                 platform::ReplacementScriptArguments(IamLineName(iam)));
    } catch (...) {
      // Nothing will end this process; it carries on as the updater it is.
      state.selfCheckState = kSelfCheckPending;
      throw;
    }
    state.selfCheckState = kSelfCheckDone;
    return;
  }
  view.SetPlayButtonVisible(true);
  view.SetCheckButtonVisible(true);
}
