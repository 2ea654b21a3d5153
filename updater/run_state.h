#pragma once
// The updater's run state, one per process: created by FormCreate, released by FormClose.
#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/zip_archive.h"
#include "updater/platform/transfer_floor.h"

// Where the updater finds the outside world. The defaults come from the platform layer; tests
// point every folder at a temporary one.
struct UpdaterEnvironment {
  std::string baseFolder;       // current folder + "/" (always ends with "/")
  std::string programPath;      // the running updater's own program file
  std::string hostsFolder;      // folder of the system hosts file
  std::string desktopFolder;    // where the desktop shortcut goes
  TransferFloor transferFloor;  // how slow a server may be before a download fails
};

// What a process started with no arguments of its own finds around it, as the platform layer
// tells it.
UpdaterEnvironment DefaultUpdaterEnvironment();

struct TrustedList;

enum SelfCheckState { kSelfCheckDone = 0, kSelfCheckPending = 1, kSelfCheckStaged = 2 };

struct RunState {
  UpdaterEnvironment env;
  std::vector<std::string> urlList;   // 0 news URL, 1 updates URL, 2 IAM value
  std::vector<std::string> workList;  // list values waiting for the next pass
  // [main] PublicKey of updater.ini. When set, the list is used only once it checked out against
  // it (trustedList), and every archive must have the hash the list pins.
  std::string publicKey;
  std::shared_ptr<const TrustedList> trustedList;
  std::atomic<int> startupFlag{1};
  int selfCheckState = kSelfCheckPending;
  // What the full check could not do before its pass (patch the hosts file), counted by the pass
  // in its closing text with the files it could not bring up to date. Set only while no pass
  // runs; the pass takes it back to 0 when it ends.
  int failedBeforePass = 0;
  TZipArchive zipArchive1;  // OverwriteAction oaOverwriteAll, ApplyAtributes false
  std::jthread worker;      // the most recently started pass

  const std::string& BaseFolder() const { return env.baseFolder; }
  std::string NewsUrl() const { return urlList.size() > 0 ? urlList[0] : std::string(); }
  std::string UpdatesUrl() const { return urlList.size() > 1 ? urlList[1] : std::string(); }
};
