// ostrivane-cli [--full-check] [--connections N] [--max-rate KBPS]: brings the client folder it
// is started in up to date.
// Exit status: 0 every handled file is up to date, 1 a file (the hosts file included) could not
// be brought up to date or a step ended on an error, 2 updater.ini is missing or the update list
// could not be fetched; 128 + the signal's number when SIGINT or SIGTERM stopped it. A shortcut
// that could not be made is printed but changes nothing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <thread>

#include "common/platform/console.h"
#include "updater/cli/console_view.h"
#include "updater/run_state.h"
#include "updater/updater_logic.h"

namespace {
int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--full-check] [--connections N] [--max-rate KBPS]\n"
               "Fetches updates.lst from UpdatesUrl of ./updater.ini and brings the files of the\n"
               "start-up pass up to date; --full-check then checks every listed file.\n"
               "--connections N: archives in flight at once, 1 to %d (else Connections of\n"
               "updater.ini, else %d).\n"
               "--max-rate KBPS: the most the pass downloads, in KB a second (0: no limit; else\n"
               "MaxKBps of updater.ini).\n",
               program, kMaxConnections, kDefaultConnections);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  bool fullCheck = false;
  int connections = 0;
  int64_t maxKBps = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full-check") == 0) {
      fullCheck = true;
    } else if (std::strcmp(argv[i], "--connections") == 0) {
      if (i + 1 == argc || !ParseConnections(argv[i + 1], connections)) {
        std::fprintf(stderr, "%s: --connections takes a number from 1 to %d\n", argv[0],
                     kMaxConnections);
        return 2;
      }
      ++i;
    } else if (std::strcmp(argv[i], "--max-rate") == 0) {
      if (i + 1 == argc || !ParseKBps(argv[i + 1], maxKBps)) {
        std::fprintf(stderr, "%s: --max-rate takes a number of KB a second (0 for no limit)\n",
                     argv[0]);
        return 2;
      }
      ++i;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(argv[0]);
      return 0;
    } else {
      return Usage(argv[0]);
    }
  }

  // Ctrl-C and SIGTERM stop a pass the way closing the window does, so no temporary file is left
  // behind. Held before any thread starts, so only the watcher below ever takes them.
  platform::HoldStopSignals();
  std::atomic<int> caught{0};

  ConsoleView view;
  UpdaterEnvironment env = DefaultUpdaterEnvironment();
  env.connections = connections;
  env.maxKBps = maxKBps;
  UpdaterLogic logic(view, env);
  std::jthread watcher([&](std::stop_token stop) {
    // The program's end asks the watcher to stop; it must not sit out its wait first.
    std::stop_callback wake(stop, [] { platform::WakeStopSignalWait(); });
    while (!stop.stop_requested()) {
      int sig = platform::WaitForStopSignal(std::chrono::seconds(10));
      if (sig > 0) {
        caught.store(sig);
        logic.RequestStop();
        return;
      }
    }
  });

  if (!logic.FormCreate()) return 2;
  if (fullCheck) logic.ExpectFullCheck();
  logic.FormShow();
  logic.WaitForPass();
  if (caught.load() != 0) {
    logic.FormClose();
    view.Finish();
    return 128 + caught.load();
  }
  if (logic.ReplacementStarted()) {
    // The replacement script waits for this process to end and then starts the new updater.
    view.Finish();
    return 0;
  }
  if (fullCheck) {
    logic.ImgBtn2Click();
    logic.WaitForPass();
  }
  if (caught.load() != 0) {
    logic.FormClose();
    view.Finish();
    return 128 + caught.load();
  }
  bool listFetched = logic.ListFetched();
  int status = logic.FailedEntries() > 0 || logic.HandlerErrors() > 0 ? 1 : 0;
  logic.FormClose();
  view.Finish();
  return listFetched ? status : 2;
}
