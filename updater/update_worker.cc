#include "updater/update_worker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/platform/ascii.h"
#include "common/platform/file.h"
#include "updater/download.h"
#include "updater/entry_update.h"

const char* const kPassSucceededText = "   Обновление прошло успешно!  ";

std::string PassFailedText(int failed) {
  return "   Не удалось обновить файлов: " + std::to_string(failed) + "  ";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kGaugeStepBytes = 64 * 1024;
constexpr auto kGaugeStepTime = std::chrono::milliseconds(50);
// About what a long line holds on its way: 20 Mbit/s over 400 ms, 100 Mbit/s over 80 ms.
constexpr int64_t kBytesOnTheLine = 1 << 20;

int32_t GaugeValue(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

struct SessionLimits {
  int connections = 1;
  TransferFloor floor;
  int64_t maxBytesPerSecond = 0;
};

SessionLimits LimitsOf(const RunState& state) {
  SessionLimits limits;
  limits.connections = std::clamp(state.connections, 1, kMaxConnections);
  limits.floor = state.env.transferFloor;
  limits.maxBytesPerSecond = state.maxKBps * 1024;
  if (limits.maxBytesPerSecond > 0) {
    // A transfer held back by the player's own cap must not fail as a slow server: each keeps
    // at least twice the floor's share, or the floor comes down to half the share.
    const int64_t perFloor = std::max<int64_t>(1, 2 * limits.floor.bytesPerSecond);
    limits.connections = static_cast<int>(
        std::clamp<int64_t>(limits.maxBytesPerSecond / perFloor, 1, limits.connections));
    limits.floor.bytesPerSecond =
        std::min(limits.floor.bytesPerSecond, limits.maxBytesPerSecond / (2 * limits.connections));
  }
  return limits;
}

// Keeps the line full: the entries are checked in list order on the pass's thread, their
// archives come in on the HTTP client's thread, as many at once as the pass allows, and the
// unpacking runs on a few workers of its own. Every entry ends once, in Finish.
class ParallelPass {
 public:
  ParallelPass(RunState& state, MainWindowView& view, std::stop_token stop)
      : state_(state), view_(view), stop_(stop), client_(RunSession(state).Client()) {
    connections_ = LimitsOf(state).connections;
    servers_ = state.Servers();
    alive_.assign(servers_.size(), true);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < std::min(cores, 8u); ++i)
      unpackers_.emplace_back([this] { Unpack(); });
  }

  ~ParallelPass() {
    {
      std::unique_lock lock(mutex_);
      closing_ = true;
      changed_.notify_all();
      // The session outlives the pass: what is in flight is cancelled and waited for, so no
      // archive is left to the workers and no sink is called once the pass is gone.
      for (auto& item : items_)
        if (item->inFlight) item->download->Cancel(client_);
      changed_.wait(lock, [this] { return inFlight_ == 0; });
    }
    for (std::thread& t : unpackers_) t.join();
    // Nothing left unpacked stays behind; a body broken off is kept for the next pass to
    // continue.
    for (auto& item : items_) {
      if (item->download) item->download->Keep();
      // A whole archive not unpacked yet is fetched again next time, a kept body is not.
      if (item->fetched) (void)platform::RemoveFile(item->plan.archivePath);
    }
  }

  PassOutcome Run() {
    const auto& values = state_.workList;
    for (size_t i = 0; i < values.size(); ++i) {
      if (stop_.stop_requested()) break;
      auto item = std::make_unique<Item>();
      EntryOutcome outcome = ReadEntry(values[i], state_, item->plan);
      if (outcome == EntryOutcome::NeedsFetch) {
        // The same file twice in the list: the second waits until the first is done with it.
        if (!WaitUntilFree(item->plan.localPath)) break;
        outcome = CheckEntry(item->plan, stop_);
      }
      Item& ref = *item;
      if (outcome == EntryOutcome::NeedsFetch) {
        // A body an earlier pass kept is continued.
        MakeDownload(ref);
        ref.download->TakeUpKept();
      }
      {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (outcome == EntryOutcome::NeedsFetch) {
          busy_.insert(Key(ref.plan.localPath));
          ref.busy = true;
          Wait(ref);
          StartDue();
        } else {
          FinishLocked(ref, outcome);
        }
      }
      if (outcome == EntryOutcome::Stopped) break;
    }
    // Waits for the archives in flight and those waiting for another try.
    std::unique_lock lock(mutex_);
    while (!stop_.stop_requested() && !stopped_ && finished_ < items_.size()) {
      StartDue();
      // The wait ends at a stop request, an entry's end, or when a try is due.
      const size_t finished = finished_;
      const size_t waiting = waiting_.size();
      auto changed = [&] {
        return finished_ != finished || waiting_.size() != waiting || stopped_;
      };
      if (NextDue() == Clock::time_point::max())
        changed_.wait(lock, stop_, changed);
      else
        changed_.wait_until(lock, stop_, NextDue(), changed);
    }
    PassOutcome outcome;
    outcome.failed = failed_;
    outcome.stopped = stopped_ || stop_.stop_requested() || finished_ < values.size();
    return outcome;
  }

 private:
  struct Item {
    EntryPlan plan;
    std::unique_ptr<FileDownload> download;
    int tries = 0;
    Clock::time_point due{};
    size_t server = 0;      // of the last try
    int64_t bytes = 0;      // of the body so far, counted in the file gauge
    bool fetched = false;   // the temporary archive may exist
    bool busy = false;      // its local file is taken until it ends
    bool inFlight = false;  // a try is with the client
  };

  // For a free connection, or for its next try; by archive size, then in the order they came.
  using Waiting = std::multimap<int64_t, Item*>;

  static std::string Key(const std::string& path) { return platform::AsciiLower(path); }

  bool WaitUntilFree(const std::string& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop_, [&] { return busy_.count(Key(path)) == 0; });
    return !stop_.stop_requested();
  }

  size_t NextServer() {
    for (size_t n = 0; n < servers_.size(); ++n) {
      size_t s = (nextServer_ + n) % servers_.size();
      if (alive_[s]) {
        nextServer_ = s + 1;
        return s;
      }
    }
    return 0;
  }

  // Drops a server that failed for the rest of the pass, unless it is the last one answering.
  // True when another server is left to ask at once, also when this one was dropped already:
  // the archives in flight to it when it first failed fail there too, and that says nothing
  // about them.
  bool DropServer(size_t server) {
    if (!alive_[server]) return true;
    if (std::count(alive_.begin(), alive_.end(), true) < 2) return false;
    alive_[server] = false;
    return true;
  }

  Clock::time_point NextDue() const {
    if (inFlight_ >= connections_) return Clock::time_point::max();
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [size, item] : waiting_) next = std::min(next, item->due);
    return next;
  }

  void StartDue() {
    if (closing_ || stop_.stop_requested()) return;
    const auto now = Clock::now();
    while (inFlight_ < connections_) {
      auto next = NextToStart(now);
      if (next == waiting_.end()) return;
      Item& item = *next->second;
      waiting_.erase(next);
      StartLocked(item);
    }
  }

  // A small archive costs a round trip for little data. While fewer bytes are on their way
  // than a long line holds, the largest archive waiting starts, so the line stays busy through
  // the round trips of the small ones; otherwise the smallest, so the pass does not end on a
  // string of small archives with the line half empty.
  Waiting::iterator NextToStart(Clock::time_point now) {
    auto due = [now](const Waiting::value_type& waiting) { return waiting.second->due <= now; };
    if (connections_ > 1 && gaugeMax_ - gaugeBytes_ < kBytesOnTheLine) {
      auto largest = std::find_if(waiting_.rbegin(), waiting_.rend(), due);
      return largest == waiting_.rend() ? waiting_.end() : std::prev(largest.base());
    }
    return std::find_if(waiting_.begin(), waiting_.end(), due);
  }

  // One connection takes the archives in list order: with nothing beside it to keep busy, the
  // order gains nothing and the player sees the files go by as the list has them.
  void Wait(Item& item) {
    waiting_.emplace(connections_ > 1 ? item.plan.entry.archiveSize : 0, &item);
  }

  void MakeDownload(Item& item) {
    item.download = std::make_unique<FileDownload>(
        item.plan.url, item.plan.archivePath, item.plan.entry.archiveSize, nullptr,
        [this, &item](int64_t bytes) { Progress(item, bytes); }, [this, &item] { Done(item); });
  }

  void StartLocked(Item& item) {
    if (!item.download) MakeDownload(item);
    // Archives are spread over the servers still answering, in turn.
    item.server = NextServer();
    item.download->SetUrl(servers_[item.server] + item.plan.url);
    ++inFlight_;
    item.inFlight = true;
    ++item.tries;
    item.fetched = true;
    gaugeMax_ += item.plan.entry.archiveSize;
    view_.SetStatusText(DownloadingText(item.plan.localPath));
    view_.SetGaugeMax(Gauge::File, GaugeValue(gaugeMax_));
    // A continued body counts from what was held.
    item.bytes = item.download->Bytes();
    gaugeBytes_ += item.bytes;
    item.download->Start(client_);
  }

  void Progress(Item& item, int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes == item.bytes) return;
    gaugeBytes_ += bytes - item.bytes;
    item.bytes = bytes;
    auto now = Clock::now();
    if (gaugeBytes_ - reportedBytes_ < kGaugeStepBytes && now - reportedAt_ < kGaugeStepTime &&
        gaugeBytes_ >= reportedBytes_)
      return;
    ReportBytesLocked(now);
  }

  void ReportBytesLocked(Clock::time_point now) {
    reportedBytes_ = gaugeBytes_;
    reportedAt_ = now;
    view_.SetGaugeProgress(Gauge::File, GaugeValue(gaugeBytes_));
  }

  // From the client's thread: one try of an archive has ended.
  void Done(Item& item) {
    std::lock_guard lock(mutex_);
    --inFlight_;
    item.inFlight = false;
    if (gaugeBytes_ != reportedBytes_) ReportBytesLocked(Clock::now());
    gaugeBytes_ -= item.bytes;
    gaugeMax_ -= item.plan.entry.archiveSize;
    item.bytes = 0;
    view_.SetGaugeProgress(Gauge::File, GaugeValue(gaugeBytes_));
    reportedBytes_ = gaugeBytes_;
    if (gaugeMax_ > 0) view_.SetGaugeMax(Gauge::File, GaugeValue(gaugeMax_));

    if (closing_ || stop_.stop_requested()) {
      FinishLocked(item, EntryOutcome::Stopped);
      return;
    }
    std::string failure;
    try {
      failure = item.download->Failure();
      if (failure.empty()) item.download->Commit();
    } catch (...) {
      // The archive could not be written beside the file: no try will do better.
      item.download->Abandon();
      FinishLocked(item, EntryOutcome::Failed);
      StartDue();
      return;
    }
    if (failure.empty()) {
      unpacks_.push_back(&item);
      changed_.notify_all();
    } else if (item.download->ServerFault() && DropServer(item.server)) {
      // Another server is asked at once; the try is not the file's.
      --item.tries;
      item.due = Clock::now();
      Wait(item);
      changed_.notify_all();
    } else if (item.download->Transient() && item.tries < state_.env.retry.tries) {
      auto wait = state_.env.retry.firstWait * (1 << std::min(item.tries - 1, 16));
      if (item.download->RetryAfterSeconds() >= 0)
        wait = std::max<std::chrono::milliseconds>(
            wait, std::chrono::seconds(item.download->RetryAfterSeconds()));
      item.due = Clock::now() + std::min(wait, state_.env.retry.maxWait);
      Wait(item);
      changed_.notify_all();
    } else {
      // A body broken off is kept for the next pass; one that cannot be continued goes.
      if (item.download->Transient())
        item.download->Keep();
      else
        item.download->Abandon();
      FinishLocked(item, EntryOutcome::Failed);
    }
    StartDue();
  }

  void Unpack() {
    TZipArchive zip;
    zip.OverwriteAction = TOverwriteAction::oaOverwriteAll;
    zip.ApplyAtributes = false;
    // A long unpacking ends when the window closes.
    zip.CancelRequested = [this] { return stop_.stop_requested(); };
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !unpacks_.empty(); });
      if (unpacks_.empty()) return;
      Item& item = *unpacks_.front();
      unpacks_.pop_front();
      lock.unlock();
      EntryOutcome outcome = UnpackEntry(item.plan, zip, stop_);
      lock.lock();
      item.fetched = false;
      FinishLocked(item, outcome);
    }
  }

  void FinishLocked(Item& item, EntryOutcome outcome) {
    if (item.busy) busy_.erase(Key(item.plan.localPath));
    item.busy = false;
    ++finished_;
    if (outcome == EntryOutcome::Failed) {
      ++failed_;
      // The player can do something about this one: close the game and check again.
      if (!item.plan.localPath.empty() && platform::FileInUse(item.plan.localPath))
        view_.SetStatusText(InUseText(item.plan.localPath));
    }
    if (outcome == EntryOutcome::Stopped) stopped_ = true;
    // As a pass one entry at a time did: the gauge stands at the number of the entry just done,
    // counted from 0.
    view_.SetGaugeProgress(Gauge::Total, GaugeValue(static_cast<int64_t>(finished_) - 1));
    changed_.notify_all();
  }

  RunState& state_;
  MainWindowView& view_;
  std::stop_token stop_;
  platform::HttpClient& client_;
  int connections_ = 1;
  std::vector<std::string> servers_;  // UpdatesUrl, then the mirrors

  std::mutex mutex_;
  // With a stop token its waits end at a stop request, also one made by a view called under
  // mutex_.
  std::condition_variable_any changed_;
  std::vector<std::unique_ptr<Item>> items_;
  Waiting waiting_;
  std::deque<Item*> unpacks_;
  std::set<std::string> busy_;  // local files an entry is working on
  std::vector<bool> alive_;     // servers not dropped
  size_t nextServer_ = 0;
  int inFlight_ = 0;
  size_t finished_ = 0;
  int failed_ = 0;
  bool stopped_ = false;
  bool closing_ = false;
  int64_t gaugeMax_ = 0;
  int64_t gaugeBytes_ = 0;
  int64_t reportedBytes_ = 0;
  Clock::time_point reportedAt_{};

  // Declared last: their threads go first.
  std::vector<std::thread> unpackers_;
};

