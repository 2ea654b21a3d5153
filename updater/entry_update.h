#pragma once
// Bringing one listed file up to date: compare, fetch its archive, unpack it over the local copy.
#include <optional>
#include <stop_token>
#include <string>

#include "updater/download.h"
#include "updater/main_window_view.h"
#include "updater/run_state.h"

enum class EntryOutcome { UpToDate, Updated, Failed, Stopped };

// The status line for a file another program holds (the game, running), which stays as it was.
std::string InUseText(const std::string& localPath);
// The download text of the status line for a local file.
std::string DownloadingText(const std::string& localPath);

// Handles one work list value. Nothing is written unless the value is well formed and its path
// stays inside the base folder; the local file is replaced only by content that matches the
// listed checksum; no temporary archive outlives the call. session is created on first use.
EntryOutcome UpdateEntry(const std::string& value, RunState& state, MainWindowView& view,
                         std::optional<HttpSession>& session, std::stop_token stop);
