#include "builder/build_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

#include "builder/build_settings.h"
#include "builder/pack.h"
#include "builder/sign_build.h"
#include "builder/tree_walk.h"
#include "common/paths.h"
#include "common/signed_list.h"
#include "common/update_list.h"

std::string DoneText(int64_t fileCount) {
  return "Done." + std::to_string(fileCount) + " files packed.";
}

std::string UpdaterMissingText(const std::string& updaterName) {
  return updaterName + " not found in \"clean\" directory";
}

std::string ErrorText(const std::string& what) {
  if (!what.empty() && what.back() == '.') return what;
  return what + ".";
}

int64_t BuildTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(epoch, &end, 10);
    if (errno == 0 && end != epoch && *end == '\0' && value >= 0) return value;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

namespace {
void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw std::system_error(err, std::generic_category(), path);
}

// mkdir -p; a folder that cannot be made is left for the archive that needs it to report.
void MakeMirrorFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}
}  // namespace

BuildJob::BuildJob(BuildOptions options) : options_(std::move(options)) {}

BuildJob::~BuildJob() {
  RequestCancel();
  Wait();
}

void BuildJob::Start() {
  Wait();
  done_.store(false);
  cancel_.store(false);
  thread_ = std::jthread([this] { Run(); });
}

void BuildJob::Wait() {
  if (thread_.joinable()) thread_.join();
}

void BuildJob::Run() {
  done_.store(false);
  filesDone_.store(0);
  fileTotal_.store(0);
  fileCount_ = 0;
  updaterFound_ = false;
  message_.clear();
  try {
    outcome_ = Execute();
  } catch (const BuildCancelled& e) {
    outcome_ = BuildOutcome::Cancelled;
    message_ = e.what();
  } catch (const std::exception& e) {
    outcome_ = BuildOutcome::Failed;
    message_ = ErrorText(e.what());
  }
  done_.store(true, std::memory_order_release);
}

BuildOutcome BuildJob::Execute() {
  if (options_.cleanFolder.empty()) {
    message_ = kNothingSelectedText;
    return BuildOutcome::NothingSelected;
  }
  const std::string& clean = options_.cleanFolder;
  const std::string upload = JoinPath(options_.workingFolder, kUploadFolderName);
  const std::string listPath = JoinPath(upload, kListFileName);

  // Packing the Upload folder into itself would feed each run's archives to the next.
  if (FolderIsWithin(clean, upload))
    throw BuildRefusal("Cannot pack \"" + clean + "\": it lies inside the Upload folder " + upload);

  std::function<bool()> cancelled = [this] { return cancel_.load(); };
  BuildPlan plan =
      ScanTree(clean, options_.updaterName, {upload, options_.workingFolder}, cancelled);
  fileCount_ = plan.fileCount;
  updaterFound_ = plan.updaterFound;
  fileTotal_.store(plan.fileCount);

  MakeFolder(upload);
  for (const std::string& folder : plan.folders) MakeMirrorFolder(JoinPath(upload, folder));

  if (!updaterFound_) {
    message_ = UpdaterMissingText(options_.updaterName);
    return BuildOutcome::UpdaterMissing;
  }
  if (cancel_.load()) throw BuildCancelled();

  const bool signing = options_.signingKey != nullptr;
  const int64_t buildTime = options_.buildTime >= 0 ? options_.buildTime : BuildTime();
  const uint64_t previousSerial = signing ? PreviousSerial(listPath) : 0;

  if (!signing) {
    // Signatures of an earlier signed build would not match what this one writes; players with
    // a key must find none rather than stale ones.
    std::error_code ignored;
    std::filesystem::remove(JoinPath(upload, kListSignatureName), ignored);
    std::filesystem::remove(JoinPath(upload, options_.updaterName + ".zip" + kSignatureSuffix),
                            ignored);
  }
  CreateListFile(listPath, "[self]");
  std::string updaterPath = clean;
  if (updaterPath.back() != '/') updaterPath += '/';
  updaterPath += options_.updaterName;
  PackSelf(updaterPath, plan.updaterAtTop, options_.updaterName, upload, kListFileName);
  filesDone_.fetch_add(1);

  RunSettings settings = ReadRunSettings(options_.workingFolder);
  AppendListLines(
      listPath, {"[misc]", "Server=" + settings.server, "ModifyHost=" + settings.modHost, "[files]",
                 "fcount=" + std::to_string(plan.files.size())});

  PackTreeOptions packOptions;
  packOptions.jobs =
      options_.jobs != 0 ? options_.jobs : std::max(1u, std::thread::hardware_concurrency());
  packOptions.firstNumber = 1;
  packOptions.packed = &filesDone_;
  packOptions.cancel = &cancel_;
  std::vector<std::string> archiveHashes;
  if (signing) packOptions.archiveHashes = &archiveHashes;
  PackTree(plan.files, upload, listPath, packOptions);
  if (signing) {
    if (cancel_.load()) throw BuildCancelled();
    SignBuildOutput(*options_.signingKey,
                    {upload, kListFileName, options_.updaterName, std::move(archiveHashes),
                     buildTime, options_.validDays, previousSerial});
  }

  message_ = DoneText(fileCount_);
  return BuildOutcome::Packed;
}
