#pragma once
// Ostrivane's main window with the Windows API: a borderless popup of the background picture's
// outline, dragged by its background, with the news panel, two gauges, the status line and five
// image buttons. Its handlers forward to the updater's logic; what the logic does to the window
// comes through a QueuedMainWindowView whose queue the window's thread empties on a posted
// message.
#include <windows.h>

#include <memory>
#include <string>

#include "common/platform/owned_window_windows.h"
#include "updater/run_state.h"

class TForm1;
class TImgBtn;
class NewsView;
class UpdaterLogic;
class MainWindowView;
class Win32MainWindowView;

class TFMain {
 public:
  explicit TFMain(UpdaterEnvironment env);
  ~TFMain();
  TFMain(const TFMain&) = delete;
  TFMain& operator=(const TFMain&) = delete;

  // As the Qt window's: false when the program has to end (the logic has shown why).
  bool FormCreate();
  void FormShow();
  void SetSettingsForm(TForm1* form) { form1_ = form; }

  HWND Handle() const { return window_; }
  HWND ImgBtn(int number) const;  // 1 to 5
  HWND Panel1() const { return panel1_; }
  HWND WebBrowser1() const;
  const std::wstring& StatusText() const { return status_; }
  int32_t GaugeWidth(int number) const;  // the bar's width in pixels, 1 or 2
  bool IsClosed() const { return closed_; }
  MainWindowView& View();
  UpdaterLogic& Logic() { return *logic_; }

  // What the view does on the window's thread.
  void SetStatusText(const std::string& text);
  void SetButtonVisible(int number, bool visible);
  void SetGaugeValues(int number, int32_t max, int32_t progress);
  void SetEnabled(bool enabled);
  void ShowNewsPanel();
  void OpenNewsPage(const std::string& url);
  void ShowAfterStartup();
  void Close();
  void Repaint();

 private:
  friend class platform::OwnedWindowClass<TFMain>;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc);
  void OnClick(int id);

  HWND window_ = nullptr;
  HBITMAP background_ = nullptr;
  HBITMAP pictures_[5][3] = {};
  std::unique_ptr<TImgBtn> imgBtn_[5];
  HWND panel1_ = nullptr;
  std::unique_ptr<NewsView> news_;
  HFONT font_ = nullptr;
  std::wstring status_;
  int32_t gaugeMax_[2] = {100, 100};
  int32_t gaugeProgress_[2] = {0, 0};
  TForm1* form1_ = nullptr;
  bool shownOnce_ = false;
  bool closed_ = false;
  // The logic goes first when the window goes: its destructor joins a running pass, whose view
  // calls must still find the view.
  std::unique_ptr<Win32MainWindowView> view_;
  std::unique_ptr<UpdaterLogic> logic_;
  friend class Win32MainWindowView;
};

// The error box: MessageBoxW with the error icon, the application's title as caption, and the
// text as ErrorText ends it; and the plain message box.
void ShowErrorBox(HWND owner, const std::string& message);
void ShowMessageBox(HWND owner, const std::string& text);
