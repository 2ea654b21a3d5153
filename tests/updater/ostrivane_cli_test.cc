// ostrivane-cli as the player's scripts run it: a real process in the client folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/updater/support/update_site.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliRun RunCli(const PlayerFolder& player, const std::string& args) {
  const char* binaryDir = std::getenv("OST_BINARY_DIR");
  EXPECT_NE(binaryDir, nullptr);
  std::string program = std::string(binaryDir ? binaryDir : ".") + "/updater/cli/ostrivane-cli";
  fs::path out = player.Path().parent_path() / (player.Path().filename().string() + ".out");
  fs::path err = player.Path().parent_path() / (player.Path().filename().string() + ".err");
  std::string command = "cd " + Quote(player.Str()) + " && " + Quote(program) + " " + args + " >" +
                        Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  int status = std::system(command.c_str());
  CliRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFileOrEmpty(out);
  run.err = ReadFileOrEmpty(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

class OstrivaneCliTest : public ::testing::Test {
 protected:
  UpdateSite site;
  void SetUp() override {
    site.WriteClean("game.exe", TestBytes(20000, 1));
    site.WriteClean("data/a.txt", "a\n");
    site.Publish();
  }
};

TEST_F(OstrivaneCliTest, ExitsZeroWhenEverythingIsUpToDate) {
  PlayerFolder player(site);
  CliRun first = RunCli(player, "--full-check");
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(player.Read("data/a.txt"), "a\n");
  std::string expected;
  for (const std::string& value : site.ListValues()) {
    std::string path = value.substr(0, value.find('|'));
    expected += " Закачка..  " + path.substr(path.find_last_of('\\') + 1) + " ...\n";
  }
  expected += "   Обновление прошло успешно!  \n";
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(first.err, "");  // no progress line when stderr is no terminal

  site.Server().ClearRequests();
  CliRun second = RunCli(player, "--full-check");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "   Обновление прошло успешно!  \n");
  EXPECT_FALSE(player.Exists("updates.lst"));
}

TEST_F(OstrivaneCliTest, ExitsOneWhenAFileCannotBeUpdated) {
  site.Server().AnswerNotFound("/data/a.txt.zip");
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--full-check");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("   Не удалось обновить файлов: 1  \n"), std::string::npos) << run.out;
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
}

TEST_F(OstrivaneCliTest, WithoutFullCheckOnlyTheStartupEntriesAreHandled) {
  site.MarkForStartup("data\\a.txt");
  PlayerFolder player(site);
  CliRun run = RunCli(player, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, " Закачка..  a.txt ...\n");
  EXPECT_TRUE(player.Exists("data/a.txt"));
  EXPECT_FALSE(player.Exists("game.exe"));
}

TEST_F(OstrivaneCliTest, ExitsTwoWithoutConfigurationOrList) {
  {
    PlayerFolder player(site);
    player.RemoveConfig();
    CliRun run = RunCli(player, "--full-check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Ошибка: Не найден updater.ini!\n");
  }
  {
    site.Server().AnswerServerError("/updates.lst");
    PlayerFolder player(site);
    CliRun run = RunCli(player, "--full-check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "ERROR: LST file not found\n");
    EXPECT_FALSE(player.Exists("game.exe"));
  }
}

TEST_F(OstrivaneCliTest, RefusesUnknownArguments) {
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--bogus");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(player.Exists("game.exe"));
  EXPECT_NE(run.err.find("usage:"), std::string::npos);
}

}  // namespace
