#include "builder/build_job.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>

#include "builder/build_settings.h"
#include "builder/pack.h"
#include "builder/tree_walk.h"
#include "common/paths.h"
#include "common/platform/file.h"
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

namespace {
void MakeFolder(const std::string& path) {
  std::error_code error = platform::MakeFolder(path);
  if (!error) return;
  platform::PathInfo st;
  if (error == std::errc::file_exists && !platform::QueryPath(path, st) &&
      st.kind == platform::PathKind::kFolder)
    return;
  platform::ThrowSystemError(error, path);
}

// mkdir -p; a folder that cannot be made is left for the archive that needs it to report.
void MakeMirrorFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    (void)platform::MakeFolder(path.substr(0, slash));
  (void)platform::MakeFolder(path);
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
  if (platform::FolderIsWithin(clean, upload))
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
  PackTree(plan.files, upload, listPath, packOptions);

  message_ = DoneText(fileCount_);
  return BuildOutcome::Packed;
}