std::string MegabytesText(uint64_t bytes) {
  return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
}

}  // namespace

HttpSession& RunSession(RunState& state) {
  const SessionLimits limits = LimitsOf(state);
  if (!state.session ||
      !state.session->HasLimits(limits.floor, limits.connections, limits.maxBytesPerSecond)) {
    state.session.reset();
    state.session = std::make_shared<HttpSession>(FileNamePart(state.env.programPath), limits.floor,
                                                  limits.connections, limits.maxBytesPerSecond);
  }
  return *state.session;
}

std::string SpaceShortage(const RunState& state) {
  // The archives of the files that are missing are the least a pass writes; a file that is
  // there and differs is replaced by one of about its size.
  uint64_t needed = 0;
  for (const std::string& value : state.workList) {
    EntryPlan plan;
    if (ReadEntry(value, state, plan) != EntryOutcome::NeedsFetch) continue;
    if (!FileExists(plan.localPath)) needed += plan.entry.archiveSize;
  }
  if (needed == 0) return "";
  uint64_t free = 0;
  if (platform::FreeSpace(state.BaseFolder(), free)) return "";  // unknown: the pass will tell
  if (free >= needed) return "";
  return "Not enough free disk space for the update: it needs at least " + MegabytesText(needed) +
         " on the disk of " + state.BaseFolder() + ", which has " + MegabytesText(free) +
         " free. Free some space and start the check again.";
}

