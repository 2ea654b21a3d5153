#include "builder/tree_walk.h"

#include <algorithm>
#include <system_error>

#include "builder/list_names.h"
#include "common/platform/file.h"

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

class Walker {
 public:
  Walker(const std::string& updaterName, std::vector<platform::FileIdentity> fenced,
         const std::function<bool()>& cancelled)
      : updaterName_(updaterName), fenced_(std::move(fenced)), cancelled_(cancelled) {}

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
        if (!resolved || target.kind != PathKind::kFile)
          Refuse(childPath, "it is neither a file nor a folder");
        st = target;
      }
      if (st.kind == PathKind::kFolder) {
        if (IsFenced(st)) continue;
        CheckName(name, childPath);
        platform::Folder child;
        if (std::error_code error = child.OpenChild(folder, name))
          ThrowSystemError(error, childPath);
        std::string childRelative = ChildRelative(relative, name);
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
    if (size >= kEntrySizeLimit)
      Refuse(path, "files of 4 GiB or more do not fit in an entry archive");
    if (name != updaterName_) plan_.files.push_back({ChildRelative(relative, name), path, size});
  }

  void CheckName(const std::string& name, const std::string& path) {
    std::string why = NameRefusal(name);
    if (!why.empty()) Refuse(path, "its name " + why);
  }

  [[noreturn]] static void Refuse(const std::string& path, const std::string& why) {
    throw BuildRefusal("Cannot pack \"" + PrintablePath(path) + "\": " + why);
  }

  bool IsFenced(const PathInfo& st) const {
    return std::find(fenced_.begin(), fenced_.end(), st.identity) != fenced_.end();
  }

  std::string updaterName_;
  std::vector<platform::FileIdentity> fenced_;
  const std::function<bool()>& cancelled_;
  BuildPlan plan_;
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
