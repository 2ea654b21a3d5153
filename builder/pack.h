#pragma once
// The packing half of a run: the updater into its own archive and the IAM line, then every
// planned file into its entry archive and its F line.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/tree_walk.h"

// Packs the updater at updaterPath into <uploadFolder>/<updaterName>.zip and appends the IAM
// line to <uploadFolder>/<listFileName>.
void PackSelf(const std::string& updaterPath, const std::string& updaterName,
              const std::string& uploadFolder, const std::string& listFileName);

struct PackTreeOptions {
  unsigned jobs = 1;                          // workers making archives at once
  int64_t firstNumber = 1;                    // number of the first F line
  std::atomic<int64_t>* packed = nullptr;     // advanced by one per F line written
  const std::atomic<bool>* cancel = nullptr;  // set from outside to stop the run
};

// Makes the entry archive of every file, several at once, and appends the F lines to listPath in
// walk order, numbered without gaps. When a file fails, the lines of all files before it are
// written (waiting for those still being packed), nothing after it, and its error is rethrown.
// A cancel stops at the first file not yet packed, its earlier lines written, and throws
// BuildCancelled. Returns the number of the next F line.
int64_t PackTree(const std::vector<PlannedFile>& files, const std::string& uploadFolder,
                 const std::string& listPath, const PackTreeOptions& options);
