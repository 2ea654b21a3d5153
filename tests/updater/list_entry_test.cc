#include "updater/list_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ParseDecimalU32Test, AcceptsOnlyDigitsInRange) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"1234", true, 1234},
      {"007", true, 7},         {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"99999999999999999999", false, 0},
      {"-1", false, 0},         {"+5", false, 0},
      {"", false, 0},           {" 5", false, 0},
      {"5x", false, 0},         {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 12345;
    EXPECT_EQ(ParseDecimalU32(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ParseListEntryTest, TakesTheFourFieldsApart) {
  auto e = ParseListEntry("data\\sub\\x.bin|3735928559|4096|n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->relativePath, "data\\sub\\x.bin");
  EXPECT_EQ(e->checksumText, "3735928559");
  EXPECT_EQ(e->checksum, 3735928559u);
  EXPECT_EQ(e->archiveSize, 4096u);
}

TEST(ParseListEntryTest, RefusesWhatCannotBeHandledSafely) {
  const char* rejected[] = {
      "..\\x|1|2|n",           // leaves the base folder
      "../x|1|2|n",            //
      "/etc/x|1|2|n",          // absolute
      "\\x|1|2|n",             // leading separator
      "C:\\x|1|2|n",           // drive letter
      "a\\..\\b|1|2|n",        // climbs inside the path
      "a\\\\b|1|2|n",          // empty segment
      "a\\.\\b|1|2|n",         //
      "a\x01z|1|2|n",          // control character
      "a\tb|1|2|n",            //
      "x.bin|1|n",             // three fields
      "x.bin|n",               //
      "x.bin||2|n",            // empty field drops out
      "a|b.bin|1|2|n",         // five fields
      "x.bin|1|-1|n",          // the builder's size for a missing archive
      "x.bin|1|4294967296|n",  // size beyond 32 bits
      "x.bin|1|12k|n",         //
      "x.bin|-5|2|n",          // checksum not unsigned decimal
      "x.bin|abc|2|n",         //
      "",                      //
      "a:b.dat|1|2|n",         // a stream or drive on Windows
      "a\x7F"
      "b|1|2|n",            // control character
      "dir \\x.bin|1|2|n",  // blank at the end of a folder name
      "dir\\ x.bin|1|2|n",  // blank at the start of a name
  };
  for (const char* value : rejected) EXPECT_FALSE(ParseListEntry(value)) << value;
}

TEST(ParseListEntryTest, AcceptsTheLargestSizeAndOddButHarmlessNames) {
  EXPECT_TRUE(ParseListEntry("x.bin|0|4294967295|n"));
  EXPECT_TRUE(ParseListEntry("my file #1?.txt|0|0|c"));
  EXPECT_TRUE(ParseListEntry("..hidden\\...x|0|0|n"));
  EXPECT_TRUE(ParseListEntry("\xD0\x9C\xD0\xB8\xD1\x80.bin|0|0|n"));
}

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
      std::optional<ListEntry> entry = ParseListEntry(value);
      ASSERT_TRUE(entry);
      EXPECT_EQ(NamesUpdaterOwnFile(*entry, names), c.refused);
    }
  }
  // Windows drops a dot at the end, so this would be updater.ini there: the name rule refuses it
  // before the own names are looked at.
  EXPECT_FALSE(ParseListEntry("updater.ini.|1|2|n"));
}

}  // namespace
