#pragma once
// The game settings dialog with the Windows API: the seven options of system\option.ini in
// lists and boxes over the dialog's picture, owned by the main window, which is disabled while
// the dialog is shown.
#include <windows.h>

#include <string>

#include "common/platform/owned_window_windows.h"

struct GameOptions;

class TForm1 {
 public:
  TForm1(HWND mainForm, std::string baseFolder);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Shapes the window and loads the options; a load error is shown in the error box.
  void FormCreate();
  void LoadGameOptions();
  void SaveGameOptions();
  void Open();
  void Hide();
  void SpeedButton1Click();  // apply
  void SpeedButton2Click();  // cancel
  std::string OptionFilePath() const;

  HWND Handle() const { return window_; }
  HWND ComboBox(int number) const { return combo_[number - 1]; }  // 1 to 4
  HWND CheckBox(int number) const { return check_[number - 1]; }  // 1 or 2
  HWND SpeedButton(int number) const { return button_[number - 1]; }

 private:
  friend class platform::OwnedWindowClass<TForm1>;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  GameOptions Options() const;
  void ShowOptions(const GameOptions& options);

  HWND mainForm_;
  std::string baseFolder_;
  HWND window_ = nullptr;
  HBITMAP background_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH listBrush_ = nullptr;
  HBRUSH checkBrush_ = nullptr;
  HWND combo_[4] = {};
  HWND check_[2] = {};
  HWND button_[2] = {};
  bool placed_ = false;
};
