#include "builder/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "builder/list_names.h"
#include "common/own_names.h"
#include "common/paths.h"
#include "common/zip_archive.h"

namespace {

struct FolderIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderIdentity&) const = default;
};

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), path);
}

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

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

class Walker {
 public:
  Walker(const std::string& updaterName, std::vector<FolderIdentity> fenced,
         const std::function<bool()>& cancelled)
      : updaterName_(updaterName),
        updaterNames_{updaterName},
        fenced_(std::move(fenced)),
        cancelled_(cancelled) {}

  void WalkRoot(const std::string& cleanFolder) {
    int fd = ::open(cleanFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, cleanFolder);
    Walk(fd, cleanFolder, std::string());
  }

  BuildPlan TakePlan() { return std::move(plan_); }

 private:
  // Takes ownership of folderFd.
  void Walk(int folderFd, const std::string& path, const std::string& relative) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folderFd));
    if (!dir) {
      int err = errno;
      ::close(folderFd);
      ThrowErrno(err, path);
    }
    if (cancelled_ && cancelled_()) throw BuildCancelled();
    std::vector<std::string> names = ListNames(dir.get(), path);
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
    int fd = ::dirfd(dir.get());
    for (const std::string& name : names) {
      std::string childPath = ChildPath(path, name);
      struct stat st {};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        if (err == ENOENT) continue;  // gone since it was listed
        ThrowErrno(err, childPath);
      }
      if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        bool resolved = ::fstatat(fd, name.c_str(), &target, 0) == 0;
        // Links to folders are not followed: they could loop or lead out of the tree.
        if (resolved && S_ISDIR(target.st_mode)) continue;
        // A dangling link stays a link, which is neither a file nor a folder.
        if (resolved) st = target;
      }
      // An operator may well keep an updater.ini there for new players; listed, it would let the
      // list rewrite every player's settings. The updater's own name in other letters is the
      // updater itself on Windows.
      if (relative.empty() && name != updaterName_ && IsUpdaterOwnName(name, updaterNames_)) {
        if (S_ISREG(st.st_mode)) ++plan_.fileCount;
        plan_.leftOut.push_back({childPath, kOwnNameWhy});
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (IsFenced(st)) {
          plan_.leftOut.push_back({childPath, kFencedWhy});
          continue;
        }
        CheckName(name, childPath);
        int childFd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) ThrowErrno(errno, childPath);
        std::string childRelative = ChildRelative(relative, name);
        Walk(childFd, childPath, childRelative);
        plan_.folders.push_back(std::move(childRelative));
      } else if (S_ISREG(st.st_mode)) {
        MeetFile(name, childPath, relative, static_cast<uint64_t>(st.st_size));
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
    if (name != updaterName_) plan_.files.push_back({ChildRelative(relative, name), path, size});
  }

  void CheckName(const std::string& name, const std::string& path) {
    std::string why = PackageNameRefusal(name);
    if (!why.empty()) Refuse(path, "its name " + why);
  }

  [[noreturn]] static void Refuse(const std::string& path, const std::string& why) {
    throw BuildRefusal("Cannot pack \"" + PrintablePath(path) + "\": " + why);
  }

  bool IsFenced(const struct stat& st) const {
    FolderIdentity id{st.st_dev, st.st_ino};
    return std::find(fenced_.begin(), fenced_.end(), id) != fenced_.end();
  }

  static std::vector<std::string> ListNames(DIR* dir, const std::string& path) {
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (e == nullptr) {
        if (errno != 0) ThrowErrno(errno, path);
        break;
      }
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      names.emplace_back(n);
    }
    return names;
  }

  std::string updaterName_;
  std::vector<std::string> updaterNames_;
  std::vector<FolderIdentity> fenced_;
  const std::function<bool()>& cancelled_;
  BuildPlan plan_;
};

}  // namespace

BuildPlan ScanTree(const std::string& cleanFolder, const std::string& updaterName,
                   const std::vector<std::string>& fenced, const std::function<bool()>& cancelled) {
  std::vector<FolderIdentity> ids;
  for (const std::string& f : fenced) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ids.push_back({st.st_dev, st.st_ino});
  }
  Walker walker(updaterName, std::move(ids), cancelled);
  walker.WalkRoot(cleanFolder);
  return walker.TakePlan();
}

bool FolderIsWithin(const std::string& folder, const std::string& outer) {
  struct stat outerSt {};
  if (::stat(outer.c_str(), &outerSt) != 0 || !S_ISDIR(outerSt.st_mode)) return false;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
  if (!real) return false;
  std::string p = real.get();
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == outerSt.st_dev && st.st_ino == outerSt.st_ino)
      return true;
    if (p == "/") return false;
    size_t slash = p.find_last_of('/');
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
}
