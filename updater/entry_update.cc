#include "updater/entry_update.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/paths.h"
#include "common/zip_archive.h"
#include "updater/list_entry.h"

namespace {

// Removes the temporary archive on every way out of an entry, so a failed or broken-off
// download can never be unpacked by a later pass.
class TempArchive {
 public:
  explicit TempArchive(std::string path) : path_(std::move(path)) {}
  ~TempArchive() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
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
                            std::stop_token stop) {
  std::error_code ec;
  std::string folder = FolderPart(localPath);
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return EntryOutcome::Failed;
  }
  view.SetStatusText(DownloadingText(localPath));

  // A leftover from a pass that was broken off must not be taken for this download.
  TempArchive temp(localPath + ".utmp");
  std::filesystem::remove(temp.Path(), ec);
  if (ec) return EntryOutcome::Failed;

  if (!session) session.emplace(FileNamePart(state.env.programPath));
  std::string url = state.UpdatesUrl() + EncodeListPathForUrl(entry.relativePath) + ".zip";
  bool fetched = DownloadFile(*session, url, temp.Path(), view, stop);
  if (stop.stop_requested()) return EntryOutcome::Stopped;
  if (!fetched) return EntryOutcome::Failed;

  TZipArchive& zip = state.zipArchive1;
  zip.OpenArchive(temp.Path());
  ArchiveCloser closer(zip);
  if (!zip.IsZipFile() || zip.Count() < 1) return EntryOutcome::Failed;
  zip.ExtractEntryToFile(0, localPath, &entry.checksum);
  return EntryOutcome::Updated;
}

}  // namespace

std::string DownloadingText(const std::string& localPath) {
  return " Закачка..  " + FileNamePart(localPath) + " ...";
}

EntryOutcome UpdateEntry(const std::string& value, RunState& state, MainWindowView& view,
                         std::optional<HttpSession>& session, std::stop_token stop) {
  std::optional<ListEntry> entry = ParseListEntry(value);
  if (!entry) return EntryOutcome::Failed;
  std::string localPath = JoinPath(state.BaseFolder(), entry->relativePath);
  view.SetGaugeMax(Gauge::File,
                   static_cast<int32_t>(std::min<uint32_t>(entry->archiveSize, INT32_MAX)));
  try {
    if (IsUpToDate(localPath, *entry, stop)) return EntryOutcome::UpToDate;
    return FetchAndUnpack(*entry, localPath, state, view, session, stop);
  } catch (const ZipCancelled&) {
    return EntryOutcome::Stopped;
  } catch (const Crc32Cancelled&) {
    return EntryOutcome::Stopped;
  } catch (...) {
    // Unreadable local file, unwritable folder, damaged archive, checksum mismatch: this file
    // stays as it was and the pass goes on with the next one.
    return stop.stop_requested() ? EntryOutcome::Stopped : EntryOutcome::Failed;
  }
}
