#include "builder/staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), path);
}

// The folder a symbolic link named `path` points to; path itself otherwise.
std::string ResolvedFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : path;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) throw std::system_error(ec, path);
}

}  // namespace

StagingFolder::StagingFolder(const std::string& uploadFolder)
    : target_(ResolvedFolder(uploadFolder)),
      path_(target_ + ".staging"),
      retired_(target_ + ".retired") {}

StagingFolder::~StagingFolder() {
  if (!created_ || published_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void StagingFolder::Create() {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  // Found out now rather than after every archive has been made.
  if (exists && !S_ISDIR(st.st_mode)) ThrowErrno(ENOTDIR, target_);
  RemoveTree(path_);
  RemoveTree(retired_);
  if (::mkdir(path_.c_str(), 0777) != 0) ThrowErrno(errno, path_);
  created_ = true;
  // The operator may have opened Upload to the web server's user; the new one stays as open.
  if (exists) ::chmod(path_.c_str(), st.st_mode & 07777);
}

void StagingFolder::Publish() {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) ThrowErrno(errno, target_);
    if (::rename(path_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, target_);
    published_ = true;
    return;
  }
  if (SwapFoldersInOneStep(path_, target_)) {
    published_ = true;
    // The previous package now lies at the staging path; should removing it fail, the next
    // build removes it before it starts.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    return;
  }
  ReplaceFolderInTwoSteps(path_, target_, retired_);
  published_ = true;
  std::error_code ec;
  std::filesystem::remove_all(retired_, ec);
}

bool SwapFoldersInOneStep(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return false;
  ThrowErrno(err, b);
}

void ReplaceFolderInTwoSteps(const std::string& fresh, const std::string& target,
                             const std::string& retired) {
  if (::rename(target.c_str(), retired.c_str()) != 0) ThrowErrno(errno, target);
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    int err = errno;
    if (::rename(retired.c_str(), target.c_str()) != 0) {
      // Both renames failed: say where the previous package now lies.
      ThrowErrno(err, target + " (the previous package is at " + retired + ")");
    }
    ThrowErrno(err, target);
  }
}
