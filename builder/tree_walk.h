#pragma once
// The walk over the clean folder. It only reads: every check that can refuse a run happens here,
// before the run writes anything, and the walk order it fixes is the order of the list.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A file or folder the package cannot carry; the message names it.
class BuildRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlannedFile {
  std::string relativePath;  // below the clean folder, "\" between folders
  std::string sourcePath;    // where it lies on disk
  uint64_t size = 0;
};

// Something the walk met and neither packs nor lists, and why.
struct LeftOut {
  std::string path;  // where it lies on disk
  std::string why;
};

struct BuildPlan {
  // Every sub-folder, empty ones too, each after the folders below it.
  std::vector<std::string> folders;
  // Files that get an F line, in walk order; the updater and its namesakes are not among them.
  std::vector<PlannedFile> files;
  // Every file the walk met, the updater, its namesakes and the files left out included.
  int64_t fileCount = 0;
  // A file named exactly like the updater was met, at any depth.
  bool updaterFound = false;
  // The updater lies at the top of the clean folder (where PackSelf takes it from).
  bool updaterAtTop = false;
  uint64_t updaterSize = 0;
  // Files and folders at the top named like the updater's own files (which a list must never
  // write), and the build's own output folders met inside the clean folder, in walk order.
  std::vector<LeftOut> leftOut;
};

// Walks cleanFolder depth first, each folder's entries sorted bytewise by name so that two runs
// over the same tree number their lines alike. Folders in `fenced` (compared by identity, so any
// spelling of the path matches) are never entered, nor are symbolic links to folders. At the
// top, what bears one of the updater's own names (but the updater itself) is left out.
// Throws BuildRefusal for a name the package cannot carry, a file too large for an entry
// archive, or an entry that is neither a file nor a folder; std::system_error when a folder
// cannot be listed; and stops with BuildCancelled when `cancelled` says so.
BuildPlan ScanTree(const std::string& cleanFolder, const std::string& updaterName,
                   const std::vector<std::string>& fenced, const std::function<bool()>& cancelled);

class BuildCancelled : public std::runtime_error {
 public:
  BuildCancelled() : std::runtime_error("Build cancelled.") {}
};
