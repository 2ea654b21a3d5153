#include "builder/staging.h"

#include <cerrno>
#include <system_error>

#include "common/platform/file.h"

using platform::ThrowErrno;
using platform::ThrowSystemError;

namespace {

// The folder a symbolic link named `path` points to; path itself otherwise.
std::string ResolvedFolder(const std::string& path) {
  platform::PathInfo st;
  if (platform::QueryPath(path, st, false) || st.kind != platform::PathKind::kLink) return path;
  std::string real;
  return platform::RealPath(path, real) ? path : real;
}

void RemoveTree(const std::string& path) {
  if (std::error_code error = platform::RemoveTree(path)) ThrowSystemError(error, path);
}

}  // namespace

StagingFolder::StagingFolder(const std::string& uploadFolder)
    : target_(ResolvedFolder(uploadFolder)),
      path_(target_ + ".staging"),
      retired_(target_ + ".retired") {}

StagingFolder::~StagingFolder() {
  if (!created_ || published_) return;
  (void)platform::RemoveTree(path_);
}

void StagingFolder::Create() {
  platform::PathInfo st;
  const bool exists = !platform::QueryPath(target_, st);
  // Found out now rather than after every archive has been made.
  if (exists && st.kind != platform::PathKind::kFolder) ThrowErrno(ENOTDIR, target_);
  RemoveTree(path_);
  RemoveTree(retired_);
  if (std::error_code error = platform::MakeFolder(path_)) ThrowSystemError(error, path_);
  created_ = true;
  // The operator may have opened Upload to the web server's user; the new one stays as open.
  if (exists) (void)platform::ChangePermissions(path_, st.permissions);
}

void StagingFolder::Publish() {
  platform::PathInfo st;
  if (std::error_code error = platform::QueryPath(target_, st, false)) {
    if (error != std::errc::no_such_file_or_directory) ThrowSystemError(error, target_);
    if (std::error_code renaming = platform::Rename(path_, target_))
      ThrowSystemError(renaming, target_);
    published_ = true;
    return;
  }
  if (SwapFoldersInOneStep(path_, target_)) {
    published_ = true;
    // The previous package now lies at the staging path; should removing it fail, the next
    // build removes it before it starts.
    (void)platform::RemoveTree(path_);
    return;
  }
  ReplaceFolderInTwoSteps(path_, target_, retired_);
  published_ = true;
  (void)platform::RemoveTree(retired_);
}

bool SwapFoldersInOneStep(const std::string& a, const std::string& b) {
  std::error_code error = platform::ExchangeFolders(a, b);
  if (!error) return true;
  if (error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
      error == std::errc::operation_not_supported)
    return false;
  ThrowSystemError(error, b);
}

void ReplaceFolderInTwoSteps(const std::string& fresh, const std::string& target,
                             const std::string& retired) {
  if (std::error_code error = platform::Rename(target, retired)) ThrowSystemError(error, target);
  if (std::error_code error = platform::Rename(fresh, target)) {
    if (platform::Rename(retired, target)) {
      // Both renames failed: say where the previous package now lies.
      ThrowSystemError(error, target + " (the previous package is at " + retired + ")");
    }
    ThrowSystemError(error, target);
  }
}
