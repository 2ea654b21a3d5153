#pragma once
// Self-replacement: when the list's IAM entry differs from the running updater, the published
// updater is fetched, checked, staged as <name>.New and swapped in by a script.
#include <cstdint>
#include <stop_token>
#include <string>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

// Runs the self check of the start-up sequence, on the worker. Leaves state.selfCheckState at 0
// when the replacement script has been started, 1 otherwise. Errors are thrown to the caller;
// nothing is replaced then. The script starts only once the window has shown the restart
// message. A stop request abandons the downloads, and the script when it comes first.
// known: the checksum of a file of the base folder taken beforehand (while the list came in);
// used when the list's IAM names that file.
struct KnownChecksum {
  std::string path;
  uint32_t crc = 0;
};
void CheckSelfUpdate(RunState& state, MainWindowView& view, std::stop_token stop = {},
                     const KnownChecksum* known = nullptr);

// Writes the replacement script the platform layer gives for this system (Update.sh, or
// Update.bat on Windows) into folder for the updater file name; returns its path.
std::string WriteUpdateBatch(const std::string& folder, const std::string& name);
