#include "updater/entry_update.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/list_lines.h"
#include "common/paths.h"
#include "common/platform/ascii.h"
#include "common/platform/file.h"
#include "updater/download.h"
#include "updater/list_trust.h"

namespace {

class ArchiveCloser {
 public:
  explicit ArchiveCloser(TZipArchive& zip) : zip_(zip) {}
  ~ArchiveCloser() { zip_.CloseArchive(); }
  ArchiveCloser(const ArchiveCloser&) = delete;
  ArchiveCloser& operator=(const ArchiveCloser&) = delete;

 private:
  TZipArchive& zip_;
};

class PinnedHash final : public ArchiveVetting {
 public:
  explicit PinnedHash(const Sha256Digest& pinned) : pinned_(pinned) {}
  void Take(const unsigned char* data, size_t size) override { hash_.Update(data, size); }
  bool Accepts() override { return hash_.Final() == pinned_; }

 private:
  const Sha256Digest& pinned_;
  Sha256 hash_;
};

// The names the running updater goes by: its program file's, and the one the list gives it.
std::vector<std::string> UpdaterNames(const RunState& state) {
  std::vector<std::string> names = {FileNamePart(state.env.programPath)};
  if (state.urlList.size() > 2) {
    std::string name = IamLineName(state.urlList[2]);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// A pass killed half way leaves these beside the local file: the archive, the file as it was
// being unpacked. Their names are fixed, so whatever is there when the entry starts is a
// leftover: it must neither be taken for this run's work nor stay behind. The archive as it was
// coming in stays for the download to continue (it checks that body against its note itself).
bool RemoveLeftovers(const EntryPlan& plan) {
  for (const std::string& path : {plan.archivePath, TempPathFor(plan.localPath)}) {
    std::error_code error = platform::RemoveFile(path);
    if (error && error != std::errc::no_such_file_or_directory) return false;
  }
  return true;
}

bool IsUpToDate(const std::string& localPath, const ListEntry& entry, std::stop_token stop) {
  // A missing file always needs fetching, also when it is listed as empty: the player expects
  // every listed file to be there after a pass.
  if (!FileExists(localPath)) return false;
  // A checksum of a large file must not hold up a window that is closing.
  const uint32_t crc = FileCrc32(localPath, [&stop] { return stop.stop_requested(); });
  return Crc32Text(crc) == entry.checksumText;
}

}  // namespace

std::string InUseText(const std::string& localPath) {
  return FileNamePart(localPath) + " is in use by another program and was not updated";
}

std::string DownloadingText(const std::string& localPath) {
  return " Закачка..  " + FileNamePart(localPath) + " ...";
}

EntryOutcome ReadEntry(const std::string& value, const RunState& state, EntryPlan& plan) {
  try {
    plan.entry = ParseFileLine(value);
  } catch (const ListLineError&) {
    return EntryOutcome::Failed;
  }
  if (NamesUpdaterOwnFile(plan.entry, UpdaterNames(state))) return EntryOutcome::Failed;
  // The pass's own files beside a listed one (its archive, the archive coming in, the note of a
  // kept body) are never written from the list, nor taken for a listed file.
  if (NamesTemporaryFile(plan.entry.relativePath)) return EntryOutcome::Failed;
  // With a public key, only what the signed list pins is fetched.
  if (!state.publicKey.empty()) {
    plan.pinned = state.trustedList ? state.trustedList->HashFor(value) : nullptr;
    if (plan.pinned == nullptr) return EntryOutcome::Failed;
  }
  plan.localPath = JoinPath(state.BaseFolder(), plan.entry.relativePath);
  plan.archivePath = plan.localPath + ".utmp";
  plan.url = EncodeListPathForUrl(plan.entry.relativePath) + ".zip";
  return EntryOutcome::NeedsFetch;
}

EntryOutcome CheckEntry(const EntryPlan& plan, std::stop_token stop) {
  try {
    if (!RemoveLeftovers(plan)) return EntryOutcome::Failed;
    if (IsUpToDate(plan.localPath, plan.entry, stop)) {
      // A body kept for a download that is no longer needed only takes up room.
      (void)platform::RemoveFile(TempPathFor(plan.archivePath));
      (void)platform::RemoveFile(KeptNotePath(plan.archivePath));
      return EntryOutcome::UpToDate;
    }
    std::string folder = FolderPart(plan.localPath);
    if (!folder.empty()) platform::MakeFolders(folder);
    return EntryOutcome::NeedsFetch;
  } catch (const Crc32Cancelled&) {
    return EntryOutcome::Stopped;
  } catch (...) {
    // An unreadable local file or an unwritable folder: this file stays as it was and the pass
    // goes on with the next one.
    return stop.stop_requested() ? EntryOutcome::Stopped : EntryOutcome::Failed;
  }
}

EntryOutcome UnpackEntry(const EntryPlan& plan, TZipArchive& zip, std::stop_token stop) {
  // The download put its whole body in place and its note went when it started: the archive
  // is all there is to remove.
  struct Remove {
    const EntryPlan& plan;
    ~Remove() { (void)platform::RemoveFile(plan.archivePath); }
  } remove{plan};
  try {
    if (stop.stop_requested()) return EntryOutcome::Stopped;
    // Checked here rather than as the body streams in, so the hashing of many archives runs on
    // the unpacking workers beside the downloads instead of holding up the one thread that
    // receives them all. Nothing of an archive is read as a zip before it checks out.
    std::optional<PinnedHash> pinned;
    if (plan.pinned != nullptr) pinned.emplace(*plan.pinned);
    ArchiveCloser closer(zip);
    zip.OpenArchive(plan.archivePath, pinned ? &*pinned : nullptr);
    if (!zip.IsZipFile() || zip.Count() < 1) return EntryOutcome::Failed;
    zip.ExtractEntryToFile(0, plan.localPath, &plan.entry.checksum);
    return EntryOutcome::Updated;
  } catch (const ZipCancelled&) {
    return EntryOutcome::Stopped;
  } catch (...) {
    // A damaged archive or a checksum mismatch: the local file stays as it was.
    return stop.stop_requested() ? EntryOutcome::Stopped : EntryOutcome::Failed;
  }
}

bool NamesTemporaryFile(const std::string& relativePath) {
  const std::string name = platform::AsciiLower(FileNamePart(relativePath));
  for (std::string_view own : {".utmp", ".utmp.tmp", ".utmp.tmp.resume"})
    if (name.ends_with(own)) return true;
  return false;
}
