#include "builder/build_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(BuildSettings, DefaultsWithoutASettingsFile) {
  TempDir tmp;
  EXPECT_EQ(ReadUpdaterName(tmp.str()), "Ostrivane.exe");
  RunSettings s = ReadRunSettings(tmp.str());
  EXPECT_EQ(s.server, "127.0.0.1");
  EXPECT_EQ(s.modHost, "0");
}

TEST(BuildSettings, ReadsTheMainSection) {
  TempDir tmp;
  tmp.Write("settings.ini",
            "[other]\r\nCustomName=Wrong.exe\r\n[MAIN]\r\ncustomname = Game Updater.exe \r\n"
            "SERVER=203.0.113.9\r\nModHost=yes\r\n");
  EXPECT_EQ(ReadUpdaterName(tmp.str()), "Game Updater.exe");
  RunSettings s = ReadRunSettings(tmp.str());
  EXPECT_EQ(s.server, "203.0.113.9");
  EXPECT_EQ(s.modHost, "yes");
}

TEST(BuildSettings, PresentButEmptyGivesEmptyText) {
  TempDir tmp;
  tmp.Write("settings.ini", "[main]\r\nCustomName=\r\nServer=\r\nModHost=\r\n");
  EXPECT_EQ(ReadUpdaterName(tmp.str()), "");
  RunSettings s = ReadRunSettings(tmp.str());
  EXPECT_EQ(s.server, "");
  EXPECT_EQ(s.modHost, "");
}

}  // namespace
