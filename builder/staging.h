#pragma once
// A build writes its package into a staging folder beside Upload and puts it in Upload's place
// only once the whole package is there. The operator serves Upload as it stands, so a build that
// fails or is stopped must leave the previous package exactly as it was, and players must never
// fetch a half-made one.
#include <string>

class StagingFolder {
 public:
  // uploadFolder is where the package is published. When it is a symbolic link, the folder it
  // points to is replaced and the link stays as it is.
  explicit StagingFolder(const std::string& uploadFolder);
  ~StagingFolder();  // removes the staging folder unless Publish succeeded
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Where the build writes, and where the previous package waits while a swap in two steps is
  // under way. Neither holds anything of the operator's: a build removes what it finds there.
  const std::string& Path() const { return path_; }
  const std::string& RetiredPath() const { return retired_; }

  // Removes what a build that was broken off left at Path() and RetiredPath() and makes Path()
  // afresh, empty, with the published folder's permission bits. Throws std::system_error.
  void Create();
  // Puts Path() in the published folder's place and removes the previous package. When this
  // throws, the published folder is as it was.
  void Publish();

 private:
  std::string target_;  // the published folder itself, links resolved
  std::string path_;
  std::string retired_;
  bool created_ = false;
  bool published_ = false;
};

// Exchanges two folders in one step, so there is no moment without either. Returns false, with
// both as they were, where the file system cannot do that; throws std::system_error otherwise.
bool SwapFoldersInOneStep(const std::string& a, const std::string& b);

// Puts fresh in place of target in two renames, moving target to retired first; on failure
// target is moved back. For file systems that cannot exchange folders in one step.
void ReplaceFolderInTwoSteps(const std::string& fresh, const std::string& target,
                             const std::string& retired);
