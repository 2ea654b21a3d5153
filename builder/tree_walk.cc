#include "builder/tree_walk.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "builder/list_names.h"
#include "common/own_names.h"
#include "common/paths.h"
#include "common/platform/ascii.h"
#include "common/platform/file.h"
#include "common/zip_archive.h"

namespace {

using platform::PathInfo;
using platform::PathKind;
using platform::ThrowSystemError;

// Names on disk are taken as they are: a name may hold "\" here, which JoinPath would read as a
// separator, so the walk joins its own paths.
std::string ChildPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string ChildRelative(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "\\" + name;
}

constexpr const char* kOwnNameWhy =
    "the updater keeps this name for its own file at the top of the client folder";
constexpr const char* kFencedWhy = "the build writes the package there";

class Walker {
 public:
  Walker(const std::string& updaterName, std::vector<platform::FileIdentity> fenced,
         const std::function<bool()>& cancelled)
      : updaterName_(updaterName),
        updaterNames_{updaterName},
        fenced_(std::move(fenced)),
        cancelled_(cancelled) {}

  void WalkRoot(const std::string& cleanFolder) {
    platform::Folder folder;
    if (std::error_code error = folder.Open(cleanFolder)) ThrowSystemError(error, cleanFolder);
    Walk(folder, cleanFolder, std::string());
  }

  BuildPlan TakePlan() { return std::move(plan_); }

 private:
  void Walk(const platform::Folder& folder, const std::string& path, const std::string& relative) {
    if (cancelled_ && cancelled_()) throw BuildCancelled();
    std::vector<std::string> names;
    if (std::error_code error = folder.Names(names)) ThrowSystemError(error, path);
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
    for (const std::string& name : names) {
      std::string childPath = ChildPath(path, name);
      PathInfo st;
      if (std::error_code error = folder.Query(name, st, false)) {
        if (error == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
        ThrowSystemError(error, childPath);
      }
      if (st.kind == PathKind::kLink) {
        PathInfo target;
        bool resolved = !folder.Query(name, target, true);
        // Links to folders are not followed: they could loop or lead out of the tree.
        if (resolved && target.kind == PathKind::kFolder) continue;
        // A dangling link stays a link, which is neither a file nor a folder.
        if (resolved) st = target;
      }
      // An operator may well keep an updater.ini there for new players; listed, it would let the
      // list rewrite every player's settings. The updater's own name in other letters is the
      // updater itself on Windows.
      if (relative.empty() && name != updaterName_ && IsUpdaterOwnName(name, updaterNames_)) {
        if (st.kind == PathKind::kFile) ++plan_.fileCount;
        plan_.leftOut.push_back({childPath, kOwnNameWhy});
        continue;
      }
      if (st.kind == PathKind::kFolder) {
        if (IsFenced(st)) {
          plan_.leftOut.push_back({childPath, kFencedWhy});
          continue;
        }
        CheckName(name, childPath);
        std::string childRelative = ChildRelative(relative, name);
        CheckCaseClash(childRelative, childPath, true);
        platform::Folder child;
        if (std::error_code error = child.OpenChild(folder, name))
          ThrowSystemError(error, childPath);
        Walk(child, childPath, childRelative);
        plan_.folders.push_back(std::move(childRelative));
      } else if (st.kind == PathKind::kFile) {
        MeetFile(name, childPath, relative, st.size);
      } else {
        // Reading a pipe or a device could block forever or never end.
        Refuse(childPath, "it is neither a file nor a folder");
      }
    }
  }

  void MeetFile(const std::string& name, const std::string& path, const std::string& relative,
                uint64_t size) {
    ++plan_.fileCount;
    if (name == updaterName_) {
      plan_.updaterFound = true;
      if (!relative.empty()) return;  // a namesake below the top is neither packed nor listed
      plan_.updaterAtTop = true;
      plan_.updaterSize = size;
    }
    CheckName(name, path);
    // The archive stores the bare name, so the name decides how much room is left for data.
    if (uint64_t limit = EntryArchiveSourceLimit(name.size()); size > limit)
      Refuse(path, "at " + std::to_string(size) +
                       " bytes it does not fit in an entry archive, whose offsets are 32-bit "
                       "(under this name a file can have at most " +
                       std::to_string(limit) + " bytes)");
    if (name == updaterName_) return;
    std::string fileRelative = ChildRelative(relative, name);
    CheckCaseClash(fileRelative, path, false);
    plan_.files.push_back({std::move(fileRelative), path, size});
  }

  // Windows takes names that differ only in letter case for one name: two such files, or a file
  // and a folder, would be one file in a player's folder, written over by each in turn at every
  // pass. Two such folders are one folder there, which is harmless. Letters beyond ASCII are
  // compared as they are.
  void CheckCaseClash(const std::string& relative, const std::string& path, bool isFolder) {
    auto [met, added] = metFolded_.try_emplace(platform::AsciiLower(relative), Met{path, isFolder});
    if (added || (isFolder && met->second.isFolder)) return;
    Refuse(path, "its name differs from \"" + PrintablePath(met->second.path) +
                     "\" only in letter case, and Windows holds the two as one");
  }

  void CheckName(const std::string& name, const std::string& path) {
    std::string why = PackageNameRefusal(name);
    if (!why.empty()) Refuse(path, "its name " + why);
  }

  [[noreturn]] static void Refuse(const std::string& path, const std::string& why) {
    throw BuildRefusal("Cannot pack \"" + PrintablePath(path) + "\": " + why);
  }

  bool IsFenced(const PathInfo& st) const {
    return std::find(fenced_.begin(), fenced_.end(), st.identity) != fenced_.end();
  }

  std::string updaterName_;
  std::vector<std::string> updaterNames_;
  std::vector<platform::FileIdentity> fenced_;
  const std::function<bool()>& cancelled_;
  BuildPlan plan_;
  struct Met {
    std::string path;
    bool isFolder;
  };
  std::map<std::string, Met> metFolded_;  // by relative path in lower case
};

}  // namespace

BuildPlan ScanTree(const std::string& cleanFolder, const std::string& updaterName,
                   const std::vector<std::string>& fenced, const std::function<bool()>& cancelled) {
  std::vector<platform::FileIdentity> ids;
  for (const std::string& f : fenced) {
    PathInfo st;
    if (!platform::QueryPath(f, st) && st.kind == PathKind::kFolder) ids.push_back(st.identity);
  }
  Walker walker(updaterName, std::move(ids), cancelled);
  walker.WalkRoot(cleanFolder);
  return walker.TakePlan();
}
