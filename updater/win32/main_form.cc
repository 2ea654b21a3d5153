#include "updater/win32/main_form.h"

#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "common/error_text.h"
#include "common/platform/text_windows.h"
#include "updater/forms/main_form_layout.h"
#include "updater/forms/queued_main_window_view.h"
#include "updater/forms/texts.h"
#include "updater/updater_logic.h"
#include "updater/win32/art.h"
#include "updater/win32/img_btn.h"
#include "updater/win32/news_view.h"
#include "updater/win32/settings_form.h"

namespace ml = main_form_layout;

namespace {
constexpr wchar_t kClassName[] = L"OstrivaneFMain";
constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kNewsLoaded = WM_APP + 2;
constexpr int kFirstButtonId = 100;

RECT ToRect(forms::Rect r) { return {r.x, r.y, r.Right(), r.Bottom()}; }
COLORREF ToColor(forms::Rgb c) { return RGB(c.r, c.g, c.b); }

template <class Handler>
void RunHandler(HWND owner, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& e) {
    ShowErrorBox(owner, e.what());
  } catch (...) {
    ShowErrorBox(owner, "Unexpected error");
  }
}
}  // namespace

void ShowMessageBox(HWND owner, const std::string& text) {
  MessageBoxW(owner, platform::WideOf(text).c_str(),
              platform::WideOf(texts::kApplicationTitle).c_str(), MB_OK);
}

