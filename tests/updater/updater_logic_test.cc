// The window's handlers around the pass: configuration, the list, the buttons, closing.
#include "updater/updater_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "common/paths.h"
#include "common/update_list.h"
#include "tests/support/scoped_environment.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/start_up.h"
#include "tests/updater/support/update_site.h"
#include "updater/update_worker.h"

namespace fs = std::filesystem;

namespace {

// The shortcut and a game the system can start, as each system has them.
#ifdef _WIN32
constexpr const char* kShortcutName = "Korvhal.lnk";
constexpr const char* kGameName = "game.bat";
constexpr const char* kGameText = "@exit 0\r\n";
#else
constexpr const char* kShortcutName = "Korvhal.desktop";
constexpr const char* kGameName = "game.sh";
constexpr const char* kGameText = "#!/bin/sh\nexit 0\n";
#endif

class UpdaterLogicTest : public ::testing::Test {
 protected:
  UpdateSite site;
  void SetUp() override {
    site.WriteClean("game.exe", TestBytes(5000, 1));
    site.WriteClean("data/a.txt", "a\n");
    site.Publish();
  }
};

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).string());
  return names;
}

TEST_F(UpdaterLogicTest, MissingUpdaterIniEndsTheStart) {
  PlayerFolder player(site);
  player.RemoveConfig();
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  EXPECT_FALSE(logic.FormCreate());
  EXPECT_EQ(view.Events(), std::vector<std::string>{"message:Ошибка: Не найден updater.ini!"});
}

TEST_F(UpdaterLogicTest, FormCreateReadsTheAddressesAndOpensTheNews) {
  PlayerFolder player(site);
  player.WriteConfig(
      "[main]\r\nNewsUrl = http://127.0.0.1:1/news.html \r\nUpdatesUrl=" + site.Url() + "\r\n");
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(logic.FormCreate());
  EXPECT_EQ(logic.State().urlList,
            (std::vector<std::string>{"http://127.0.0.1:1/news.html", site.Url()}));
  EXPECT_EQ(logic.State().startupFlag.load(), 1);
  EXPECT_EQ(logic.State().selfCheckState, kSelfCheckPending);
  EXPECT_EQ(view.Events(), std::vector<std::string>{"news-page:http://127.0.0.1:1/news.html"});
  logic.WebBrowser1NavigateComplete2();
  EXPECT_TRUE(view.Has("news-panel"));
}

TEST_F(UpdaterLogicTest, LinkNameMakesAShortcutOnceAndOnlyUnderAPlainName) {
  struct Case {
    const char* linkName;
    bool shortcut;
  };
  // A name Windows turns into a device or cuts short makes none either, on every system.
  const Case cases[] = {{"Play Korvhal", true}, {"../outside", false}, {"sub/name", false},
                        {"nul", false},         {"Com1.lnk", false},   {"Game.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linkName);
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nLinkName=" + c.linkName +
                       "\r\n[edit]\r\nEXEPath=game.exe\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    IniFile config(player.File("updater.ini").string());
    EXPECT_FALSE(config.KeyExists("main", "LinkName"));
    EXPECT_EQ(config.ReadString("edit", "EXEPath", ""), "game.exe");
    EXPECT_EQ(FilesIn(player.Env().desktopFolder).empty(), !c.shortcut);
    EXPECT_TRUE(view.Messages().empty());
  }
}

// An error's text ends with one full stop in the box, whether or not it brought its own.
TEST_F(UpdaterLogicTest, AnErrorIsShownWithOneFullStop) {
  struct NewsFails : RecordingView {
    std::string error;
    void OpenNewsPage(const std::string&) override { throw std::runtime_error(error); }
  };
  const std::pair<const char*, const char*> cases[] = {
      {"The news page is gone", "The news page is gone."},
      {"The news page is gone.", "The news page is gone."},
  };
  for (const auto& [error, shown] : cases) {
    SCOPED_TRACE(error);
    PlayerFolder player(site);
    NewsFails view;
    view.error = error;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    EXPECT_EQ(view.Messages(), std::vector<std::string>{shown});
    EXPECT_EQ(logic.HandlerErrors(), 1);
  }
}

TEST_F(UpdaterLogicTest, FormShowWithoutAListSaysSoAndStartsNothing) {
  site.Server().AnswerNotFound("/updates.lst");
  PlayerFolder player(site);
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(logic.FormCreate());
  view.Clear();
  logic.FormShow();
  logic.WaitForPass();
  EXPECT_FALSE(logic.ListFetched());
  EXPECT_FALSE(player.Exists("updates.lst"));
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{"ERROR: LST file not found"});
  EXPECT_FALSE(view.Has("play:show"));
  EXPECT_FALSE(view.Has("play:hide"));

  // The check button then only clears the line.
  view.Clear();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_EQ(view.Events(), std::vector<std::string>{"status:"});
  logic.FormClose();
}