PassOutcome UpdateWorker(RunState& state, MainWindowView& view, std::stop_token stop) {
  PassOutcome outcome;
  view.SetPlayButtonVisible(false);
  view.SetCheckButtonVisible(false);

  const size_t count = state.workList.size();
  if (count > 0) {
    view.SetGaugeMax(Gauge::Total, static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)));
    std::string shortOfSpace = SpaceShortage(state);
    if (!shortOfSpace.empty()) {
      // Nothing is fetched: every file would stay as it is, the rest of the disk's files with
      // them, instead of the pass ending half way with the disk full.
      view.ShowError(shortOfSpace);
      outcome.failed = static_cast<int>(std::min<size_t>(count, INT32_MAX));
    } else {
      ParallelPass pass(state, view, stop);
      outcome = pass.Run();
    }
  }
  if (outcome.stopped) return outcome;

  view.SetGaugeProgress(Gauge::Total, 0);
  view.SetGaugeProgress(Gauge::File, 0);
  state.workList.clear();
  const int failed = outcome.failed + std::exchange(state.failedBeforePass, 0);
  std::string closing;
  if (state.startupFlag.load() == 0) {
    closing = failed == 0 ? kPassSucceededText : PassFailedText(failed);
  } else {
    state.startupFlag.store(0);
    if (failed > 0) closing = PassFailedText(failed);
  }
  view.SetStatusText(closing);
  view.SetPlayButtonVisible(true);
  view.SetCheckButtonVisible(true);
  view.Repaint();
  return outcome;
}
