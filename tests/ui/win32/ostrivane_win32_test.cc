// Ostrivane.exe's windows on a real (Wine) screen: the main window's place and outline, a full
// check started by a click on ПРОВЕРИТЬ against a server on 127.0.0.1, the settings dialog's
// writing of system\option.ini, and a close during a pass. Message boxes are real and answered
// by a thread that finds them as a player would see them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/update_site.h"
#include "updater/updater_logic.h"
#include "updater/win32/art.h"
#include "updater/win32/main_form.h"
#include "updater/win32/settings_form.h"

namespace fs = std::filesystem;

namespace {

// Runs the thread's messages until done() holds. A wait that never ends fails by the test's
// timeout, not by a clock here.
void PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

std::wstring Text(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Presses OK on every message box this process shows, keeping its caption and text.
class BoxAnswerer {
 public:
  struct Box {
    std::wstring title;
    std::wstring text;
  };
  BoxAnswerer() : thread_([this] { Run(); }) {}
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Box> Boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  void Run() {
    while (!stop_) {
      EnumWindows(
          [](HWND window, LPARAM self) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t kind[32] = {};
            GetClassNameW(window, kind, 32);
            if (process == GetCurrentProcessId() && std::wstring(kind) == L"#32770" &&
                IsWindowVisible(window)) {
              reinterpret_cast<BoxAnswerer*>(self)->Answer(window);
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      Sleep(20);
    }
  }
  void Answer(HWND box) {
    // The box's text is its static control 0xFFFF.
    Box seen{Text(box), Text(GetDlgItem(box, 0xFFFF))};
    {
      std::lock_guard lock(mutex_);
      boxes_.push_back(seen);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The same box is not counted twice while it closes.
    while (IsWindow(box) && IsWindowVisible(box) && !stop_) Sleep(5);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::thread thread_;
};

// A plain window over the whole screen in one colour, behind the windows under test, so what
// shows through their outline is known.
class Backdrop {
 public:
  static constexpr COLORREF kColour = RGB(0, 200, 0);
  Backdrop() {
    static const ATOM kind = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = CreateSolidBrush(kColour);
      wc.lpszClassName = L"OstTestBackdrop";
      return RegisterClassExW(&wc);
    }();
    (void)kind;
    window_ = CreateWindowExW(WS_EX_NOACTIVATE, L"OstTestBackdrop", L"", WS_POPUP | WS_VISIBLE, 0,
                              0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                              nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(window_);
  }
  ~Backdrop() { DestroyWindow(window_); }

 private:
  HWND window_;
};

// What the screen shows at a point, as the X server has it.
COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

void Click(HWND button) {
  const LPARAM inside = MAKELPARAM(3, 3);
  SendMessageW(button, WM_MOUSEMOVE, 0, inside);
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageW(button, WM_LBUTTONUP, 0, inside);
}

class OstrivaneWin32Test : public testing::Test {
 protected:
  void Publish() {
    site_.WriteClean("data/a.bin", TestBytes(200000, 1));
    site_.WriteClean("data/b.txt", "b");
    site_.WriteClean("Данные/карта.dat", TestBytes(5000, 2));
    site_.Publish();
  }
  void WriteConfig(const std::string& updatesUrl) {
    player_.WriteConfig("[main]\r\nNewsUrl=\r\nUpdatesUrl=" + updatesUrl + "\r\n");
  }

  BoxAnswerer boxes_;
  UpdateSite site_;
  PlayerFolder player_{site_};
};

TEST_F(OstrivaneWin32Test, MainWindowAppearsCentredAndItsKeyCornersShowWhatLiesBehind) {
  Publish();
  WriteConfig(site_.Url());
  Backdrop backdrop;
  TFMain window(player_.Env());
  ASSERT_TRUE(window.FormCreate());
  window.FormShow();
  PumpUntil([&] { return IsWindowVisible(window.Handle()) && !window.Logic().PassRunning(); });
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Text(window.Handle()), L"Ostrivane");

  RECT frame{}, area{};
  GetWindowRect(window.Handle(), &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_EQ(frame.right - frame.left, 800);
  EXPECT_EQ(frame.bottom - frame.top, 599);
  EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 1);

  // Let the X server draw, then read its pixels: the picture's key-coloured corners are outside
  // the window and show the backdrop; a point of the picture shows the picture.
  RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(500);
  PumpUntil([] { return true; });
  HBITMAP art = LoadArt("main");
  const Pixels picture = PixelsOf(art);
  DeleteObject(art);
  const uint32_t key = picture.rgb[0];
  int corners = 0;
  for (const POINT p : {POINT{0, 0}, POINT{799, 0}, POINT{0, 598}, POINT{799, 598}}) {
    if (picture.rgb[static_cast<size_t>(p.y) * 800 + static_cast<size_t>(p.x)] != key) continue;
    ++corners;
    EXPECT_EQ(ScreenPixel(frame.left + p.x, frame.top + p.y), Backdrop::kColour)
        << p.x << "," << p.y;
  }
  EXPECT_GT(corners, 0);
  const uint32_t inside = picture.rgb[300 * 800 + 400];
  ASSERT_NE(inside, key);
  const COLORREF shown = ScreenPixel(frame.left + 400, frame.top + 300);
  EXPECT_EQ(shown, RGB((inside >> 16) & 0xFF, (inside >> 8) & 0xFF, inside & 0xFF));
}

// Under Wine without its browser engine the page shows as plain text; the panel appears once it
// has come, and not before.
TEST_F(OstrivaneWin32Test, NewsPanelShowsThePageAsTextOnceItHasCome) {
  Publish();
  TempDir www;
  www.Write("news.html",
            "<html><head><title>T</title><style>p{color:red}</style></head><body>"
            "<h1>Обновление&nbsp;0.801</h1><p>Ярмарка &amp; награды</p></body></html>");
  HttpTestServer pages(www.path());
  player_.WriteConfig("[main]\r\nNewsUrl=" + pages.BaseUrl() +
                      "news.html\r\nUpdatesUrl=" + site_.Url() + "\r\n");
  TFMain window(player_.Env());
  ASSERT_TRUE(window.FormCreate());
  window.FormShow();
  PumpUntil([&] { return IsWindowVisible(window.Panel1()) != FALSE; });
  EXPECT_EQ(Text(window.WebBrowser1()), L"Обновление 0.801\r\nЯрмарка & награды");
}

TEST_F(OstrivaneWin32Test, ClickOnCheckBringsTheFolderUpToDate) {
  Publish();
  WriteConfig(site_.Url());
  TFMain window(player_.Env());
  ASSERT_TRUE(window.FormCreate());
  window.FormShow();
  PumpUntil([&] { return IsWindowVisible(window.Handle()) && !window.Logic().PassRunning(); });
  // The start-up fetches only what the game needs to start; the player's folder still lacks
  // most files, and one is damaged.
  EXPECT_FALSE(player_.Exists("data/b.txt"));
  player_.Write("data/a.bin", "damaged");

  Click(window.ImgBtn(2));
  PumpUntil([&] { return !window.Logic().PassRunning(); });
  EXPECT_TRUE(player_.Read("data/a.bin") == site_.ReadClean("data/a.bin"));
  EXPECT_EQ(player_.Read("data/b.txt"), "b");
  EXPECT_TRUE(player_.Read("Данные/карта.dat") == site_.ReadClean("Данные/карта.dat"));
  EXPECT_TRUE(player_.Leftovers().empty());
  EXPECT_FALSE(window.StatusText().empty());
}

TEST_F(OstrivaneWin32Test, SettingsDialogWritesTheOptionFileAndHoldsTheMainWindow) {
  player_.Write("system/option.ini", "[Video]\r\nColorBits=16\r\n");
  WriteConfig("http://127.0.0.1:1/");
  TFMain window(player_.Env());
  TForm1 dialog(window.Handle(), player_.Str() + "/");
  dialog.FormCreate();
  window.SetSettingsForm(&dialog);
  ShowWindow(window.Handle(), SW_SHOW);
  EXPECT_EQ(SendMessageW(dialog.ComboBox(2), CB_GETCURSEL, 0, 0), 1);  // read at creation

  Click(window.ImgBtn(5));
  EXPECT_TRUE(IsWindowVisible(dialog.Handle()));
  EXPECT_FALSE(IsWindowEnabled(window.Handle()));
  EXPECT_EQ(GetWindow(dialog.Handle(), GW_OWNER), window.Handle());

  SendMessageW(dialog.ComboBox(1), CB_SETCURSEL, 2, 0);  // 1024x768
  SendMessageW(dialog.ComboBox(2), CB_SETCURSEL, 0, 0);  // 32 bits
  SendMessageW(dialog.ComboBox(3), CB_SETCURSEL, 1, 0);  // 75 hz
  SendMessageW(dialog.CheckBox(1), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(dialog.CheckBox(2), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(dialog.ComboBox(4), CB_SETCURSEL, 3, 0);
  SendMessageW(dialog.SpeedButton(1), BM_CLICK, 0, 0);

  EXPECT_EQ(player_.Read("system/option.ini"),
            "[Video]\r\nColorBits=32\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\n"
            "RefreshRate=75\r\nIsKeepMinFrameRate=true\r\nStartupFullScreen=false\r\n"
            "[Game]\r\nPartyLooting=3\r\n");
  EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
  EXPECT_TRUE(IsWindowEnabled(window.Handle()));

  // A close request from outside is a cancel: nothing written, the main window free again.
  Click(window.ImgBtn(5));
  SendMessageW(dialog.ComboBox(4), CB_SETCURSEL, 0, 0);
  SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
  EXPECT_TRUE(IsWindowEnabled(window.Handle()));
  EXPECT_NE(player_.Read("system/option.ini").find("PartyLooting=3"), std::string::npos);
}

TEST_F(OstrivaneWin32Test, ClosingDuringAPassEndsPromptlyWithNoHalfWrittenFile) {
  TempDir www;
  www.Write("updates.lst", "[files]\r\nfcount=1\r\nF1=data\\big.bin|123456|4000000|c\r\n");
  www.Write("data/big.bin.zip", std::string(4000000, 'z'));
  HttpTestServer server(www.path());
  server.AnswerStall("/data/big.bin.zip");
  WriteConfig(server.BaseUrl());
  {
    TFMain window(player_.Env());
    ASSERT_TRUE(window.FormCreate());
    window.FormShow();
    ASSERT_TRUE(window.Logic().PassRunning());
    PumpUntil([&] { return server.StallsHeld() > 0; });

    // Another thread keeps calling the view through the close as well: its calls are posted,
    // never sent, so the close that joins the worker cannot wait on them.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread caller([&] {
      while (!stop.load()) {
        window.View().SetStatusText("busy " + std::to_string(calls.load()));
        window.View().SetGaugeProgress(Gauge::Total, calls.load() % 100);
        ++calls;
      }
    });
    while (calls.load() < 1000) std::this_thread::yield();
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.IsClosed());
    EXPECT_FALSE(window.Logic().PassRunning());
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
    stop.store(true);
    caller.join();
    PumpUntil([] { return true; });
  }
  EXPECT_FALSE(player_.Exists("data/big.bin"));
  EXPECT_FALSE(player_.Exists("updates.lst"));
  // The cut archive may stay under the pass's own hidden names, to be continued next time;
  // nothing else does.
  for (const std::string& left : player_.Leftovers())
    EXPECT_TRUE(left == "data/.big.bin.utmp.tmp" || left == "data/.big.bin.utmp.tmp.resume")
        << left;
}

}  // namespace
