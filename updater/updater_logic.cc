#include "updater/updater_logic.h"

#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/error_text.h"
#include "common/ini_file.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/update_list.h"
#include "updater/download.h"
#include "updater/game_launch.h"
#include "updater/hosts_file.h"
#include "updater/list_trust.h"
#include "updater/self_update.h"
#include "updater/update_worker.h"

const char* const kListUnusableText = "ERROR: LST file is unusable";

namespace {
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}
}  // namespace

void LoadUpdaterConfig(RunState& state) {
  IniFile ini(JoinPath(state.BaseFolder(), "updater.ini"));
  state.urlList.clear();
  state.urlList.push_back(ini.ReadString("main", "NewsUrl", ""));
  state.urlList.push_back(EncodeUrlPrefix(ini.ReadString("main", "UpdatesUrl", "")));
  state.publicKey = ini.ReadString("main", "PublicKey", "");
  state.connections = state.env.connections > 0 ? state.env.connections : kDefaultConnections;
  state.mirrors.clear();
  std::string badMirrors;
  for (const std::string& mirror : SplitBlanks(ini.ReadString("main", "Mirrors", ""))) {
    // An address without its final "/" would run into the file names.
    if (mirror.back() == '/')
      state.mirrors.push_back(EncodeUrlPrefix(mirror));
    else
      badMirrors += (badMirrors.empty() ? "" : ", ") + mirror;
  }
  std::string problems;
  if (!badMirrors.empty())
    problems = "Mirrors in updater.ini must end with \"/\"; left out: " + badMirrors;
  const std::string connections = ini.ReadString("main", "Connections", "");
  int value = 0;
  if (state.env.connections == 0 && !connections.empty()) {
    if (ParseConnections(connections, value))
      state.connections = value;
    else
      problems += std::string(problems.empty() ? "" : "\n") +
                  "Connections in updater.ini must be a number from 1 to " +
                  std::to_string(kMaxConnections) + ", not \"" + connections + "\"";
  }
  state.maxKBps = state.env.maxKBps >= 0 ? state.env.maxKBps : 0;
  const std::string maxKBps = ini.ReadString("main", "MaxKBps", "");
  if (state.env.maxKBps < 0 && !maxKBps.empty()) {
    if (!ParseKBps(maxKBps, state.maxKBps))
      problems +=
          std::string(problems.empty() ? "" : "\n") +
          "MaxKBps in updater.ini must be a number of KB a second (0 for no limit), not \"" +
          maxKBps + "\"";
  }
  // Said once everything is read: the rest of the settings still hold.
  if (!problems.empty()) throw BadSettingError(problems);
}

bool ParseKBps(const std::string& text, int64_t& value) {
  // Beyond 1 TB a second there is nothing to hold back.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoll(text);
  return true;
}

bool ParseConnections(const std::string& text, int& value) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoi(text);
  return value >= 1 && value <= kMaxConnections;
}

UpdaterLogic::UpdaterLogic(MainWindowView& view, UpdaterEnvironment env) : view_(view) {
  state_.env = std::move(env);
  state_.zipArchive1.OverwriteAction = TOverwriteAction::oaOverwriteAll;
  state_.zipArchive1.ApplyAtributes = false;
}

UpdaterLogic::~UpdaterLogic() {
  closing_.request_stop();
  if (state_.worker.joinable()) {
    state_.worker.request_stop();
    state_.worker.join();
  }
}

std::string UpdaterLogic::ListPath() const { return JoinPath(state_.BaseFolder(), "updates.lst"); }
std::string UpdaterLogic::ConfigPath() const {
  return JoinPath(state_.BaseFolder(), "updater.ini");
}

void UpdaterLogic::ShowError(const std::string& text) {
  ++handlerErrors_;
  ShowNotice(text);
}

void UpdaterLogic::ShowNotice(const std::string& text) { view_.ShowError(ErrorText(text)); }

