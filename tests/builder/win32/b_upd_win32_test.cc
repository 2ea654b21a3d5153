// dravimont.exe's window on a real (Wine) screen: its layout, the folder tree, and Build runs
// driven by clicks, with the closing box answered through the message box seam.
#include "builder/gui/win32/b_upd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builder/build_job.h"
#include "builder/gui/win32/message_box.h"
#include "builder/signing_key.h"
#include "common/atomic_file.h"
#include "common/platform/file.h"
#include "tests/builder/folder_snapshot.h"
#include "tests/builder/run_process.h"
#include "tests/support/minisign_fixtures.h"
#include "tests/support/noise.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "updater/signature.h"

namespace fs = std::filesystem;

namespace {

bool quitPosted = false;  // a WM_QUIT came by while the messages were run

// Runs the window's messages until done() holds. A run that never ends fails by the test's
// timeout, not by a clock here.
void PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quitPosted = true;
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

// Every file below root, relative path to content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[Utf8Of(fs::relative(entry.path(), root))] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

bool HoldsAnArchive(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".zip") return true;
  return false;
}

// Each test starts in an empty working folder of its own (where the window writes Upload/) with
// an empty clean folder beside it, and with no message box recorded.
class BUpdWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    work_ = tmp_.path() / "work";
    clean_ = tmp_.path() / "clean";
    fs::create_directories(work_);
    fs::create_directories(clean_);
    previous_ = fs::current_path();
    fs::current_path(work_);
    message_box::ResetRecord();
    quitPosted = false;
    // An earlier test's window ended the program by posting WM_QUIT; a dialog here would meet it.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  void TearDown() override { fs::current_path(previous_); }

  TempDir tmp_;
  fs::path work_;
  fs::path clean_;
  fs::path previous_;
};

TEST_F(BUpdWin32Test, LayoutFollowsTheWindowDefinition) {
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  EXPECT_EQ(Text(form.Handle()), L"  Dravimont v0.801a");
  RECT client{};
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 305);
  EXPECT_EQ(client.bottom, 315);
  // Centred on the desktop's work area.
  RECT frame{}, area{};
  GetWindowRect(form.Handle(), &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 1);
  EXPECT_TRUE(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

  struct Expected {
    HWND control;
    RECT place;
    const wchar_t* text;
  };
  const Expected controls[] = {
      {form.ShellTreeView1().Handle(), {4, 4, 223, 281}, nullptr},
      {form.Button(1), {228, 4, 303, 29}, L"Build"},
      {form.Button(2), {228, 32, 303, 57}, L"About"},
      {form.Button(3), {228, 286, 303, 311}, L"Quit"},
      {form.ProgressBar1(), {4, 286, 223, 311}, nullptr},
  };
  for (const Expected& c : controls) {
    RECT r{};
    GetWindowRect(c.control, &r);
    MapWindowPoints(HWND_DESKTOP, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c.place.left);
    EXPECT_EQ(r.top, c.place.top);
    EXPECT_EQ(r.right, c.place.right);
    EXPECT_EQ(r.bottom, c.place.bottom);
    if (c.text) {
      EXPECT_EQ(Text(c.control), c.text);
    }
  }
}

