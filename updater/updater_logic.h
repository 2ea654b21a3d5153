#pragma once
// The main window's handlers, free of any toolkit. The window forwards its events here; the
// logic acts on the window only through the MainWindowView. Every handler runs on the window's
// thread and never waits on the network: the start-up's downloads and the passes run on the
// worker thread. An error that ends a handler or the start-up is shown in a message box as
// ErrorText ends it.
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

// The status line when what was fetched as updates.lst is no update list.
extern const char* const kListUnusableText;

// Reads NewsUrl and UpdatesUrl (section main of the base folder's updater.ini, empty when
// missing) into the url list as slots 0 and 1, PublicKey, and Connections unless the command
// line gave it. Throws BadSettingError, after everything else is read, when Connections is not
// a number from 1 to kMaxConnections (the default then stands).
class BadSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
void LoadUpdaterConfig(RunState& state);

// A count of archives in flight as written by the player: true and value set for a number from
// 1 to kMaxConnections.
bool ParseConnections(const std::string& text, int& value);
// A bandwidth cap as written by the player: KB a second, 0 for none.
bool ParseKBps(const std::string& text, int64_t& value);

class UpdaterLogic {
 public:
  UpdaterLogic(MainWindowView& view, UpdaterEnvironment env);
  ~UpdaterLogic();  // stops and joins a running pass

  // Returns false when the program must end (the missing updater.ini message was shown).
  bool FormCreate();
  // Starts the start-up on the worker and returns: the list is fetched (and with a key checked),
  // the self check runs, and then, unless it started the replacement, the start-up pass. The
  // window is told through the view, ShowWindow once the list and the self check are done.
  void FormShow();
  void ImgBtn1Click();  // play
  void ImgBtn2Click();  // full check
  void ImgBtn3Click();  // close
  void ImgBtn4Click();  // close
  void WebBrowser1NavigateComplete2();
  void FormClose();  // stop and join the pass, release the lists, delete updates.lst

  // Said before FormShow by a front end that asks for a full check as soon as the start-up is
  // done (ostrivane-cli --full-check): the pass's connections are opened while the list comes.
  void ExpectFullCheck() { fullCheckFollows_ = true; }

  // Asks the worker's start-up or pass to stop; safe to call from any thread (a console front
  // end's signal handling). Nothing is started afterwards.
  void RequestStop() { closing_.request_stop(); }

  // True while the worker runs the start-up or a pass.
  bool PassRunning() const;
  // Waits until the worker's start-up or pass (if any) has ended; for front ends without a
  // message loop.
  void WaitForPass();

  RunState& State() { return state_; }
  // Files of this pass that could not be brought up to date, summed over the passes so far.
  int FailedEntries() const;
  // Errors shown in a message box so far: a handler that ended on one, or a hosts file the full
  // check could not patch. A shortcut that could not be made is said but is no error.
  int HandlerErrors() const { return handlerErrors_.load(); }
  // Whether the last FormShow fetched updates.lst.
  bool ListFetched() const { return listFetched_.load(); }
  // Whether the self check started the replacement script; the program is about to be ended.
  bool ReplacementStarted() const { return replacementStarted_.load(); }

 private:
  // Runs job on a new worker once the previous one has ended; job's token asks it to stop when
  // the window closes or the logic goes.
  void StartWorker(std::function<void(std::stop_token)> job);
  // The start-up's list and self check, on the worker; true when the start-up pass is due.
  bool CheckAtStartup(std::stop_token stop);
  void RunPass(std::stop_token stop);
  // Makes the desktop shortcut LinkName asks for and removes the key; a failure is said, once.
  void MakeShortcutOnce();
  void ShowError(const std::string& text);   // counted in HandlerErrors
  void ShowNotice(const std::string& text);  // said, but not counted
  std::string ListPath() const;
  std::string ConfigPath() const;

  MainWindowView& view_;
  RunState state_;
  std::atomic<int> failed_{0};
  std::atomic<int> handlerErrors_{0};
  std::atomic<bool> passRunning_{false};
  // Set when the window closes (or a stop is asked for): ends the worker's start-up or pass, and
  // keeps anything new from starting.
  std::stop_source closing_;
  bool fullCheckFollows_ = false;
  std::atomic<bool> listFetched_{false};
  std::atomic<bool> replacementStarted_{false};
};
