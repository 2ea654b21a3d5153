#include "common/own_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OwnCase {
  std::string name;
  bool own;
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << testing::PrintToString(c.name); }

class OwnNames : public testing::TestWithParam<OwnCase> {};

// The updater runs as "ostrivane" here and the list calls it "Ostrivane.exe".
TEST_P(OwnNames, ReservedInAnyLetterCase) {
  const std::vector<std::string> updaterNames = {"ostrivane", "Ostrivane.exe"};
  EXPECT_EQ(IsUpdaterOwnName(GetParam().name, updaterNames), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnNames,
    testing::Values(
        // The program under either of its names, in any letter case.
        OwnCase{"Ostrivane.exe", true}, OwnCase{"oSTRIVANE.EXE", true}, OwnCase{"ostrivane", true},
        OwnCase{"OSTRIVANE", true},
        // Its settings, the list and the replacement script.
        OwnCase{"updater.ini", true}, OwnCase{"UPDATER.INI", true}, OwnCase{"Updater.Ini", true},
        OwnCase{"updates.lst", true}, OwnCase{"Updates.LST", true}, OwnCase{"Update.sh", true},
        OwnCase{"update.SH", true}, OwnCase{"Update.bat", true}, OwnCase{"UPDATE.BAT", true},
        // What a keyed updater fetches with the list and the serials it remembers.
        OwnCase{"updates.lst.minisig", true}, OwnCase{"Updates.Lst.MiniSig", true},
        OwnCase{"updater.state", true}, OwnCase{"UPDATER.STATE", true},
        OwnCase{".updater.state.tmp", true}, OwnCase{".updates.lst.minisig.tmp", true},
        OwnCase{"updater.state.old", false}, OwnCase{"updates.lst.minisig2", false},
        // What the self-update fetches and stages beside the program.
        OwnCase{"Ostrivane.exe.New", true}, OwnCase{"ostrivane.exe.new", true},
        OwnCase{"Ostrivane.exe.utmp", true}, OwnCase{"ostrivane.New", true},
        OwnCase{"Ostrivane.exe.zip.minisig.utmp", true},
        // Files written in one step beside any of them.
        OwnCase{".updater.ini.tmp-AbC123", true}, OwnCase{".updates.lst.tmp-xyz987", true},
        OwnCase{".updater.ini.tmp", true}, OwnCase{".Ostrivane.exe.utmp.tmp", true},
        OwnCase{".UPDATES.LST.TMP", true}, OwnCase{".game.exe.tmp", false}, OwnCase{".tmp", false},
        OwnCase{".Update.sh.tmp-000000", true}, OwnCase{".Ostrivane.exe.New.tmp-q1w2e3", true},
        OwnCase{".OSTRIVANE.EXE.UTMP.TMP-Q1W2E3", true},
        // Windows drops trailing dots and blanks, so these open the same files there.
        OwnCase{"updater.ini.", true}, OwnCase{"Update.bat. .", true},
        OwnCase{"Ostrivane.exe...", true},
        // A stream named after ":" is the file itself there.
        OwnCase{"updater.ini::$DATA", true}, OwnCase{"UPDATER.INI:x", true},
        OwnCase{"Ostrivane.exe. :zone", true}, OwnCase{"game.exe:updater.ini", false},
        // Everything else is an ordinary game file.
        OwnCase{"game.exe", false}, OwnCase{"updater.ini.bak", false},
        OwnCase{"old_updater.ini", false}, OwnCase{"updates.lst2", false},
        OwnCase{"Update.cmd", false}, OwnCase{"Ostrivane.exe.zip", false},
        OwnCase{"Ostrivane", true}, OwnCase{"Ostrivane.ex", false}, OwnCase{"game.exe.New", false},
        OwnCase{".game.exe.tmp-AbC123", false}, OwnCase{".updater.ini", false},
        OwnCase{"updater", false}, OwnCase{".tmp-", false}, OwnCase{".hidden", false},
        OwnCase{"", false}));

TEST(OwnNames, AnEmptyProgramNameReservesNothingOfItsOwn) {
  EXPECT_FALSE(IsUpdaterOwnName(".New", {""}));
  EXPECT_FALSE(IsUpdaterOwnName("", {""}));
  EXPECT_TRUE(IsUpdaterOwnName("updater.ini", {}));
}

TEST(OwnNames, TheBuildersUpdaterNameCounts) {
  EXPECT_TRUE(IsUpdaterOwnName("launcher.BIN", {"Launcher.bin"}));
  EXPECT_TRUE(IsUpdaterOwnName("Launcher.bin.New", {"Launcher.bin"}));
  EXPECT_FALSE(IsUpdaterOwnName("Ostrivane.exe", {"Launcher.bin"}));
}

}  // namespace
