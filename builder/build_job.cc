#include "builder/build_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <system_error>

#include "builder/build_settings.h"
#include "builder/list_names.h"
#include "builder/pack.h"
#include "builder/sign_build.h"
#include "builder/staging.h"
#include "builder/tree_walk.h"
#include "common/error_text.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/update_list.h"

std::string DoneText(int64_t fileCount) {
  return "Done." + std::to_string(fileCount) + " files packed.";
}

std::string UpdaterMissingText(const std::string& updaterName) {
  return updaterName + " not found in \"clean\" directory";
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
// mkdir -p; a folder that cannot be made is left for the archive that needs it to report.
void MakeMirrorFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    (void)platform::MakeFolder(path.substr(0, slash));
  (void)platform::MakeFolder(path);
}

// The closing message's lines after "Done.": what the walk met and left out.
std::string LeftOutLines(const std::vector<LeftOut>& leftOut) {
  std::string lines;
  for (const LeftOut& item : leftOut)
    lines += "\nLeft out \"" + PrintablePath(item.path) + "\": " + item.why + ".";
  return lines;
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
  StagingFolder staging(upload);

  // Packing the Upload folder into itself would feed each run's archives to the next, and a
  // clean folder inside the staging folder would be removed with it.
  for (const std::string& own : {upload, staging.Path(), staging.RetiredPath()})
    if (platform::FolderIsWithin(clean, own))
      throw BuildRefusal("Cannot pack \"" + clean + "\": it lies inside the build's folder " + own);

  std::function<bool()> cancelled = [this] { return cancel_.load(); };
  BuildPlan plan = ScanTree(clean, options_.updaterName,
                            {upload, staging.Path(), staging.RetiredPath()}, cancelled);
  fileCount_ = plan.fileCount;
  updaterFound_ = plan.updaterFound;
  fileTotal_.store(plan.fileCount);

  if (!updaterFound_) {
    message_ = UpdaterMissingText(options_.updaterName);
    return BuildOutcome::UpdaterMissing;
  }
  std::string updaterPath = clean;
  if (updaterPath.back() != '/') updaterPath += '/';
  updaterPath += options_.updaterName;
  if (!plan.updaterAtTop) {
    // Only a namesake in a sub-folder was met: the run stops as reading the updater would have.
    platform::PathInfo st;
    bool folder = !platform::QueryPath(updaterPath, st) && st.kind == platform::PathKind::kFolder;
    platform::ThrowErrno(folder ? EISDIR : ENOENT, updaterPath);
  }
  if (cancel_.load()) throw BuildCancelled();

  const bool signing = options_.signingKey != nullptr;
  const int64_t buildTime = options_.buildTime >= 0 ? options_.buildTime : BuildTime();
  // The list this build replaces still lies in Upload until the new package is published.
  const uint64_t previousSerial = signing ? PreviousSerial(JoinPath(upload, kListFileName)) : 0;

  staging.Create();
  const std::string& package = staging.Path();
  const std::string listPath = JoinPath(package, kListFileName);
  for (const std::string& folder : plan.folders) MakeMirrorFolder(JoinPath(package, folder));

  CreateListFile(listPath, "[self]");
  PackSelf(updaterPath, options_.updaterName, package, kListFileName);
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
  PackTree(plan.files, package, listPath, packOptions);
  if (signing) {
    if (cancel_.load()) throw BuildCancelled();
    SignBuildOutput(*options_.signingKey,
                    {package, kListFileName, options_.updaterName, std::move(archiveHashes),
                     buildTime, options_.validDays, previousSerial});
  }

  staging.Publish();
  message_ = DoneText(fileCount_) + LeftOutLines(plan.leftOut);
  return BuildOutcome::Packed;
}
