#pragma once
// One build run as a job: a front end fills the options, starts it on a worker thread, polls its
// progress and state, may ask it to stop, and shows the closing message the job produced.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class SigningKey;

struct BuildOptions {
  std::string cleanFolder;    // the folder to pack; empty when none was chosen
  std::string workingFolder;  // holds settings.ini and receives Upload/
  std::string updaterName;    // CustomName as the front end read it at its start
  unsigned jobs = 0;          // archives made at once; 0 means one per core
  // With a key the build is signed: the list carries every archive's SHA-256, a serial and (with
  // validDays) an expiry, and updates.lst.minisig and <updater>.zip.minisig are written.
  std::shared_ptr<const SigningKey> signingKey{};
  int validDays = 0;       // days the signed list stays valid; 0: it never expires
  int64_t buildTime = -1;  // seconds since 1970; -1: BuildTime() when the run starts
};

// The time a run stamps its serial and expiry with: SOURCE_DATE_EPOCH when it holds a number
// (for builds that must come out alike), else the clock.
int64_t BuildTime();

enum class BuildOutcome {
  Running,          // not finished yet
  Packed,           // every file packed and listed, and the package put in Upload's place
  NothingSelected,  // no clean folder was given; nothing was touched
  UpdaterMissing,   // no file named like the updater in the clean folder; nothing was touched
  Failed,           // stopped by an error; Upload is exactly as it was
  Cancelled,        // stopped on request; Upload is exactly as it was
};

// The closing texts of a run. A packed run's text is DoneText followed by one line for each file
// or folder the walk left out, saying why.
inline constexpr const char* kNothingSelectedText = "Select the clean client folder first.";
std::string DoneText(int64_t fileCount);
std::string UpdaterMissingText(const std::string& updaterName);

inline constexpr const char* kUploadFolderName = "Upload";
inline constexpr const char* kListFileName = "updates.lst";

class BuildJob {
 public:
  explicit BuildJob(BuildOptions options);
  ~BuildJob();  // asks a started run to stop and waits for it
  BuildJob(const BuildJob&) = delete;
  BuildJob& operator=(const BuildJob&) = delete;

  // Runs the whole build on the calling thread. Every run starts with fresh counters.
  void Run();
  // Runs it on a worker thread of the job's own and returns at once (after waiting for an
  // earlier run of this job, if any).
  void Start();
  // Waits for a started run to end.
  void Wait();
  // Asks the run to stop at the next file; archives being made are abandoned.
  void RequestCancel() { cancel_.store(true); }

  // Progress, safe to read from any thread while the run goes on.
  int64_t FilesDone() const { return filesDone_.load(); }  // archives made and listed
  int64_t FileTotal() const { return fileTotal_.load(); }  // files met by the walk; 0 before
  bool IsDone() const { return done_.load(std::memory_order_acquire); }

  // Valid once IsDone() is true.
  BuildOutcome Outcome() const { return outcome_; }
  const std::string& Message() const { return message_; }
  // What the walk of the last run met (valid once IsDone() is true).
  int64_t FileCount() const { return fileCount_; }
  bool UpdaterFound() const { return updaterFound_; }

 private:
  BuildOutcome Execute();

  BuildOptions options_;
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> filesDone_{0};
  std::atomic<int64_t> fileTotal_{0};
  std::atomic<bool> done_{false};
  BuildOutcome outcome_ = BuildOutcome::Running;
  std::string message_;
  int64_t fileCount_ = 0;
  bool updaterFound_ = false;
  std::jthread thread_;
};