void ShowErrorBox(HWND owner, const std::string& message) {
  MessageBoxW(owner, platform::WideOf(ErrorText(message)).c_str(),
              platform::WideOf(texts::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

// The shared queue, emptied on the window's thread when it receives kRunQueued.
class Win32MainWindowView final : public QueuedMainWindowView {
 public:
  explicit Win32MainWindowView(TFMain& window) : window_(window), thread_(GetCurrentThreadId()) {}
  void RunPosted() { RunQueued(); }

 protected:
  bool OnWindowThread() const override { return GetCurrentThreadId() == thread_; }
  // Posted, never sent: the worker must not wait for the window's thread.
  void ScheduleRun() override { PostMessageW(window_.Handle(), kRunQueued, 0, 0); }

  void WindowSetStatusText(const std::string& text) override { window_.SetStatusText(text); }
  void WindowSetPlayButtonVisible(bool visible) override { window_.SetButtonVisible(1, visible); }
  void WindowSetCheckButtonVisible(bool visible) override { window_.SetButtonVisible(2, visible); }
  void WindowRepaint() override { window_.Repaint(); }
  void WindowSetEnabled(bool enabled) override { window_.SetEnabled(enabled); }
  void WindowShowNewsPanel() override { window_.ShowNewsPanel(); }
  void WindowOpenNewsPage(const std::string& url) override { window_.OpenNewsPage(url); }
  void WindowShowMessage(const std::string& text) override {
    ShowMessageBox(window_.Handle(), text);
  }
  void WindowShowError(const std::string& text) override { ShowErrorBox(window_.Handle(), text); }
  void WindowClose() override { window_.Close(); }
  void WindowShowAfterStartup() override { window_.ShowAfterStartup(); }
  void WindowSetGauge(Gauge g, int32_t max, int32_t progress) override {
    window_.SetGaugeValues(g == Gauge::File ? 1 : 2, max, progress);
  }

 private:
  TFMain& window_;
  DWORD thread_;
};

TFMain::TFMain(UpdaterEnvironment env) {
  static const ATOM windowClass = platform::OwnedWindowClass<TFMain>::Register(kClassName);
  (void)windowClass;
  window_ = CreateWindowExW(
      WS_EX_APPWINDOW, kClassName, platform::WideOf(texts::kApplicationTitle).c_str(),
      WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, ml::kClientSize.width,
      ml::kClientSize.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  font_ =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");

  const forms::Rect places[5] = {ml::kImgBtn1, ml::kImgBtn2, ml::kImgBtn3, ml::kImgBtn4,
                                 ml::kImgBtn5};
  for (size_t i = 0; i < 5; ++i) {
    const std::string name = texts::kImgBtnPictures[i];
    pictures_[i][0] = LoadArt(name.c_str());
    pictures_[i][1] = LoadArt((name + "_up").c_str());
    pictures_[i][2] = LoadArt((name + "_down").c_str());
    imgBtn_[i] =
        std::make_unique<TImgBtn>(window_, kFirstButtonId + static_cast<int>(i), ToRect(places[i]),
                                  pictures_[i][0], pictures_[i][1], pictures_[i][2]);
  }
  const RECT panel = ToRect(ml::kPanel1);
  panel1_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN, panel.left, panel.top,
                            panel.right - panel.left, panel.bottom - panel.top, window_, nullptr,
                            nullptr, nullptr);
  news_ =
      std::make_unique<NewsView>(panel1_, ToRect(ml::kWebBrowser1InPanel), window_, kNewsLoaded);
  SendMessageW(news_->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  status_ = platform::WideOf(texts::kMainLabel3);

  view_ = std::make_unique<Win32MainWindowView>(*this);
  logic_ = std::make_unique<UpdaterLogic>(*view_, std::move(env));
}

TFMain::~TFMain() {
  // The pass must end while the window it reports to is still here; so must the news fetch.
  logic_.reset();
  news_.reset();
  if (window_) DestroyWindow(window_);
  for (auto& set : pictures_) {
    for (HBITMAP b : set) DeleteObject(b);
  }
  if (background_) DeleteObject(background_);
  if (font_) DeleteObject(font_);
}

MainWindowView& TFMain::View() { return *view_; }

HWND TFMain::ImgBtn(int number) const {
  return number >= 1 && number <= 5 ? imgBtn_[number - 1]->Handle() : nullptr;
}

int32_t TFMain::GaugeWidth(int number) const {
  const int i = number == 1 ? 0 : 1;
  const forms::Rect place = i == 0 ? ml::kGauge1 : ml::kGauge2;
  if (gaugeMax_[i] <= 0 || gaugeProgress_[i] <= 0) return 0;
  const int64_t clamped = std::min<int64_t>(gaugeProgress_[i], gaugeMax_[i]);
  return static_cast<int32_t>(clamped * place.width / gaugeMax_[i]);
}

bool TFMain::FormCreate() {
  bool carryOn = false;
  RunHandler(nullptr, [this, &carryOn] {
    if (!logic_->FormCreate()) return;
    carryOn = true;
    background_ = LoadArt(texts::kMainPicture);
    // The window owns the region from here on.
    SetWindowRgn(window_, RegionFromPicture(PixelsOf(background_)), FALSE);
  });
  return carryOn;
}

void TFMain::FormShow() {
  RunHandler(window_, [this] { logic_->FormShow(); });
}

void TFMain::ShowAfterStartup() {
  if (closed_) return;
  if (!shownOnce_) {
    shownOnce_ = true;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - ml::kClientSize.width) / 2,
                 area.top + (area.bottom - area.top - ml::kClientSize.height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

void TFMain::Close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void TFMain::Repaint() {
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TFMain::SetStatusText(const std::string& text) {
  status_ = platform::WideOf(text);
  const RECT r = ToRect(ml::kLabel3);
  InvalidateRect(window_, &r, FALSE);
}

void TFMain::SetButtonVisible(int number, bool visible) {
  ShowWindow(ImgBtn(number), visible ? SW_SHOWNA : SW_HIDE);
}

void TFMain::SetGaugeValues(int number, int32_t max, int32_t progress) {
  const int i = number == 1 ? 0 : 1;
  const int32_t before = GaugeWidth(number);
  gaugeMax_[i] = max;
  gaugeProgress_[i] = progress;
  if (GaugeWidth(number) == before) return;
  const RECT r = ToRect(i == 0 ? ml::kGauge1 : ml::kGauge2);
  InvalidateRect(window_, &r, FALSE);
}

void TFMain::SetEnabled(bool enabled) { EnableWindow(window_, enabled); }

void TFMain::ShowNewsPanel() { ShowWindow(panel1_, SW_SHOWNA); }

void TFMain::OpenNewsPage(const std::string& url) { news_->Navigate(url); }

HWND TFMain::WebBrowser1() const { return news_->Handle(); }

void TFMain::OnClick(int id) {
  switch (id - kFirstButtonId + 1) {
    case 1:
      RunHandler(window_, [this] { logic_->ImgBtn1Click(); });
      break;
    case 2:
      RunHandler(window_, [this] { logic_->ImgBtn2Click(); });
      break;
    case 3:
      RunHandler(window_, [this] { logic_->ImgBtn3Click(); });
      break;
    case 4:
      RunHandler(window_, [this] { logic_->ImgBtn4Click(); });
      break;
    case 5:
      if (form1_) form1_->Open();
      break;
  }
}

void TFMain::Paint(HDC dc) {
  if (background_) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, background_);
    BitBlt(dc, 0, 0, ml::kClientSize.width, ml::kClientSize.height, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  }
  for (int number = 1; number <= 2; ++number) {
    const forms::Rect place = number == 1 ? ml::kGauge1 : ml::kGauge2;
    const int bar = GaugeWidth(number);
    HBRUSH barBrush = CreateSolidBrush(ToColor(number == 1 ? ml::kGauge1Bar : ml::kGauge2Bar));
    HBRUSH ground = CreateSolidBrush(ToColor(ml::kGaugeGround));
    const RECT filled{place.x, place.y, place.x + bar, place.Bottom()};
    const RECT rest{place.x + bar, place.y, place.Right(), place.Bottom()};
    FillRect(dc, &filled, barBrush);
    FillRect(dc, &rest, ground);
    DeleteObject(barBrush);
    DeleteObject(ground);
  }
  HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  struct Label {
    forms::Rect place;
    forms::Rgb color;
    std::wstring text;
    UINT align;
  };
  const Label labels[3] = {
      {ml::kLabel1, ml::kCaptionText, platform::WideOf(texts::kMainLabel1), DT_LEFT},
      {ml::kLabel2, ml::kCaptionText, platform::WideOf(texts::kMainLabel2), DT_LEFT},
      {ml::kLabel3, ml::kStatusText, status_, DT_CENTER},
  };
  for (const Label& l : labels) {
    RECT r = ToRect(l.place);
    SetTextColor(dc, ToColor(l.color));
    DrawTextW(dc, l.text.c_str(), -1, &r,
              l.align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  }
  SelectObject(dc, oldFont);
}

LRESULT TFMain::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunQueued:
      if (view_) view_->RunPosted();
      return 0;
    case kNewsLoaded:
      news_->ShowLoaded(lParam);
      RunHandler(window_, [this] { logic_->WebBrowser1NavigateComplete2(); });
      return 0;
    case WM_NCHITTEST: {
      // The background is the window's caption: a press on it drags the window.
      const LRESULT hit = DefWindowProcW(window_, message, wParam, lParam);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      Paint(dc);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) OnClick(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      if (!closed_) {
        closed_ = true;
        RunHandler(window_, [this] { logic_->FormClose(); });
      }
      // Closing the main window ends the program, the hidden dialog with it.
      if (form1_) form1_->Hide();
      ShowWindow(window_, SW_HIDE);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}
