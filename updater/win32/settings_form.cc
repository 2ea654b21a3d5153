#include "updater/win32/settings_form.h"

#include <exception>
#include <utility>
#include <vector>

#include "common/platform/text_windows.h"
#include "updater/forms/game_options.h"
#include "updater/forms/settings_form_layout.h"
#include "updater/forms/texts.h"
#include "updater/win32/art.h"
#include "updater/win32/main_form.h"

namespace sl = settings_form_layout;

namespace {
constexpr wchar_t kClassName[] = L"OstrivaneForm1";
constexpr int kApplyId = 201;
constexpr int kCancelId = 202;

COLORREF ToColor(forms::Rgb c) { return RGB(c.r, c.g, c.b); }

HWND Child(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, forms::Rect r,
           int id) {
  return CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.x, r.y, r.width,
                         r.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         nullptr, nullptr);
}
}  // namespace

TForm1::TForm1(HWND mainForm, std::string baseFolder)
    : mainForm_(mainForm), baseFolder_(std::move(baseFolder)) {
  static const ATOM windowClass = platform::OwnedWindowClass<TForm1>::Register(kClassName);
  (void)windowClass;
  // Owned by the main window: it stays above it and has no task-bar entry of its own.
  window_ = CreateWindowExW(0, kClassName, platform::WideOf(texts::kSettingsTitle).c_str(),
                            WS_POPUP, 0, 0, sl::kClientSize.width, sl::kClientSize.height, mainForm,
                            nullptr, GetModuleHandleW(nullptr), this);
  font_ =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  listBrush_ = CreateSolidBrush(ToColor(sl::kListGround));
  checkBrush_ = CreateSolidBrush(ToColor(sl::kCheckGround));

  const std::pair<forms::Rect, const char*> labels[4] = {{sl::kLabel1, texts::kSettingsLabel1},
                                                         {sl::kLabel2, texts::kSettingsLabel2},
                                                         {sl::kLabel3, texts::kSettingsLabel3},
                                                         {sl::kLabel4, texts::kSettingsLabel4}};
  std::vector<HWND> withFont;
  for (const auto& [place, text] : labels) {
    withFont.push_back(Child(window_, L"STATIC", platform::WideOf(text), SS_LEFT, place, 0));
  }
  const forms::Rect listPlaces[4] = {sl::kComboBox1, sl::kComboBox2, sl::kComboBox3,
                                     sl::kComboBox4};
  for (int i = 0; i < 4; ++i) {
    forms::Rect place = listPlaces[i];
    place.height = 200;  // a drop-down list's height includes its open list
    combo_[i] =
        Child(window_, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, place, 10 + i);
    withFont.push_back(combo_[i]);
  }
  for (const Resolution& r : kResolutions) {
    SendMessageW(combo_[0], CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(platform::WideOf(r.text).c_str()));
  }
  auto fill = [](HWND list, const auto& entries) {
    for (const char* text : entries) {
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::WideOf(text).c_str()));
    }
  };
  fill(combo_[1], texts::kColorDepths);
  fill(combo_[2], texts::kRefreshRateTexts);
  fill(combo_[3], texts::kLootingRules);
  check_[0] = Child(window_, L"BUTTON", platform::WideOf(texts::kCheckBox1),
                    BS_AUTOCHECKBOX | WS_TABSTOP, sl::kCheckBox1, 20);
  check_[1] = Child(window_, L"BUTTON", platform::WideOf(texts::kCheckBox2),
                    BS_AUTOCHECKBOX | WS_TABSTOP, sl::kCheckBox2, 21);
  button_[0] = Child(window_, L"BUTTON", platform::WideOf(texts::kApply), BS_PUSHBUTTON,
                     sl::kSpeedButton1, kApplyId);
  button_[1] = Child(window_, L"BUTTON", platform::WideOf(texts::kCancel), BS_PUSHBUTTON,
                     sl::kSpeedButton2, kCancelId);
  for (HWND w : {check_[0], check_[1], button_[0], button_[1]}) withFont.push_back(w);
  for (HWND w : withFont) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

TForm1::~TForm1() {
  if (window_) DestroyWindow(window_);
  for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{background_, font_, listBrush_, checkBrush_}) {
    if (o) DeleteObject(o);
  }
}

std::string TForm1::OptionFilePath() const { return ::OptionFilePath(baseFolder_); }

void TForm1::FormCreate() {
  background_ = LoadArt(texts::kDialogPicture);
  SetWindowRgn(window_, RegionFromPicture(PixelsOf(background_)), FALSE);
  try {
    LoadGameOptions();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
  }
}

GameOptions TForm1::Options() const {
  auto index = [](HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); };
  GameOptions options;
  options.resolution = index(combo_[0]);
  options.colorDepth = index(combo_[1]);
  options.refreshRate = index(combo_[2]);
  options.keepMinFrameRate = SendMessageW(check_[0], BM_GETCHECK, 0, 0) == BST_CHECKED;
  options.fullScreen = SendMessageW(check_[1], BM_GETCHECK, 0, 0) == BST_CHECKED;
  options.looting = index(combo_[3]);
  return options;
}

void TForm1::ShowOptions(const GameOptions& options) {
  auto select = [](HWND list, int index) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  };
  select(combo_[0], options.resolution);
  select(combo_[1], options.colorDepth);
  select(combo_[2], options.refreshRate);
  SendMessageW(check_[0], BM_SETCHECK, options.keepMinFrameRate ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(check_[1], BM_SETCHECK, options.fullScreen ? BST_CHECKED : BST_UNCHECKED, 0);
  select(combo_[3], options.looting);
}

void TForm1::LoadGameOptions() {
  ReadAndShowGameOptions(OptionFilePath(), Options(),
                         [this](const GameOptions& options) { ShowOptions(options); });
}

void TForm1::SaveGameOptions() { WriteGameOptions(OptionFilePath(), Options()); }

void TForm1::Open() {
  EnableWindow(mainForm_, FALSE);
  if (!placed_) {
    placed_ = true;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - sl::kClientSize.width) / 2,
                 area.top + (area.bottom - area.top - sl::kClientSize.height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

void TForm1::Hide() {
  // The owner is enabled first, so Windows gives it the activation the dialog leaves.
  EnableWindow(mainForm_, TRUE);
  ShowWindow(window_, SW_HIDE);
}

void TForm1::SpeedButton1Click() {
  try {
    SaveGameOptions();
    Hide();
  } catch (const std::exception& e) {
    ShowErrorBox(window_, e.what());
  }
}

void TForm1::SpeedButton2Click() { Hide(); }

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProcW(window_, message, wParam, lParam);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_ERASEBKGND: {
      if (!background_) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, background_);
      BitBlt(dc, 0, 0, sl::kClientSize.width, sl::kClientSize.height, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      if (control == check_[0] || control == check_[1]) {
        SetTextColor(dc, ToColor(sl::kCheckText));
        SetBkColor(dc, ToColor(sl::kCheckGround));
        return reinterpret_cast<LRESULT>(checkBrush_);
      }
      SetTextColor(dc, ToColor(sl::kLabelText));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, ToColor(sl::kListText));
      SetBkColor(dc, ToColor(sl::kListGround));
      return reinterpret_cast<LRESULT>(listBrush_);
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kApplyId && HIWORD(wParam) == BN_CLICKED) SpeedButton1Click();
      if (LOWORD(wParam) == kCancelId && HIWORD(wParam) == BN_CLICKED) SpeedButton2Click();
      return 0;
    case WM_CLOSE:
      // A close request from outside is a cancel: hiding the dialog any other way would leave
      // the main window disabled for good.
      SpeedButton2Click();
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}
