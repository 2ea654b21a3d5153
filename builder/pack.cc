#include "builder/pack.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "builder/entry_archive.h"
#include "common/list_lines.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/sha256.h"
#include "common/update_list.h"
#include "common/zip_archive.h"

void PackSelf(const std::string& updaterPath, const std::string& updaterName,
              const std::string& uploadFolder, const std::string& listFileName) {
  std::string archivePath = JoinPath(uploadFolder, updaterName + ".zip");
  TZipArchive zip;
  ConfigureForBuild(zip);
  uint32_t crc = MakeEntryArchive(zip, updaterPath, archivePath);
  int64_t archiveSize = FileSizeOf(archivePath);
  // The IAM size carries no "missing" value; an archive gone the moment it was written is an
  // error, not something to publish.
  if (archiveSize < 0) platform::ThrowErrno(ENOENT, archivePath);
  AppendListLines(JoinPath(uploadFolder, listFileName),
                  {FormatIamLine(updaterName, crc, static_cast<uint64_t>(archiveSize))});
}

namespace {

struct Slot {
  bool done = false;  // packed, or failed with `error`
  uint32_t crc = 0;
  int64_t archiveSize = -1;
  std::exception_ptr error;
};

class TreePacker {
 public:
  TreePacker(const std::vector<PlannedFile>& files, const std::string& uploadFolder,
             const std::string& listPath, const PackTreeOptions& options)
      : files_(files),
        uploadFolder_(uploadFolder),
        listPath_(listPath),
        options_(options),
        slots_(files.size()) {}

  int64_t Run() {
    nextNumber_ = options_.firstNumber;
    if (options_.archiveHashes != nullptr) options_.archiveHashes->assign(files_.size(), {});
    if (files_.empty()) return nextNumber_;
    unsigned workers = static_cast<unsigned>(
        std::clamp<size_t>(options_.jobs, 1, std::max<size_t>(files_.size(), 1)));
    {
      std::lock_guard lock(mutex_);
      active_ = workers;
    }
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    std::exception_ptr writerError;
    try {
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
      WriteLines();
    } catch (...) {
      writerError = std::current_exception();
    }
    // However the writer ended, nothing more will be listed: the workers drop what they hold.
    halt_.store(true);
    for (auto& t : threads) t.join();
    if (writerError) std::rethrow_exception(writerError);
    if (written_ < files_.size()) {
      if (slots_[written_].done && slots_[written_].error)
        std::rethrow_exception(slots_[written_].error);
      throw BuildCancelled();
    }
    return nextNumber_;
  }

 private:
  bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }

  // Files after a failed one are not worth finishing: their lines will never be written.
  bool Abandoned(size_t index) const {
    return Cancelled() || halt_.load() || index > stopAfter_.load();
  }

  void Work() {
    TZipArchive zip;
    ConfigureForBuild(zip);
    size_t current = 0;
    zip.CancelRequested = [this, &current] { return Abandoned(current); };
    for (;;) {
      current = next_.fetch_add(1);
      if (current >= files_.size() || Abandoned(current)) break;
      const PlannedFile& file = files_[current];
      std::string archivePath = JoinPath(uploadFolder_, file.relativePath + ".zip");
      Slot slot;
      try {
        slot.crc = MakeEntryArchive(zip, file.sourcePath, archivePath);
        slot.archiveSize = FileSizeOf(archivePath);
        // Read back while the archive is still in the page cache; no two workers share an index.
        if (options_.archiveHashes != nullptr)
          (*options_.archiveHashes)[current] = Sha256Hex(FileSha256(archivePath));
      } catch (...) {
        if (Abandoned(current)) break;
        slot.error = std::current_exception();
        size_t seen = stopAfter_.load();
        while (current < seen && !stopAfter_.compare_exchange_weak(seen, current)) {
        }
      }
      slot.done = true;
      std::lock_guard lock(mutex_);
      slots_[current] = std::move(slot);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_all();
  }

  // Appends the lines of the longest run of packed files, in order, as they become ready.
  void WriteLines() {
    std::unique_lock lock(mutex_);
    while (written_ < files_.size()) {
      changed_.wait(lock, [this] { return slots_[written_].done || active_ == 0; });
      std::vector<std::string> lines;
      size_t end = written_;
      while (end < files_.size() && slots_[end].done && !slots_[end].error) {
        lines.push_back(FormatFileLine(nextNumber_ + static_cast<int64_t>(lines.size()),
                                       files_[end].relativePath, slots_[end].crc,
                                       slots_[end].archiveSize));
        ++end;
      }
      if (!lines.empty()) {
        lock.unlock();
        AppendListLines(listPath_, lines);
        lock.lock();
        nextNumber_ += static_cast<int64_t>(lines.size());
        written_ = end;
        if (options_.packed != nullptr)
          options_.packed->fetch_add(static_cast<int64_t>(lines.size()));
        continue;
      }
      if (slots_[written_].done) return;  // the next file in order failed
      if (active_ == 0) return;           // cancelled: nobody will pack it
    }
  }

  const std::vector<PlannedFile>& files_;
  const std::string& uploadFolder_;
  const std::string& listPath_;
  const PackTreeOptions& options_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;  // guarded by mutex_
  unsigned active_ = 0;      // guarded by mutex_
  size_t written_ = 0;       // lines written so far; only the writer changes it
  int64_t nextNumber_ = 1;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> stopAfter_{std::numeric_limits<size_t>::max()};  // lowest failed index
  std::atomic<bool> halt_{false};
};

}  // namespace

int64_t PackTree(const std::vector<PlannedFile>& files, const std::string& uploadFolder,
                 const std::string& listPath, const PackTreeOptions& options) {
  return TreePacker(files, uploadFolder, listPath, options).Run();
}
