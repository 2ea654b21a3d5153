#pragma once
// Self-replacement: when the list's IAM entry differs from the running updater, the published
// updater is fetched, checked, staged as <name>.New and swapped in by a script.
#include <chrono>
#include <stop_token>
#include <string>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

// Runs the self check of the start-up sequence, on the worker. Leaves state.selfCheckState at 0
// when the replacement script has been started, 1 otherwise. Errors are thrown to the caller;
// nothing is replaced then. The script starts only once the window has shown the restart
// message. A stop request abandons the downloads, and the script when it comes first.
void CheckSelfUpdate(RunState& state, MainWindowView& view, std::stop_token stop = {});

// Writes the replacement script into folder (Update.sh on this platform) for the updater file
// name; returns its path.
std::string WriteUpdateBatch(const std::string& folder, const std::string& name);

// How long Update.sh lets the updater be, counted from the script's start, in steps of 0.1 s:
// until it asks the updater to end, until it forces it, and until it goes on regardless.
struct UpdateShWaits {
  std::chrono::milliseconds ask{2000};
  std::chrono::milliseconds force{7000};
  std::chrono::milliseconds giveUp{12000};
};

// The Update.sh text: ends the updater with process id pid, waits for it to go, swaps in the
// staged <name>.New (when stagedExists), starts the new updater and deletes itself.
std::string UpdateShText(const std::string& folder, const std::string& name, int pid,
                         bool stagedExists, const UpdateShWaits& waits = {});

// The Windows Update.bat text, CR LF line ends; the staged lines appear only when stagedExists.
std::string UpdateBatText(const std::string& folder, const std::string& name, bool stagedExists);
