#pragma once
// Bringing one listed file up to date, in the steps the pass runs apart: the check of the entry
// and the local copy, the download of its archive (the pass's), and the unpacking over the local
// copy.
#include <stop_token>
#include <string>

#include "common/sha256.h"
#include "common/zip_archive.h"
#include "updater/list_entry.h"
#include "updater/run_state.h"

enum class EntryOutcome { UpToDate, Updated, Failed, Stopped, NeedsFetch };

// The status line for a file another program holds (the game, running), which stays as it was.
std::string InUseText(const std::string& localPath);
// The download text of the status line for a local file.
std::string DownloadingText(const std::string& localPath);

// What the check found out about one work list value.
struct EntryPlan {
  ListEntry entry;
  std::string localPath;
  std::string archivePath;               // the temporary archive beside the local file
  std::string url;                       // of its archive, after the server's address
  const Sha256Digest* pinned = nullptr;  // the hash a signed list gives its archive
};

// Reads a work list value; Failed when it is malformed, names the updater's own files, or is
// not pinned by the signed list that a key asks for. Touches nothing.
EntryOutcome ReadEntry(const std::string& value, const RunState& state, EntryPlan& plan);

// Removes what a killed pass left beside the local file and compares the file with the list:
// UpToDate, NeedsFetch (its folder then made), Failed or Stopped.
EntryOutcome CheckEntry(const EntryPlan& plan, std::stop_token stop);

// Unpacks the fetched archive over the local file (only content with the listed checksum
// replaces it, and only from an archive with the pinned hash, when there is one) and removes
// the archive, whatever happens. zip is the caller's own, with
// OverwriteAction oaOverwriteAll and ApplyAtributes false.
EntryOutcome UnpackEntry(const EntryPlan& plan, TZipArchive& zip, std::stop_token stop);

// Whether a list path names a file the pass itself keeps beside a listed one.
bool NamesTemporaryFile(const std::string& relativePath);