// An empty UpdatesUrl fetches nothing at all, and neither does one without its scheme: the
// list is not asked for under a made-up name ("updates.lst" as a host) from whoever answers for
// it, here a proxy that would serve the site's own list.
TEST_F(UpdaterLogicTest, AnUpdatesUrlThatIsNoHttpAddressFetchesNothing) {
  ScopedEnvironmentVariable proxy("http_proxy", site.Url());
  ScopedEnvironmentVariable noProxy("no_proxy", std::nullopt);
  ScopedEnvironmentVariable noProxyToo("NO_PROXY", std::nullopt);
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(site.Server().Port());
  for (const std::string& updatesUrl : {std::string(), hostAndPort + "/"}) {
    SCOPED_TRACE(updatesUrl);
    site.Server().ClearRequests();
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + updatesUrl + "\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    EXPECT_FALSE(logic.ListFetched());
    EXPECT_EQ(view.Statuses(), std::vector<std::string>{"ERROR: LST file not found"});
    logic.ImgBtn2Click();
    logic.WaitForPass();
    logic.FormClose();
    EXPECT_EQ(site.Server().Requests().size(), 0u);
    EXPECT_FALSE(player.Exists("updates.lst"));
    EXPECT_FALSE(player.Exists("game.exe"));
  }
}

