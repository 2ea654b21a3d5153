#include "builder/gui/win32/b_upd.h"

#include <algorithm>
#include <stdexcept>

#include "builder/build_settings.h"
#include "builder/gui/win32/message_box.h"
#include "builder/gui/win32/password_prompt.h"
#include "builder/sign_build.h"
#include "common/error_text.h"
#include "common/platform/file.h"
#include "common/platform/text_windows.h"

namespace {
constexpr wchar_t kClassName[] = L"DravimontForm1";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 50;
constexpr int kTreeId = 10;
constexpr int kButtonIds[3] = {11, 12, 13};
constexpr int kClientWidth = 305;
constexpr int kClientHeight = 315;

const char* const kAboutText =
    "Dravimont 0.801a\n\n"
    "Packs a clean game-client folder into one zip archive per file and the update list "
    "updates.lst, ready to upload for the Ostrivane updater.";

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  if (platform::Widen(text, wide)) return L"?";
  return wide;
}

std::string WorkingFolder() {
  std::string folder;
  if (platform::CurrentFolder(folder)) return ".";
  return folder;
}

}  // namespace

TForm1::TForm1() {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  static const ATOM windowClass = platform::OwnedWindowClass<TForm1>::Register(
      kClassName, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  if (!windowClass) throw std::runtime_error("The window class could not be registered");

  // A tool window's border: a small caption with a close box only.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT desktop{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  const int x = desktop.left + (desktop.right - desktop.left - width) / 2;
  const int y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
  window_ = CreateWindowExW(exStyle, kClassName, L"  Dravimont v0.801a", style, x, y, width, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) throw std::runtime_error("The window could not be made");

  font_ =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  tree_ = std::make_unique<FolderTree>(window_, kTreeId, RECT{4, 4, 4 + 219, 4 + 277});
  const wchar_t* captions[3] = {L"Build", L"About", L"Quit"};
  const POINT places[3] = {{228, 4}, {228, 32}, {228, 286}};
  for (int i = 0; i < 3; ++i) {
    button_[i] = CreateWindowExW(
        0, L"BUTTON", captions[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, places[i].x,
        places[i].y, 75, 25, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonIds[i])),
        nullptr, nullptr);
  }
  progressBar1_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 4, 286, 219, 25,
                                  window_, nullptr, nullptr, nullptr);
  SendMessageW(progressBar1_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progressBar1_, PBM_SETPOS, 0, 0);
  for (HWND child : {tree_->Handle(), button_[0], button_[1], button_[2]}) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }

  wchar_t profile[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) > 0) {
    tree_->SelectFolder(profile);
  }
  SetFocus(tree_->Handle());
  FormCreate();
}

TForm1::~TForm1() {
  StopBuild();
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

void TForm1::FormCreate() { updaterName_ = ReadUpdaterName(WorkingFolder()); }

HWND TForm1::Button(int number) const {
  return number >= 1 && number <= 3 ? button_[number - 1] : nullptr;
}

std::string TForm1::SelectedFolder() const {
  std::string folder;
  if (platform::Narrow(tree_->SelectedFolder(), folder)) return {};
  return folder;
}

bool TForm1::SelectFolder(const std::string& path) { return tree_->SelectFolder(Wide(path)); }

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case kButtonIds[0]:
            Button1Click();
            return 0;
          case kButtonIds[1]:
            Button2Click();
            return 0;
          case kButtonIds[2]:
            PostMessageW(window_, WM_CLOSE, 0, 0);
            return 0;
        }
      }
      break;
    case WM_NOTIFY:
      tree_->OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_TIMER:
      if (wParam == kPollTimer) PollBuild();
      return 0;
    case WM_CLOSE: {
      // A run in progress stops at its next file and is waited for, so nothing writes into
      // Upload after the window is gone.
      StopBuild();
      // window_ stays until WM_DESTROY: that message must still reach this form, which ends
      // the program there.
      DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void TForm1::SetRunControlsEnabled(bool enabled) {
  EnableWindow(tree_->Handle(), enabled);
  EnableWindow(button_[0], enabled);
}

void TForm1::Button1Click() {
  if (job_) return;
  const std::string folder = SelectedFolder();
  if (folder.empty()) {
    message_box::Show(window_, message_box::Icon::Information, kNothingSelectedText);
    return;
  }
  BuildOptions options;
  options.cleanFolder = folder;
  options.workingFolder = WorkingFolder();
  options.updaterName = updaterName_;
  // SignKey and ValidDays are read at every build, like Server; the key is unlocked here,
  // before the run writes anything.
  RunSettings settings = ReadRunSettings(options.workingFolder);
  try {
    PrepareSigning(options, settings.signKey, settings.validDays, [this, &settings] {
      std::optional<std::string> password =
          AskPassword(window_, "Password for " + settings.signKey + ":");
      if (!password) {
        throw std::runtime_error("No password was given for the signing key \"" + settings.signKey +
                                 "\"");
      }
      return *password;
    });
  } catch (const std::exception& e) {
    message_box::Show(window_, message_box::Icon::Error, ErrorText(e.what()));
    return;
  }
  SetRunControlsEnabled(false);
  SendMessageW(progressBar1_, PBM_SETPOS, 0, 0);
  job_ = std::make_unique<BuildJob>(std::move(options));
  job_->Start();
  SetTimer(window_, kPollTimer, kPollMs, nullptr);
}

void TForm1::PollBuild() {
  if (!job_) return;
  const int64_t total = job_->FileTotal();
  if (total > 0) {
    SendMessageW(progressBar1_, PBM_SETRANGE32, 0,
                 static_cast<LPARAM>(std::min<int64_t>(total, INT32_MAX)));
    SendMessageW(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(std::min(job_->FilesDone(), total)),
                 0);
  }
  if (!job_->IsDone()) return;
  KillTimer(window_, kPollTimer);
  job_->Wait();
  const BuildOutcome outcome = job_->Outcome();
  const std::string message = job_->Message();
  job_.reset();
  SetRunControlsEnabled(true);
  if (outcome == BuildOutcome::Cancelled) return;
  message_box::Show(
      window_,
      outcome == BuildOutcome::Failed ? message_box::Icon::Error : message_box::Icon::Information,
      message);
  if (outcome == BuildOutcome::Packed) SendMessageW(progressBar1_, PBM_SETPOS, 0, 0);
}

void TForm1::Button2Click() {
  message_box::Show(window_, message_box::Icon::Information, kAboutText);
}

void TForm1::StopBuild() {
  if (!job_) return;
  if (window_) KillTimer(window_, kPollTimer);
  job_->RequestCancel();
  job_->Wait();
  job_.reset();
  if (window_) SetRunControlsEnabled(true);
}
