#include "updater/update_worker.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "updater/download.h"
#include "updater/entry_update.h"

const char* const kPassSucceededText = "   Обновление прошло успешно!  ";

std::string PassFailedText(int failed) {
  return "   Не удалось обновить файлов: " + std::to_string(failed) + "  ";
}

namespace {
// The archive component honours the stop request inside a long unpacking; it must not keep
// this pass's token once the pass is over.
class CancelHook {
 public:
  CancelHook(TZipArchive& zip, std::stop_token stop) : zip_(zip) {
    zip_.CancelRequested = [stop] { return stop.stop_requested(); };
  }
  ~CancelHook() { zip_.CancelRequested = nullptr; }
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

 private:
  TZipArchive& zip_;
};
}  // namespace

PassOutcome UpdateWorker(RunState& state, MainWindowView& view, std::stop_token stop) {
  PassOutcome outcome;
  view.SetPlayButtonVisible(false);
  view.SetCheckButtonVisible(false);

  const size_t count = state.workList.size();
  if (count > 0) {
    view.SetGaugeMax(Gauge::Total, static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)));
    CancelHook hook(state.zipArchive1, stop);
    std::optional<HttpSession> session;  // one connection for the whole pass
    for (size_t i = 0; i < count; ++i) {
      if (stop.stop_requested()) {
        outcome.stopped = true;
        break;
      }
      EntryOutcome r = UpdateEntry(state.workList[i], state, view, session, stop);
      if (r == EntryOutcome::Stopped) {
        outcome.stopped = true;
        break;
      }
      if (r == EntryOutcome::Failed) ++outcome.failed;
      view.SetGaugeProgress(Gauge::Total, static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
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
