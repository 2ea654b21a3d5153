#include "updater/list_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OwnFileCase {
  const char* path;
  bool refused;
};

// The updater runs as "ostrivane"; the list calls it "Ostrivane.exe". Whatever the flag, an
// entry that would write one of its own files at the top of the client folder is refused;
// deeper down the same names are ordinary game files.
TEST(NamesUpdaterOwnFileTest, RefusesTheUpdatersOwnFilesAtTheTopOnly) {
  const std::vector<std::string> names = {"ostrivane", "Ostrivane.exe"};
  const OwnFileCase cases[] = {
      {"Ostrivane.exe", true},
      {"OSTRIVANE.EXE", true},
      {"ostrivane", true},
      {"updater.ini", true},
      {"Updater.INI", true},
      {"updates.lst", true},
      {"Update.sh", true},
      {"update.bat", true},
      {"Ostrivane.exe.New", true},
      {"Ostrivane.exe.utmp", true},
      {"Ostrivane.exe.zip.minisig.utmp", true},
      {".updater.ini.tmp-AbC123", true},
      {"updater.ini\\x.dat", true},  // would make a folder by that name at the top
      {"Update.sh/x.dat", true},
      {"data\\updater.ini", false},
      {"data\\Ostrivane.exe", false},
      {"system\\Update.bat", false},
      {"game.exe", false},
      {"updater.ini.bak", false},
  };
  for (const OwnFileCase& c : cases) {
    for (const char* flag : {"n", "c", "x"}) {
      std::string value = std::string(c.path) + "|1|2|" + flag;
      SCOPED_TRACE(value);
      EXPECT_EQ(NamesUpdaterOwnFile(ParseFileLine(value), names), c.refused);
    }
  }
  // Windows drops a dot at the end, so this would be updater.ini there: the name rule refuses it
  // before the own names are looked at.
  EXPECT_THROW(ParseFileLine("updater.ini.|1|2|n"), ListLineError);
}

}  // namespace
