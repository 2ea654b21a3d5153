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

// Texts the pass leaves in the status line.
extern const char* const kPassSucceededText;
std::string PassFailedText(int failed);

// Handles every work list value in order, counting each one that could not be brought up to
// date and going on with the next. Unless stopped it always ends by resetting the gauges,
// emptying the work list, setting the closing text and showing the two buttons again. A stop
// request is honoured between entries and inside a download or unpacking; the window is going
// away then, so the pass ends where it stands.
PassOutcome UpdateWorker(RunState& state, MainWindowView& view, std::stop_token stop);
