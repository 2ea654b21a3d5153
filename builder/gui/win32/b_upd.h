#pragma once
// TForm1, Dravimont's only window on Windows: the folder tree, Build, About, Quit and the
// progress bar. The run itself is a BuildJob on a worker thread that a timer polls, as in the Qt
// window; the messages and rules are the same.
#include <windows.h>

#include <memory>
#include <string>

#include "builder/build_job.h"
#include "builder/gui/win32/folder_tree.h"
#include "common/platform/owned_window_windows.h"

class TForm1 {
 public:
  // Makes the window, centred on the desktop, hidden; the tree shows the user's profile folder
  // selected.
  TForm1();
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return window_; }
  HWND Button(int number) const;  // 1 Build, 2 About, 3 Quit
  HWND ProgressBar1() const { return progressBar1_; }
  FolderTree& ShellTreeView1() { return *tree_; }
  // UTF-8; empty when nothing is selected.
  std::string SelectedFolder() const;
  bool SelectFolder(const std::string& path);
  bool IsBuilding() const { return job_ != nullptr; }
  bool IsClosed() const { return window_ == nullptr; }
  const std::string& UpdaterName() const { return updaterName_; }

 private:
  friend class platform::OwnedWindowClass<TForm1>;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void PollBuild();
  void StopBuild();
  void SetRunControlsEnabled(bool enabled);

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<FolderTree> tree_;
  HWND button_[3] = {};
  HWND progressBar1_ = nullptr;
  std::string updaterName_;
  std::unique_ptr<BuildJob> job_;
};