// What a server may send in place of the list. None of it may end in a pass that reports
// success with nothing checked: the line says what went wrong, no self check and no pass run,
// nothing is kept that could be taken for a list, and the check button only clears the line.
TEST_F(UpdaterLogicTest, FormShowRefusesWhatIsNoList) {
  const std::string list = ReadFileOrEmpty(site.ListPath());
  auto withCount = [&](const std::string& count) {
    std::string text = list;
    size_t at = text.find("fcount=");
    text.replace(at, text.find('\r', at) - at, "fcount=" + count);
    return text;
  };
  const std::string notFound = "ERROR: LST file not found";
  const std::string unusable = "ERROR: LST file is unusable";
  struct Case {
    const char* name;
    std::function<void(HttpTestServer&)> arrange;
    std::string status;
  };
  const Case cases[] = {
      {"a web page",
       [](HttpTestServer& s) {
         s.AnswerBody("/updates.lst",
                      "<!DOCTYPE html>\n<html><body><h1>Welcome to nginx!</h1></body></html>\n");
       },
       unusable},
      {"negative fcount", [&](HttpTestServer& s) { s.AnswerBody("/updates.lst", withCount("-1")); },
       unusable},
      {"fcount beyond 2^31",
       [&](HttpTestServer& s) { s.AnswerBody("/updates.lst", withCount("4294967296")); }, unusable},
      {"blank lines", [](HttpTestServer& s) { s.AnswerBlankLines("/updates.lst", 1 << 20, false); },
       unusable},
      {"over the cap, its length announced",
       [](HttpTestServer& s) { s.AnswerBlankLines("/updates.lst", kMaxListBytes + 2, true); },
       notFound},
      {"over the cap, its length not announced",
       [](HttpTestServer& s) { s.AnswerBlankLines("/updates.lst", kMaxListBytes + 2, false); },
       notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Server().ClearAnswers();
    site.Server().ClearRequests();
    c.arrange(site.Server());
    PlayerFolder player(site);
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    view.Clear();
    logic.FormShow();
    logic.WaitForPass();
    EXPECT_FALSE(logic.ListFetched());
    EXPECT_FALSE(player.Exists("updates.lst"));
    EXPECT_EQ(view.Statuses(), std::vector<std::string>{c.status});
    EXPECT_FALSE(view.Has("play:show"));
    EXPECT_FALSE(view.Has("play:hide"));
    EXPECT_EQ(logic.FailedEntries(), 0);
    EXPECT_TRUE(logic.State().workList.empty());

    view.Clear();
    logic.ImgBtn2Click();
    logic.WaitForPass();
    EXPECT_EQ(view.Events(), std::vector<std::string>{"status:"});
    EXPECT_EQ(site.Server().Requests().size(), 1u);  // the list alone
    EXPECT_FALSE(player.Exists("game.exe"));
    logic.FormClose();
  }
}

// The list from an earlier run can be no list as well; the check button then says so.
TEST_F(UpdaterLogicTest, CheckButtonOverAnUnusableListSaysSo) {
  site.Server().AnswerNotFound("/updates.lst");
  PlayerFolder player(site);
  player.Write("updates.lst", "<html><body>Moved</body></html>\n");
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  view.Clear();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_EQ(view.Statuses(), (std::vector<std::string>{"", "ERROR: LST file is unusable"}));
  EXPECT_FALSE(view.Has("play:hide"));
  EXPECT_FALSE(player.Exists("game.exe"));
  logic.FormClose();
}

TEST_F(UpdaterLogicTest, ListLeftFromAnEarlierRunIsStillUsed) {
  site.Server().AnswerNotFound("/updates.lst");
  PlayerFolder player(site);
  player.Write("updates.lst", ReadFileOrEmpty(site.ListPath()));
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  // The empty start-up pass ends by clearing the line, as the window always did.
  EXPECT_EQ(view.Statuses(), (std::vector<std::string>{"ERROR: LST file not found", ""}));
  EXPECT_TRUE(view.Has("play:show"));
  view.Clear();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(logic.FailedEntries(), 0);
  logic.FormClose();
  EXPECT_FALSE(player.Exists("updates.lst"));
}

// A hosts file that cannot be patched (no rights, no file, a server that is no address) is
// reported, and the full check repairs the client all the same; its closing text counts the
// hosts file among what could not be brought up to date.
TEST_F(UpdaterLogicTest, ModifyHostDecidesWhetherTheHostsFileIsPatched) {
  struct Case {
    const char* modHost;
    const char* server;
    bool hostsFilePresent;
    bool patched;
    bool hostsFails;
  };
  const Case cases[] = {
      {"0", "10.20.30.40", true, false, false},          {"1", "10.20.30.40", true, true, false},
      {"yes", "10.20.30.40", true, true, false},         {"1", "10.20.30.40", false, false, true},
      {"1", "login.example.invalid", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.modHost) + " " + c.server +
                 (c.hostsFilePresent ? " with hosts" : " no hosts"));
    site.Publish(c.server, c.modHost);
    PlayerFolder player(site);
    const std::string hosts = JoinPath(player.Env().hostsFolder, "hosts");
    const std::string before = "127.0.0.1 localhost\n";
    if (c.hostsFilePresent) {
      fs::create_directories(player.Env().hostsFolder);
      std::FILE* f = std::fopen(hosts.c_str(), "wb");
      std::fputs(before.c_str(), f);
      std::fclose(f);
    }
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    // The start of the program leaves the hosts file alone: only the check button rewrites it.
    if (c.hostsFilePresent) {
      EXPECT_EQ(ReadFileOrEmpty(hosts), before);
    }
    view.Clear();
    logic.ImgBtn2Click();
    logic.WaitForPass();
    std::string after = ReadFileOrEmpty(hosts);
    if (c.hostsFilePresent) {
      EXPECT_EQ(after != before, c.patched);
      if (c.patched) {
        EXPECT_NE(after.find("10.20.30.40"), std::string::npos);
      }
    }
    EXPECT_TRUE(view.Has("play:hide"));
    EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
    EXPECT_EQ(logic.FailedEntries(), 0);
    if (c.hostsFails) {
      ASSERT_EQ(view.Messages().size(), 1u);
      EXPECT_EQ(view.Messages()[0].back(), '.');
      EXPECT_EQ(logic.HandlerErrors(), 1);
      EXPECT_EQ(view.Statuses().back(), PassFailedText(1));
      // The message comes before the pass starts.
      const std::vector<std::string> events = view.Events();
      EXPECT_LT(std::find(events.begin(), events.end(), "message:" + view.Messages()[0]),
                std::find(events.begin(), events.end(), "play:hide"));
    } else {
      EXPECT_TRUE(view.Messages().empty());
      EXPECT_EQ(logic.HandlerErrors(), 0);
      EXPECT_EQ(view.Statuses().back(), kPassSucceededText);
    }
    // The next check counts only what it meets itself.
    view.Clear();
    IniFile(player.File("updates.lst").string()).WriteString("misc", "ModifyHost", "0");
    logic.ImgBtn2Click();
    logic.WaitForPass();
    EXPECT_EQ(view.Statuses().back(), kPassSucceededText);
    logic.FormClose();
  }
}

