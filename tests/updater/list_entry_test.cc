#include "updater/list_entry.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const char* value : rejected) EXPECT_FALSE(ParseListEntry(value)) << value;
}

TEST(ParseListEntryTest, AcceptsTheLargestSizeAndOddButHarmlessNames) {
  EXPECT_TRUE(ParseListEntry("x.bin|0|4294967295|n"));
  EXPECT_TRUE(ParseListEntry("my file #1?.txt|0|0|c"));
  EXPECT_TRUE(ParseListEntry("..hidden\\...x|0|0|n"));
  EXPECT_TRUE(ParseListEntry("\xD0\x9C\xD0\xB8\xD1\x80.bin|0|0|n"));
}

}  // namespace
