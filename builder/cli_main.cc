// dravimont-cli: the build run from a terminal or a script. Packs CLEAN_FOLDER into ./Upload the
// way the window does and prints the same closing message.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "builder/build_job.h"
#include "builder/build_settings.h"
#include "common/platform/console.h"
#include "common/platform/file.h"

namespace {

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: dravimont-cli CLEAN_FOLDER [--jobs N]\n"
      "Packs every file of CLEAN_FOLDER into its own zip archive under ./Upload and writes\n"
      "./Upload/updates.lst. Settings come from ./settings.ini.\n"
      "  --jobs N   archives made at once (default: one per core)\n",
      out);
}

bool ParseJobs(const char* text, unsigned& jobs) {
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 1024 || text[0] == '-')
    return false;
  jobs = static_cast<unsigned>(value);
  return true;
}

void ShowProgress(const BuildJob& job, bool& shown) {
  int64_t total = job.FileTotal();
  if (total == 0) return;
  std::fprintf(stderr, "\rPacking %lld of %lld files", static_cast<long long>(job.FilesDone()),
               static_cast<long long>(total));
  std::fflush(stderr);
  shown = true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareConsole();
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  const size_t count = args.size();
  BuildOptions options;
  bool haveFolder = false;
  for (size_t i = 1; i < count; ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--jobs" || arg.rfind("--jobs=", 0) == 0) {
      const char* value = nullptr;
      if (arg == "--jobs") {
        if (i + 1 < count) value = args[++i].c_str();
      } else {
        value = arg.c_str() + std::strlen("--jobs=");
      }
      if (value == nullptr || !ParseJobs(value, options.jobs)) {
        std::fprintf(stderr, "dravimont-cli: --jobs needs a whole number from 1 to 1024\n");
        return 1;
      }
    } else if (!haveFolder && (arg.empty() || arg[0] != '-' || arg == "-")) {
      options.cleanFolder = arg;
      haveFolder = true;
    } else {
      PrintUsage(stderr);
      return 1;
    }
  }
  if (!haveFolder) {
    PrintUsage(stderr);
    return 1;
  }

  if (std::error_code ec = platform::CurrentFolder(options.workingFolder)) {
    std::fprintf(stderr, "dravimont-cli: %s\n", ec.message().c_str());
    return 1;
  }
  options.updaterName = ReadUpdaterName(options.workingFolder);

  platform::WatchForInterrupt();

  const bool live = platform::StandardErrorIsTerminal();
  bool shown = false;
  BuildJob job(options);
  job.Start();
  while (!job.IsDone()) {
    if (platform::InterruptRequested()) job.RequestCancel();
    if (live) ShowProgress(job, shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  job.Wait();
  if (shown) std::fputs("\r\033[K", stderr);

  std::printf("%s\n", job.Message().c_str());
  return job.Outcome() == BuildOutcome::Packed ? 0 : 1;
}