// A LinkName that cannot be removed from a read-only updater.ini, or a shortcut that cannot be
// written, is said once at each start; the start goes on, news page and all, and is no error.
TEST_F(UpdaterLogicTest, AShortcutProblemIsSaidOnceAndTheStartGoesOn) {
  struct Case {
    const char* what;
    bool readOnlyConfig;
    bool shortcutBlocked;
    std::vector<std::string> messageParts;
    bool keyRemains;
  };
  const Case cases[] = {
      {"read-only updater.ini", true, false, {"Unable to write to ", "updater.ini."}, true},
      {"shortcut blocked", false, true, {"could not be written"}, false},
      {"both", true, true, {"could not be written", "; Unable to write to "}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nNewsUrl=http://127.0.0.1:1/news\r\nUpdatesUrl=" + site.Url() +
                       "\r\nLinkName=Korvhal\r\n");
    if (c.shortcutBlocked)
      fs::create_directories(fs::path(player.Env().desktopFolder) / kShortcutName);
    if (c.readOnlyConfig)
      fs::permissions(player.File("updater.ini"),
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      RecordingView view;
      UpdaterLogic logic(view, player.Env());
      ASSERT_TRUE(logic.FormCreate());
      const std::vector<std::string> events = view.Events();
      if (start == 1 || c.keyRemains) {
        ASSERT_EQ(view.Messages().size(), 1u);
        for (const std::string& part : c.messageParts)
          EXPECT_NE(view.Messages()[0].find(part), std::string::npos) << view.Messages()[0];
      } else {
        EXPECT_TRUE(view.Messages().empty());
      }
      EXPECT_EQ(events.back(), "news-page:http://127.0.0.1:1/news");
      logic.FormShow();
      logic.WaitForPass();
      EXPECT_TRUE(view.Has("play:show"));
      EXPECT_EQ(logic.HandlerErrors(), 0);
      logic.FormClose();
    }
    EXPECT_EQ(IniFile(player.File("updater.ini").string()).KeyExists("main", "LinkName"),
              c.keyRemains);
    if (!c.shortcutBlocked) {
      EXPECT_TRUE(fs::is_regular_file(fs::path(player.Env().desktopFolder) / kShortcutName));
    }
    fs::permissions(player.File("updater.ini"), fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(UpdaterLogicTest, CloseButtonsCloseTheWindowAndClosingCleansUp) {
  for (int button = 3; button <= 4; ++button) {
    SCOPED_TRACE(button);
    PlayerFolder player(site);
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    view.OnClose([&] { logic.FormClose(); });
    ASSERT_TRUE(CreateShowAndWait(logic));
    ASSERT_TRUE(player.Exists("updates.lst"));
    if (button == 3)
      logic.ImgBtn3Click();
    else
      logic.ImgBtn4Click();
    EXPECT_TRUE(view.Has("close"));
    EXPECT_FALSE(player.Exists("updates.lst"));
    EXPECT_TRUE(logic.State().urlList.empty());
    EXPECT_TRUE(logic.State().workList.empty());
  }
}

class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(fs::current_path()) {}
  ~CurrentFolderGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(UpdaterLogicTest, PlayButton) {
  CurrentFolderGuard guard;  // starting a program changes the current folder
  {
    SCOPED_TRACE("no updater.ini");
    PlayerFolder player(site);
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    player.RemoveConfig();
    logic.ImgBtn1Click();
    EXPECT_EQ(view.Messages(), std::vector<std::string>{"ERROR: Updater.ini Not Found !"});
    EXPECT_TRUE(view.Has("close"));
  }
  {
    SCOPED_TRACE("game folder missing");
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() +
                       "\r\n[edit]\r\nEXEPath=nowhere\\game.sh\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    logic.ImgBtn1Click();
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].back(), '.');
    EXPECT_FALSE(view.Has("close"));
    EXPECT_EQ(logic.HandlerErrors(), 1);
  }
  {
    SCOPED_TRACE("game present");
    PlayerFolder player(site);
    player.Write(std::string("bin/") + kGameName, kGameText);
    fs::permissions(player.File(std::string("bin/") + kGameName), fs::perms::owner_all);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\n[edit]\r\nEXEPath=bin\\" +
                       kGameName + "\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    logic.ImgBtn1Click();
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_TRUE(view.Has("close"));
  }
}

}  // namespace
