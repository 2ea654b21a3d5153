// Runs on a real X server (Xvfb) with no window manager. Checks what any window manager reads
// from the windows (titles, what a window is transient for, its type), and that the real
// programs end when their window is closed the ways a window manager and a mouse close it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/x_screen.h"
#include "tests/updater/support/child_process.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"

namespace {

constexpr const char* kConfig = "[main]\r\nNewsUrl=\r\nUpdatesUrl=http://127.0.0.1:1/\r\n";

// One of the real programs, started on this X server and killed at the end if it is still
// running.
class Program {
 public:
  Program(const char* pathVariable, const std::string& folder) {
    const char* path = std::getenv(pathVariable);
    if (path == nullptr) return;
    pid_ = testproc::Start({path}, folder, {"QT_QPA_PLATFORM=xcb", "HOME=" + folder});
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

  // The first shown window of the program for which accept holds; 0 when none comes.
  XScreen::Window WaitForWindow(XScreen& x,
                                const std::function<bool(XScreen::Window)>& accept) const {
    XScreen::Window found = 0;
    testproc::WaitUntil([&] {
      for (XScreen::Window w : x.ShownWindowsOf(pid_)) {
        if (accept(w)) found = w;
      }
      return found != 0;
    });
    return found;
  }

  // The exit status once the program has ended by itself; -1 when it does not end (it is then
  // killed) or ends by a signal.
  int WaitForExit() {
    int status = 0;
    const bool ended = testproc::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

bool Contains(const std::vector<uint32_t>& values, uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

TEST(WindowManagerHints, SettingsDialogIsATransientDialogOfTheMainWindow) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TempDir game;
  game.Write("updater.ini", kConfig);
  UpdaterEnvironment env;
  env.baseFolder = game.str() + "/";
  env.programPath = game.str() + "/Ostrivane";
  env.hostsFolder = game.str();
  env.desktopFolder = game.str();
  TFMain window(std::move(env));
  ASSERT_TRUE(window.FormCreate());
  TForm1 form(&window, game.str() + "/");
  form.FormCreate();
  window.SetSettingsForm(&form);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.ImgBtn5Click();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  // A dialog transient for the main window: window managers keep it above that window and give
  // it no task-bar entry of its own.
  XScreen x;
  EXPECT_EQ(x.Values(form.winId(), "WM_TRANSIENT_FOR"),
            std::vector<uint32_t>{static_cast<uint32_t>(window.winId())});
  EXPECT_TRUE(Contains(x.Values(form.winId(), "_NET_WM_WINDOW_TYPE"),
                       x.Atom("_NET_WM_WINDOW_TYPE_DIALOG")));
  form.SpeedButton2Click();
}

TEST(WindowManagerHints, OstrivaneShowsTheApplicationsTitleAndEndsWhenClosed) {
  TempDir game;
  game.Write("updater.ini", kConfig);
  Program ostrivane("OST_OSTRIVANE", game.str());
  ASSERT_GT(ostrivane.Pid(), 0) << "OST_OSTRIVANE names no program";
  XScreen x;
  const XScreen::Window main = ostrivane.WaitForWindow(x, [&](XScreen::Window w) {
    const XScreen::Geometry g = x.GeometryOf(w);
    return g.width == 800 && g.height == 599;
  });
  ASSERT_NE(main, 0u);
  // What a task bar shows for the window.
  EXPECT_EQ(x.Text(main, "_NET_WM_NAME"), "Ostrivane");
  EXPECT_EQ(x.Text(main, "WM_NAME"), "Ostrivane");
  x.RequestClose(main);
  EXPECT_EQ(ostrivane.WaitForExit(), 0);
}

TEST(WindowManagerHints, DravimontEndsWhenItsWindowIsClosed) {
  const struct {
    const char* way;
    std::function<void(XScreen&, XScreen::Window)> close;
  } ways[] = {
      {"close box", [](XScreen& x, XScreen::Window w) { x.RequestClose(w); }},
      // Quit sits at 228, 286 and is 75 x 25.
      {"Quit", [](XScreen& x, XScreen::Window w) { x.Click(w, 228 + 37, 286 + 12); }},
  };
  for (const auto& way : ways) {
    TempDir work;
    Program dravimont("OST_DRAVIMONT", work.str());
    ASSERT_GT(dravimont.Pid(), 0) << "OST_DRAVIMONT names no program";
    XScreen x;
    const XScreen::Window window = dravimont.WaitForWindow(
        x, [&](XScreen::Window w) { return x.Text(w, "WM_NAME") == "  Dravimont v0.801a"; });
    ASSERT_NE(window, 0u) << way.way;
    way.close(x, window);
    EXPECT_EQ(dravimont.WaitForExit(), 0) << way.way;
  }
}

}  // namespace
