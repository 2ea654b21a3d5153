#pragma once
// The main window's handlers, free of any toolkit. The window forwards its events here; the
// logic acts on the window only through the MainWindowView.
#include <memory>
#include <string>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

class UpdaterLogic {
 public:
  UpdaterLogic(MainWindowView& view, UpdaterEnvironment env);
  ~UpdaterLogic();  // stops and joins a running pass

  // Returns false when the program must end (the missing updater.ini message was shown).
  bool FormCreate();
  void FormShow();
  void ImgBtn1Click();  // play
  void ImgBtn2Click();  // full check
  void ImgBtn3Click();  // close
  void ImgBtn4Click();  // close
  void WebBrowser1NavigateComplete2();
  void FormClose();  // stop and join the pass, release the lists, delete updates.lst

  // True while a pass runs on the worker thread.
  bool PassRunning() const;
  // Waits until the running pass (if any) has ended; for front ends without a message loop.
  void WaitForPass();

  RunState& State() { return state_; }
  // Files of this pass that could not be brought up to date, summed over the passes so far.
  int FailedEntries() const;

 private:
  void StartWorker();
  MainWindowView& view_;
  RunState state_;
  std::atomic<int> failed_{0};
  bool closed_ = false;
};
