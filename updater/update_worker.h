#pragma once
// One pass over the work list, run on the worker thread.
#include <stop_token>
#include <string>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

struct PassOutcome {
  int failed = 0;        // entries that could not be brought up to date
  bool stopped = false;  // a stop request ended the pass before its end
};

// "" when the disk of the base folder has room for what the work list will at least write (the
// archives of the files that are missing), else the message that says how much is missing.
std::string SpaceShortage(const RunState& state);

class HttpSession;

// The run's HTTP session, made at its first use with the pass's limits (Connections, MaxKBps and
// the transfer floor), or anew when they changed: the list comes over it and the passes go on
// over the connections it keeps open. On the worker only.
HttpSession& RunSession(RunState& state);

// Texts the pass leaves in the status line.
extern const char* const kPassSucceededText;
std::string PassFailedText(int failed);

// Before anything, the disk is checked (SpaceShortage): a pass it would not hold is not started,
// the message is shown and every entry counts as not brought up to date. Otherwise it handles
// every work list value, many at once, counting each one that could not be brought up to
// date and going on with the next. Unless stopped it always ends by resetting the gauges,
// emptying the work list, setting the closing text and showing the two buttons again. A stop
// request is honoured between entries and inside a download or unpacking; the window is going
// away then, so the pass ends where it stands.
PassOutcome UpdateWorker(RunState& state, MainWindowView& view, std::stop_token stop);
