// dravimont-cli: the build run from a terminal or a script. Packs CLEAN_FOLDER into ./Upload the
// way the window does and prints the same closing message.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "builder/build_job.h"
#include "builder/build_settings.h"
#include "builder/sign_build.h"
#include "builder/signing_key.h"
#include "common/error_text.h"
#include "common/platform/console.h"
#include "common/platform/file.h"
#include "common/progress_line.h"

namespace {

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: dravimont-cli CLEAN_FOLDER [--jobs N] [--sign-key FILE [--valid-days N]]\n"
      "Packs every file of CLEAN_FOLDER into its own zip archive under ./Upload and writes\n"
      "./Upload/updates.lst. Settings come from ./settings.ini.\n"
      "  --jobs N          archives made at once (default: one per core)\n"
      "  --sign-key FILE   sign the build with this minisign secret key (default: SignKey of\n"
      "                    settings.ini); its password comes from DRAVIMONT_KEY_PASSWORD or is\n"
      "                    asked on the terminal\n"
      "  --valid-days N    the signed list expires N days after the build (default: ValidDays\n"
      "                    of settings.ini; 0: never)\n",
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

// The value of "--name VALUE" or "--name=VALUE" at args[i]; nullptr when it is another option,
// and "" (with ok false) when the value is missing.
const char* OptionValue(const std::string& name, const std::vector<std::string>& args, size_t& i,
                        bool& ok) {
  const std::string& arg = args[i];
  ok = true;
  if (arg == name) {
    if (i + 1 < args.size()) return args[++i].c_str();
    ok = false;
    return "";
  }
  if (arg.rfind(name + "=", 0) == 0) return arg.c_str() + name.size() + 1;
  return nullptr;
}

void ShowProgress(const BuildJob& job, ProgressLine& line) {
  int64_t total = job.FileTotal();
  if (total == 0) return;
  line.Show("Packing " + std::to_string(job.FilesDone()) + " of " + std::to_string(total) +
            " files");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  BuildOptions options;
  bool haveFolder = false;
  std::optional<std::string> signKey;
  std::optional<std::string> validDays;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    bool ok = true;
    if (const char* value = OptionValue("--sign-key", args, i, ok)) {
      if (!ok || *value == '\0') {
        std::fprintf(stderr, "dravimont-cli: --sign-key needs the secret key file\n");
        return 1;
      }
      signKey = value;
    } else if (const char* days = OptionValue("--valid-days", args, i, ok)) {
      int parsed = 0;
      if (!ok || !ParseValidDays(days, parsed)) {
        std::fprintf(stderr, "dravimont-cli: --valid-days needs a whole number from 0 to 36500\n");
        return 1;
      }
      validDays = days;
    } else if (const char* jobs = OptionValue("--jobs", args, i, ok)) {
      if (!ok || !ParseJobs(jobs, options.jobs)) {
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

  // Watched before the password is asked, so Ctrl+C also ends the prompt.
  platform::WatchForInterrupt();

  // The key is unlocked before anything is built, so a wrong password writes nothing.
  RunSettings settings = ReadRunSettings(options.workingFolder);
  const std::string keyPath = signKey.value_or(settings.signKey);
  if (keyPath.empty() && validDays) {
    std::fprintf(stderr, "dravimont-cli: --valid-days needs a signing key\n");
    return 1;
  }
  try {
    PrepareSigning(options, keyPath, validDays.value_or(settings.validDays), [&keyPath] {
      try {
        return platform::AskPasswordOnTerminal("Password for " + keyPath + ": ");
      } catch (const std::exception& e) {
        throw std::runtime_error("The signing key \"" + keyPath +
                                 "\" is protected by a password and " + e.what() + ": set " +
                                 kKeyPasswordVariable);
      }
    });
  } catch (const std::exception& e) {
    platform::WriteText(stdout, ErrorText(e.what()) + "\n");
    return 1;
  }

  const bool live = platform::StandardErrorIsTerminal();
  ProgressLine progress(stderr);
  BuildJob job(options);
  job.Start();
  while (!job.IsDone()) {
    if (platform::InterruptRequested()) job.RequestCancel();
    if (live) ShowProgress(job, progress);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  job.Wait();
  progress.Clear();

  platform::WriteText(stdout, job.Message() + "\n");
  return job.Outcome() == BuildOutcome::Packed ? 0 : 1;
}
