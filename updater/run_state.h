#pragma once
// The updater's run state, one per process: created by FormCreate, released by FormClose.
#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/zip_archive.h"
#include "updater/platform/transfer_floor.h"

// How a transient failure of an archive download (a connection refused or reset, a body broken
// off, a slow or busy server) is tried again: up to tries in all, waiting firstWait before the
// second, twice as long before each further one, or as long as the server asks, never longer
// than maxWait. Tests shorten the waits.
struct RetryPolicy {
  int tries = 4;
  std::chrono::milliseconds firstWait{1000};
  std::chrono::milliseconds maxWait{60000};
};

// Archives in flight at once when neither updater.ini nor the command line says: enough to keep
// a far line full with small files, within the usual limit of web servers for one client.
constexpr int kDefaultConnections = 16;
constexpr int kMaxConnections = 64;

// Where the updater finds the outside world. The defaults come from the platform layer; tests
// point every folder at a temporary one.
struct UpdaterEnvironment {
  std::string baseFolder;   // the current folder and the system's separator (\\ on Windows)
  std::string programPath;  // the running updater's own program file
  std::string hostsFolder;  // folder of the system hosts file
  // Where the desktop shortcut goes; empty: the system's desktop, asked only when a shortcut is
  // made (asking runs a program on some systems, which a start that makes none need not wait for).
  std::string desktopFolder;
  TransferFloor transferFloor;  // how slow a server may be before a download fails
  RetryPolicy retry;
  // Archives in flight at once as the command line asks; 0: as updater.ini says.
  int connections = 0;
  // The pass's cap in KB a second as the command line asks; -1: as updater.ini says.
  int64_t maxKBps = -1;
};

// What a process started with no arguments of its own finds around it, as the platform layer
// tells it.
UpdaterEnvironment DefaultUpdaterEnvironment();

struct TrustedList;
class HttpSession;

enum SelfCheckState { kSelfCheckDone = 0, kSelfCheckPending = 1, kSelfCheckStaged = 2 };

struct RunState {
  UpdaterEnvironment env;
  std::vector<std::string> urlList;   // 0 news URL, 1 updates URL, 2 IAM value
  std::vector<std::string> workList;  // list values waiting for the next pass
  // [main] PublicKey of updater.ini. When set, the list is used only once it checked out against
  // it (trustedList), and every archive must have the hash the list pins.
  std::string publicKey;
  std::shared_ptr<const TrustedList> trustedList;
  // Archives a pass keeps in flight: the command line's, else [main] Connections.
  int connections = kDefaultConnections;
  // The pass's cap in KB a second (the command line's, else [main] MaxKBps); 0: none.
  int64_t maxKBps = 0;
  // [main] Mirrors: more servers of the same Upload folder, each address ending with "/".
  std::vector<std::string> mirrors;
  // The server the list came from this run; its signature and the updater come from it too.
  std::string listServer;
  std::atomic<int> startupFlag{1};
  int selfCheckState = kSelfCheckPending;
  // What the full check could not do before its pass (patch the hosts file), counted by the pass
  // in its closing text with the files it could not bring up to date. Set only while no pass
  // runs; the pass takes it back to 0 when it ends.
  int failedBeforePass = 0;
  TZipArchive zipArchive1;  // OverwriteAction oaOverwriteAll, ApplyAtributes false
  // The connections the list came over, kept open for the passes (RunSession); used by one
  // worker at a time, released by FormClose once the worker is done.
  std::shared_ptr<HttpSession> session;
  std::jthread worker;  // the most recently started pass

  const std::string& BaseFolder() const { return env.baseFolder; }
  std::string NewsUrl() const { return urlList.size() > 0 ? urlList[0] : std::string(); }
  std::string UpdatesUrl() const { return urlList.size() > 1 ? urlList[1] : std::string(); }
  // UpdatesUrl first, then the mirrors in turn.
  std::vector<std::string> Servers() const {
    std::vector<std::string> servers = {UpdatesUrl()};
    servers.insert(servers.end(), mirrors.begin(), mirrors.end());
    return servers;
  }
  std::string ListServer() const { return listServer.empty() ? UpdatesUrl() : listServer; }
};