// The tree starts on the user's profile folder, opened down to it and scrolled to show it.
TEST_F(BUpdWin32Test, StartsOnTheProfileFolderAndShowsIt) {
  wchar_t profile[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  const HWND tree = form.ShellTreeView1().Handle();
  EXPECT_EQ(
      CompareStringOrdinal(form.ShellTreeView1().SelectedFolder().c_str(), -1, profile, -1, TRUE),
      CSTR_EQUAL);
  HTREEITEM selected = TreeView_GetSelection(tree);
  ASSERT_NE(selected, nullptr);
  RECT row{};
  EXPECT_TRUE(TreeView_GetItemRect(tree, selected, &row, TRUE));  // false when scrolled away
  RECT inside{};
  GetClientRect(tree, &inside);
  EXPECT_GE(row.top, 0);
  EXPECT_LE(row.bottom, inside.bottom);

  // A folder deeper down is listed when its branch is opened, and selecting it goes through
  // every branch on the way.
  const fs::path deep = clean_ / "a" / "b" / "c";
  fs::create_directories(deep);
  ASSERT_TRUE(form.SelectFolder(Utf8Of(deep))) << Utf8Of(deep);
  EXPECT_EQ(form.SelectedFolder(), Utf8Of(deep));
  EXPECT_FALSE(form.SelectFolder(Utf8Of(clean_ / "missing")));
}

// A build from the window packs the client as dravimont-cli.exe does: the same list and
// archives, byte for byte.
TEST_F(BUpdWin32Test, BuildPacksTheSelectedFolderAsTheConsoleDoes) {
  tmp_.Write("work/settings.ini", "[main]\r\nCustomName=Launcher.bin\r\nServer=192.0.2.1\r\n");
  tmp_.Write("clean/Launcher.bin", "updater");
  tmp_.Write("clean/a.txt", "a");
  tmp_.Write("clean/sub/b.txt", std::string(100000, 'b'));
  tmp_.Write("clean/Данные/карта.dat", "map");

  TForm1 form;  // reads CustomName when it is made
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  EXPECT_EQ(form.UpdaterName(), "Launcher.bin");
  ASSERT_TRUE(form.SelectFolder(Utf8Of(clean_)));

  message_box::AnswerNextInAdvance();
  SendMessageW(form.Button(1), BM_CLICK, 0, 0);
  // Until the run has ended, no second run can be started and the folder cannot change.
  EXPECT_TRUE(form.IsBuilding());
  EXPECT_FALSE(IsWindowEnabled(form.Button(1)));
  EXPECT_FALSE(IsWindowEnabled(form.ShellTreeView1().Handle()));
  EXPECT_TRUE(IsWindowEnabled(form.Button(2)));
  EXPECT_TRUE(IsWindowEnabled(form.Button(3)));

  PumpUntil([] { return message_box::ShownCount() == 1; });
  EXPECT_EQ(message_box::LastText(), DoneText(4));
  EXPECT_EQ(message_box::LastIcon(), message_box::Icon::Information);
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_TRUE(IsWindowEnabled(form.Button(1)));
  EXPECT_TRUE(IsWindowEnabled(form.ShellTreeView1().Handle()));
  EXPECT_EQ(SendMessageW(form.ProgressBar1(), PBM_GETPOS, 0, 0), 0);

  const fs::path cliWork = tmp_.path() / "cli";
  fs::create_directories(cliWork);
  fs::copy_file(work_ / "settings.ini", cliWork / "settings.ini");
  const ProcessResult cli = RunProcess({DravimontCliPath(), Utf8Of(clean_)}, cliWork);
  ASSERT_EQ(cli.exitCode, 0) << cli.out << cli.err;
  const auto fromWindow = Tree(work_ / kUploadFolderName);
  EXPECT_EQ(fromWindow.size(), 5u);  // four archives and the list
  EXPECT_TRUE(fromWindow == Tree(cliWork / kUploadFolderName));
}

// Each way a run ends is told in its box, with the error icon for a failure alone; only a packed
// run changes Upload/, and the list's settings are read again at every build.
TEST_F(BUpdWin32Test, EachEndingIsToldInItsBox) {
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  ASSERT_TRUE(form.SelectFolder(Utf8Of(clean_)));
  const std::string clean = form.SelectedFolder();
  const std::string ownName = "\nLeft out \"" + clean +
                              "/updater.ini\": the updater keeps this name for its own file at the "
                              "top of the client folder.";
  const fs::path device = clean_ / "data" / "nul.txt";
  const struct {
    const char* label;
    std::function<void()> change;
    std::string text;
    message_box::Icon icon;
    const char* server;  // what the list in Upload/ says; nullptr: no Upload/
  } runs[] = {
      {"no updater", [&] { tmp_.Write("clean/a.txt", "a"); }, UpdaterMissingText("Ostrivane.exe"),
       message_box::Icon::Information, nullptr},
      {"the updater's own name at the top",
       [&] {
         tmp_.Write("clean/Ostrivane.exe", "updater");
         tmp_.Write("clean/updater.ini", "[main]\r\n");
         tmp_.Write("work/settings.ini", "[main]\r\nServer=192.0.2.1\r\n");
       },
       DoneText(3) + ownName, message_box::Icon::Information, "192.0.2.1"},
      // Made through the "\\?\" form, which keeps the name a device's.
      {"a device's name",
       [&] {
         fs::create_directories(device.parent_path());
         std::ofstream(fs::path(L"\\\\?\\" + device.wstring())) << "x";
       },
       "Cannot pack \"" + clean +
           "/data/nul.txt\": its name is a device on Windows (CON, PRN, AUX, NUL, COM1, LPT1, "
           "...).",
       message_box::Icon::Error, "192.0.2.1"},
      {"settings changed",
       [&] {
         // Not fs::remove_all, which tries a name only the "\\?\" form reaches for ever.
         ASSERT_FALSE(platform::RemoveTree(Utf8Of(clean_ / "data")));
         tmp_.Write("work/settings.ini", "[main]\r\nServer=198.51.100.2\r\n");
       },
       DoneText(3) + ownName, message_box::Icon::Information, "198.51.100.2"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.label);
    run.change();
    message_box::ResetRecord();
    message_box::AnswerNextInAdvance();
    SendMessageW(form.Button(1), BM_CLICK, 0, 0);
    PumpUntil([] { return message_box::ShownCount() == 1; });
    EXPECT_EQ(message_box::LastText(), run.text);
    EXPECT_EQ(message_box::LastIcon(), run.icon);
    const fs::path list = work_ / kUploadFolderName / "updates.lst";
    if (!run.server) {
      EXPECT_FALSE(fs::exists(work_ / kUploadFolderName));
      continue;
    }
    EXPECT_NE(ReadWholeFile(Utf8Of(list)).find(std::string("\r\nServer=") + run.server + "\r\n"),
              std::string::npos);
  }
}

TEST_F(BUpdWin32Test, AboutAndNothingSelectedSayTheirTexts) {
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  message_box::AnswerNextInAdvance();
  SendMessageW(form.Button(2), BM_CLICK, 0, 0);
  EXPECT_EQ(message_box::LastText().rfind("Dravimont 0.801a\n\n", 0), 0u);

  TreeView_SelectItem(form.ShellTreeView1().Handle(), nullptr);
  message_box::AnswerNextInAdvance();
  SendMessageW(form.Button(1), BM_CLICK, 0, 0);
  EXPECT_EQ(message_box::LastText(), kNothingSelectedText);
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_FALSE(fs::exists(work_ / kUploadFolderName));
}

// Answers the password dialog as the operator would: it is found on the screen by its title
// once it shows its prompt, typed into and closed from a second thread while the window's own
// waits in it. A dialog that never comes fails by the test's timeout.
class PasswordTypist {
 public:
  PasswordTypist(std::wstring typed, bool confirm)
      : thread_([this, typed = std::move(typed), confirm] {
          HWND dialog = nullptr;
          HWND edit = nullptr;
          while (!done_) {
            dialog = FindWindowW(L"#32770", L"  Dravimont v0.801a");
            edit = dialog ? FindWindowExW(dialog, nullptr, L"Edit", nullptr) : nullptr;
            HWND prompt = dialog ? FindWindowExW(dialog, nullptr, L"Static", nullptr) : nullptr;
            if (edit && prompt && !(prompt_ = Text(prompt)).empty()) break;
            Sleep(20);
          }
          if (done_) return;
          SetWindowTextW(edit, typed.c_str());
          PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(confirm ? IDOK : IDCANCEL, BN_CLICKED), 0);
          seen_ = true;
        }) {}
  ~PasswordTypist() { Finish(); }
  void Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Seen() const { return seen_; }
  const std::wstring& Prompt() const { return prompt_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> seen_{false};
  std::wstring prompt_;
  std::thread thread_;
};

// A SignKey under a password: the window asks for it before the run writes anything, and only
// the right one signs.
TEST_F(BUpdWin32Test, ASignKeyUnderAPasswordIsUnlockedThroughTheDialog) {
  // The dialog is asked only when the environment gives no password.
  ScopedEnvironmentVariable noPassword(kKeyPasswordVariable, std::nullopt);
  tmp_.Write("operator.key", std::string(minisignfixture::kProtectedSecretKey));
  tmp_.Write("work/settings.ini",
             "[main]\r\nSignKey=" + Utf8Of(tmp_.path() / "operator.key") + "\r\n");
  tmp_.Write("clean/Ostrivane.exe", "updater");
  tmp_.Write("clean/a.txt", "a");
  struct Case {
    const char* name;
    const wchar_t* typed;
    bool confirm;
    const char* refusal;     // in the error box; nullptr when the build is signed
    bool quitFirst = false;  // the program is told to end before the dialog is answered
  };
  const Case cases[] = {
      {"cancelled", L"correct horse", false, "No password was given"},
      {"program ending", L"", false, "No password was given", true},
      {"wrong password", L"incorrect horse", true, "Wrong password"},
      {"right password", L"correct horse", true, nullptr},
  };
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  ASSERT_TRUE(form.SelectFolder(Utf8Of(clean_)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    message_box::ResetRecord();
    message_box::AnswerNextInAdvance();
    if (c.quitFirst) {
      PostQuitMessage(0);
      SendMessageW(form.Button(1), BM_CLICK, 0, 0);
      PumpUntil([] { return message_box::ShownCount() == 1; });
      // Handed on, not swallowed; taken here so the next dialog does not meet it.
      MSG quit;
      EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    } else {
      PasswordTypist operatorAtTheKeys(c.typed, c.confirm);
      SendMessageW(form.Button(1), BM_CLICK, 0, 0);
      PumpUntil([] { return message_box::ShownCount() == 1; });
      operatorAtTheKeys.Finish();
      EXPECT_TRUE(operatorAtTheKeys.Seen());
      EXPECT_NE(operatorAtTheKeys.Prompt().find(L"operator.key"), std::wstring::npos);
    }
    if (c.refusal) {
      EXPECT_EQ(message_box::LastIcon(), message_box::Icon::Error);
      EXPECT_NE(message_box::LastText().find(c.refusal), std::string::npos)
          << message_box::LastText();
      EXPECT_FALSE(fs::exists(work_ / kUploadFolderName));
      continue;
    }
    EXPECT_EQ(message_box::LastIcon(), message_box::Icon::Information) << message_box::LastText();
    const fs::path list = work_ / kUploadFolderName / "updates.lst";
    // Checked as a player with the operator's public key checks it.
    EXPECT_NO_THROW(VerifyMinisignSignature(std::string(minisignfixture::kPublicKey),
                                            ReadWholeFile(Utf8Of(list) + ".minisig"),
                                            Utf8Of(list)));
  }
}

TEST_F(BUpdWin32Test, ClosingDuringARunStopsItAndLeavesUploadAsItWas) {
  tmp_.Write("clean/Ostrivane.exe", "updater");
  std::string chunk(20000, 'x');
  for (int i = 0; i < 300; ++i) {
    chunk[static_cast<size_t>(i) % chunk.size()] = static_cast<char>(i);
    tmp_.Write("clean/f" + std::to_string(1000 + i) + ".bin", chunk);
  }
  TForm1 form;
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  ASSERT_TRUE(form.SelectFolder(Utf8Of(clean_)));
  SendMessageW(form.Button(1), BM_CLICK, 0, 0);
  EXPECT_TRUE(form.IsBuilding());
  // Quit closes the window; the close returns only once the run has stopped.
  SendMessageW(form.Button(3), BM_CLICK, 0, 0);
  PumpUntil([&form] { return form.IsClosed(); });
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_EQ(message_box::ShownCount(), 0);  // a stopped run has nothing to announce
  EXPECT_FALSE(fs::exists(work_ / kUploadFolderName));
  EXPECT_FALSE(fs::exists(work_ / "Upload.staging"));
  // The window's end is the program's.
  MSG quit;
  EXPECT_TRUE(quitPosted || PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The package players fetch survives a build stopped by the window's end: Upload/ holds the
// earlier build's files, byte for byte, and nothing of the stopped one is left beside it.
TEST_F(BUpdWin32Test, ClosingDuringARunOverAnEarlierPackageKeepsIt) {
  const struct {
    const char* way;
    std::function<void(TForm1&)> close;
  } ways[] = {
      {"Quit", [](TForm1& f) { SendMessageW(f.Button(3), BM_CLICK, 0, 0); }},
      // What a click on the caption's close box sends.
      {"close box", [](TForm1& f) { PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  const fs::path upload = work_ / kUploadFolderName;
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    fs::remove_all(clean_);
    tmp_.Write("clean/Ostrivane.exe", "updater");
    tmp_.Write("clean/a.txt", "a");
    tmp_.Write("clean/Данные/карта.dat", "map");
    TForm1 form;
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    ASSERT_TRUE(form.SelectFolder(Utf8Of(clean_)));
    message_box::ResetRecord();
    message_box::AnswerNextInAdvance();
    SendMessageW(form.Button(1), BM_CLICK, 0, 0);
    PumpUntil([] { return message_box::ShownCount() == 1; });
    ASSERT_EQ(message_box::LastText(), DoneText(3));
    const auto before = Snapshot(upload);
    ASSERT_EQ(before.count("a.txt.zip"), 1u);

    tmp_.Write("clean/a.txt", "changed");
    for (uint32_t i = 1; i <= 48; ++i)
      tmp_.Write("clean/big/f" + std::to_string(i) + ".bin", Noise(2 << 20, i));
    message_box::AnswerNextInAdvance();  // should the build end before it is stopped
    SendMessageW(form.Button(1), BM_CLICK, 0, 0);
    ASSERT_TRUE(form.IsBuilding());
    // Stopped once the bar has moved: the staging folder holds archives by then.
    PumpUntil([&] {
      return !form.IsBuilding() || (HoldsAnArchive(work_ / "Upload.staging") &&
                                    SendMessageW(form.ProgressBar1(), PBM_GETPOS, 0, 0) > 0);
    });
    ASSERT_TRUE(form.IsBuilding()) << "the build ended before the window could stop it";
    w.close(form);
    PumpUntil([&form] { return form.IsClosed(); });
    EXPECT_FALSE(form.IsBuilding());
    EXPECT_EQ(message_box::ShownCount(), 1);  // a stopped run has nothing to announce

    ASSERT_TRUE(fs::is_directory(upload));
    EXPECT_EQ(Differences(Snapshot(upload), before), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(work_ / "Upload.staging"));
    EXPECT_FALSE(fs::exists(work_ / "Upload.retired"));
    MSG quit;
    EXPECT_TRUE(quitPosted || PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    quitPosted = false;
  }
}

}  // namespace
