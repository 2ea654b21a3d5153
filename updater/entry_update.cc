#include "updater/entry_update.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/list_lines.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/zip_archive.h"
#include "updater/list_entry.h"
#include "updater/list_trust.h"

namespace {

// Removes the temporary archive on every way out of an entry, so a failed or broken-off
// download can never be unpacked by a later pass.
class TempArchive {
 public:
  explicit TempArchive(std::string path) : path_(std::move(path)) {}
  ~TempArchive() { (void)platform::RemoveFile(path_); }
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class ArchiveCloser {
 public:
  explicit ArchiveCloser(TZipArchive& zip) : zip_(zip) {}
  ~ArchiveCloser() { zip_.CloseArchive(); }
  ArchiveCloser(const ArchiveCloser&) = delete;
  ArchiveCloser& operator=(const ArchiveCloser&) = delete;

 private:
  TZipArchive& zip_;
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

// A pass killed half way leaves these beside the local file: the archive, the archive as it was
// coming in, the file as it was being unpacked. Their names are fixed, so whatever is there when
// the entry starts is a leftover: it must neither be taken for this run's work nor stay behind.
bool RemoveLeftovers(const std::string& localPath) {
  const std::string archive = localPath + ".utmp";
  for (const std::string& path : {archive, TempPathFor(archive), TempPathFor(localPath)}) {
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

EntryOutcome FetchAndUnpack(const ListEntry& entry, const std::string& localPath, RunState& state,
                            MainWindowView& view, std::optional<HttpSession>& session,
                            std::stop_token stop, const Sha256Digest* expectedSha256) {
  std::string folder = FolderPart(localPath);
  if (!folder.empty()) {
    try {
      platform::MakeFolders(folder);
    } catch (const std::system_error&) {
      return EntryOutcome::Failed;
    }
  }
  view.SetStatusText(DownloadingText(localPath));

  TempArchive temp(localPath + ".utmp");

  if (!session) session.emplace(FileNamePart(state.env.programPath), state.env.transferFloor);
  std::string url = state.UpdatesUrl() + EncodeListPathForUrl(entry.relativePath) + ".zip";
  // The list says how large the archive is; a longer body is not the archive that was published.
  // Nor is one that is not the archive the signed list pins: it never becomes the temporary
  // archive, so nothing of it is opened or unpacked.
  try {
    DownloadFile(*session, url, temp.Path(), entry.archiveSize, view, stop, expectedSha256);
  } catch (const DownloadError&) {
    return stop.stop_requested() ? EntryOutcome::Stopped : EntryOutcome::Failed;
  }
  if (stop.stop_requested()) return EntryOutcome::Stopped;

  TZipArchive& zip = state.zipArchive1;
  zip.OpenArchive(temp.Path());
  ArchiveCloser closer(zip);
  if (!zip.IsZipFile() || zip.Count() < 1) return EntryOutcome::Failed;
  zip.ExtractEntryToFile(0, localPath, &entry.checksum);
  return EntryOutcome::Updated;
}

}  // namespace

std::string InUseText(const std::string& localPath) {
  return FileNamePart(localPath) + " is in use by another program and was not updated";
}

std::string DownloadingText(const std::string& localPath) {
  return " Закачка..  " + FileNamePart(localPath) + " ...";
}

EntryOutcome UpdateEntry(const std::string& value, RunState& state, MainWindowView& view,
                         std::optional<HttpSession>& session, std::stop_token stop) {
  ListEntry entry;
  try {
    entry = ParseFileLine(value);
  } catch (const ListLineError&) {
    return EntryOutcome::Failed;
  }
  if (NamesUpdaterOwnFile(entry, UpdaterNames(state))) return EntryOutcome::Failed;
  // With a public key, only what the signed list pins is fetched.
  const Sha256Digest* pinned = nullptr;
  if (!state.publicKey.empty()) {
    pinned = state.trustedList ? state.trustedList->HashFor(value) : nullptr;
    if (pinned == nullptr) return EntryOutcome::Failed;
  }
  std::string localPath = JoinPath(state.BaseFolder(), entry.relativePath);
  view.SetGaugeMax(Gauge::File,
                   static_cast<int32_t>(std::min<uint32_t>(entry.archiveSize, INT32_MAX)));
  try {
    if (!RemoveLeftovers(localPath)) return EntryOutcome::Failed;
    if (IsUpToDate(localPath, entry, stop)) return EntryOutcome::UpToDate;
    return FetchAndUnpack(entry, localPath, state, view, session, stop, pinned);
  } catch (const ZipCancelled&) {
    return EntryOutcome::Stopped;
  } catch (const Crc32Cancelled&) {
    return EntryOutcome::Stopped;
  } catch (...) {
    // Unreadable local file, unwritable folder, damaged archive, checksum mismatch: this file
    // stays as it was and the pass goes on with the next one.
    if (stop.stop_requested()) return EntryOutcome::Stopped;
    // The player can do something about this one: close the game and check again.
    if (platform::FileInUse(localPath)) view.SetStatusText(InUseText(localPath));
    return EntryOutcome::Failed;
  }
}