bool UpdaterLogic::FormCreate() {
  state_.workList.clear();
  if (!FileExists(ConfigPath())) {
    view_.ShowMessage("Ошибка: Не найден updater.ini!");
    return false;
  }
  state_.startupFlag.store(1);
  state_.selfCheckState = kSelfCheckPending;
  try {
    try {
      LoadUpdaterConfig(state_);
    } catch (const BadSettingError& e) {
      // Said, and the updater goes on as if the setting were not there.
      ShowError(e.what());
    }
    MakeShortcutOnce();
    view_.OpenNewsPage(state_.NewsUrl());
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  return true;
}

void UpdaterLogic::MakeShortcutOnce() {
  IniFile config(ConfigPath());
  const std::string linkName = config.ReadString("main", "LinkName", "");
  if (linkName.empty()) return;
  // A shortcut is a convenience: whatever goes wrong with it is said once and the start goes on.
  // A name with a folder in it could put the shortcut anywhere; such a name makes no shortcut,
  // and the key goes all the same so the next start does not try again.
  std::string problems;
  try {
    CreateDesktopShortcut(state_.env, linkName);
  } catch (const std::exception& e) {
    problems = e.what();
  }
  try {
    config.DeleteKey("main", "LinkName");
  } catch (const std::exception& e) {
    // A read-only updater.ini keeps the key, so this comes back at every start.
    problems += (problems.empty() ? "" : "; ") + std::string(e.what());
  }
  if (!problems.empty()) ShowNotice(problems);
}

void UpdaterLogic::FormShow() {
  StartWorker([this](std::stop_token stop) {
    bool passDue = false;
    try {
      passDue = CheckAtStartup(stop);
    } catch (const std::exception& e) {
      if (!stop.stop_requested()) ShowError(e.what());
    } catch (...) {
      // Nothing may leave the worker.
      if (!stop.stop_requested()) ShowError("Unexpected error");
    }
    if (stop.stop_requested()) return;
    view_.ShowWindow();
    // As when the check ran before the window was shown: the pass starts once the player has
    // answered what the check said.
    if (passDue && view_.WaitForWindow(stop)) RunPass(stop);
  });
}

bool UpdaterLogic::CheckAtStartup(std::stop_token stop) {
  bool fetched = false;
  std::string refusal;
  // The self check's reading of the updater's own file is done while the list comes in, so the
  // pass that follows the list does not wait for it.
  KnownChecksum own;
  own.path = JoinPath(state_.BaseFolder(), FileNamePart(state_.env.programPath));
  std::future<uint32_t> ownCrc;
  if (state_.selfCheckState == kSelfCheckPending)
    ownCrc = std::async(std::launch::async, [path = own.path, stop] {
      return FileCrc32(path, [&stop] { return stop.stop_requested(); });
    });
  {
    HttpSession& session = RunSession(state_);
    // The servers in turn, until one gives the list.
    state_.listServer.clear();
    std::optional<EarlySignature> early;
    if (!state_.publicKey.empty() && !state_.Servers().empty())
      early.emplace(session, state_.Servers().front(), state_.BaseFolder(), stop);
    bool opened = false;
    for (const std::string& server : state_.Servers()) {
      if (stop.stop_requested()) break;
      if (fullCheckFollows_ && !opened) {
        // The pass's connections open while the list comes over one of them.
        session.OpenConnectionsAfterNext(server + "updates.lst");
        opened = true;
      }
      try {
        DownloadFile(session, server + "updates.lst", ListPath(), kMaxListBytes, view_, stop);
        fetched = true;
        state_.listServer = server;
        break;
      } catch (const DownloadError&) {
        // No list, or none whole: said below, and a list an earlier run left may still serve.
      }
    }
    if (fetched && !state_.publicKey.empty()) {
      try {
        AcceptFetchedList(state_, session, view_, stop, early ? &*early : nullptr);
      } catch (const std::exception& e) {
        refusal = e.what();
      }
    }
  }
  if (stop.stop_requested()) return false;
  if (!state_.publicKey.empty() && !state_.trustedList) {
    // Neither this list nor one an earlier run left behind may be used for anything.
    std::error_code ec;
    std::filesystem::remove(ListPath(), ec);
    if (fetched)
      ShowError(ListRefusedText(refusal));
    else
      view_.SetStatusText("ERROR: LST file not found");
    return false;
  }
  if (fetched) {
    ListReading reading = QueueListEntries(1, ListPath(), state_.workList, stop);
    if (reading == ListReading::kStopped) return false;
    if (reading != ListReading::kRead) {
      // Whatever the server sent (a web page, a damaged list) must not pass for a list later,
      // nor must an empty pass over it clear the line that says so.
      std::error_code ec;
      std::filesystem::remove(ListPath(), ec);
      view_.SetStatusText(kListUnusableText);
      return false;
    }
    listFetched_.store(true);
    view_.SetStatusText("");
  } else {
    view_.SetStatusText("ERROR: LST file not found");
  }
  if (!FileExists(ListPath())) return false;
  if (state_.selfCheckState == kSelfCheckPending) {
    bool known = false;
    try {
      own.crc = ownCrc.get();
      known = true;
    } catch (...) {
      // The self check reads the file itself and says what went wrong.
    }
    try {
      CheckSelfUpdate(state_, view_, stop, known ? &own : nullptr);
    } catch (const std::exception& e) {
      if (stop.stop_requested()) return false;
      // A replacement that cannot be fetched or does not check out is refused; the player
      // is told, and the updater that runs goes on with the start-up.
      ShowError(e.what());
    }
    if (state_.selfCheckState == kSelfCheckDone) {
      replacementStarted_.store(true);
      return false;
    }
  }
  view_.SetPlayButtonVisible(true);
  view_.SetCheckButtonVisible(true);
  return state_.startupFlag.load() == 1;
}

void UpdaterLogic::ImgBtn1Click() {
  try {
    if (!FileExists(ConfigPath())) {
      view_.ShowMessage("ERROR: Updater.ini Not Found !");
      view_.Close();
      return;
    }
    std::string exePath = IniFile(ConfigPath()).ReadString("edit", "EXEPath", "");
    RunProgram(JoinPath(state_.BaseFolder(), exePath));
    view_.Close();
  } catch (const std::exception& e) {
    // The game could not be started: the player sees why and keeps the window.
    ShowError(e.what());
  }
}

void UpdaterLogic::ImgBtn2Click() {
  // The check button is hidden while a pass runs; a click that slipped through must not touch
  // the work list under the worker's feet.
  if (PassRunning()) return;
  try {
    state_.startupFlag.store(0);
    // With a key, only a list that checked out at the start is acted on (its Server included).
    if (!state_.publicKey.empty() && state_.trustedList == nullptr) {
      view_.SetStatusText("");
      return;
    }
    ListReading reading = QueueListEntries(2, ListPath(), state_.workList, closing_.get_token());
    view_.SetStatusText("");
    if (!FileExists(ListPath()) || reading == ListReading::kStopped) return;
    if (reading != ListReading::kRead) {
      view_.SetStatusText(kListUnusableText);
      return;
    }
    if (ReadListString(ListPath(), "misc", "ModifyHost", "0") != "0") {
      try {
        PatchHostsFile(ListPath(), state_.env.hostsFolder);
      } catch (const std::exception& e) {
        // Without administrator rights the hosts file cannot change, but the client can still be
        // repaired; the pass counts the hosts file among what it could not bring up to date.
        ShowError(e.what());
        state_.failedBeforePass = 1;
      }
    }
    StartWorker([this](std::stop_token stop) { RunPass(stop); });
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void UpdaterLogic::ImgBtn3Click() { view_.Close(); }
void UpdaterLogic::ImgBtn4Click() { view_.Close(); }

void UpdaterLogic::WebBrowser1NavigateComplete2() { view_.ShowNewsPanel(); }

void UpdaterLogic::FormClose() {
  closing_.request_stop();
  if (state_.worker.joinable()) {
    state_.worker.request_stop();
    state_.worker.join();
  }
  state_.session.reset();
  state_.urlList.clear();
  state_.workList.clear();
  if (FileExists(ListPath())) (void)platform::RemoveFile(ListPath());
}

bool UpdaterLogic::PassRunning() const { return passRunning_.load(); }

void UpdaterLogic::WaitForPass() {
  if (state_.worker.joinable()) state_.worker.join();
}

int UpdaterLogic::FailedEntries() const { return failed_.load(); }

void UpdaterLogic::StartWorker(std::function<void(std::stop_token)> job) {
  if (closing_.stop_requested()) return;
  // The previous job has shown its buttons again, so it is at its very end.
  if (state_.worker.joinable()) state_.worker.join();
  passRunning_.store(true);
  state_.worker = std::jthread(
      [this, job = std::move(job), closing = closing_.get_token()](std::stop_token own) {
        // Either the thread's own stop or the window's closing ends the job.
        std::stop_source jobStop;
        std::stop_callback onOwn(own, [&jobStop] { jobStop.request_stop(); });
        std::stop_callback onClosing(closing, [&jobStop] { jobStop.request_stop(); });
        job(jobStop.get_token());
        passRunning_.store(false);
      });
}

void UpdaterLogic::RunPass(std::stop_token stop) {
  try {
    PassOutcome outcome = UpdateWorker(state_, view_, stop);
    failed_ += outcome.failed;
  } catch (...) {
    // Nothing may leave a thread; a pass that broke down has not brought its files up to date.
    ++failed_;
  }
}
