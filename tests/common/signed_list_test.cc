#include "common/signed_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(UtcTime, WritesAndReadsTheOneForm) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtcTime(c.seconds), c.text);
    int64_t back = -1;
    EXPECT_TRUE(ParseUtcTime(c.text, back)) << c.text;
    EXPECT_EQ(back, c.seconds) << c.text;
  }
  for (const char* bad : {"", "2023-11-14", "2023-11-14T22:13:20", "2023-11-14 22:13:20Z",
                          "2023-02-29T00:00:00Z", "2023-13-01T00:00:00Z", "2023-11-14T24:00:00Z",
                          "2023-11-14T22:60:00Z", "2023-11-14T22:13:20z", "+023-11-14T22:13:20Z",
                          "2023-11-14T22:13:2aZ", "2023-11-14T22:13:20Z "}) {
    int64_t untouched = 7;
    EXPECT_FALSE(ParseUtcTime(bad, untouched)) << bad;
    EXPECT_EQ(untouched, 7) << bad;
  }
}

TEST(ListRelease, IsReadFromTheReleaseSection) {
  TempDir dir;
  const struct {
    const char* section;
    bool readable;
    uint64_t serial;
    int64_t expires;  // -1: none
  } cases[] = {
      {"[release]\r\nSerial=42\r\n", true, 42, -1},
      {"[RELEASE]\r\nserial = 1700000000\r\nExpires=2023-11-24T22:13:20Z\r\n", true, 1700000000,
       1700864000},
      {"", false, 0, -1},
      {"[release]\r\nSerial=\r\n", false, 0, -1},
      {"[release]\r\nSerial=-4\r\n", false, 0, -1},
      {"[release]\r\nSerial=0x10\r\n", false, 0, -1},
      {"[release]\r\nSerial=12345678901234567890\r\n", false, 0, -1},
      {"[release]\r\nSerial=5\r\nExpires=\r\n", false, 0, -1},
      {"[release]\r\nSerial=5\r\nExpires=tomorrow\r\n", false, 0, -1},
  };
  for (const auto& c : cases) {
    auto path = dir.Write("updates.lst", std::string("[files]\r\nfcount=0\r\n") + c.section);
    std::optional<ListRelease> release = ReadListRelease(IniFile(path.string()));
    ASSERT_EQ(release.has_value(), c.readable) << c.section;
    if (!release) continue;
    EXPECT_EQ(release->serial, c.serial) << c.section;
    EXPECT_EQ(release->expires.value_or(-1), c.expires) << c.section;
  }
}

TEST(SignedListLines, NumberTheHashesLikeTheFileLines) {
  ListRelease release{7, 1700864000};
  EXPECT_EQ(SignedListLines("aa", {"bb", "cc"}, release),
            (std::vector<std::string>{"[sha256]", "IAM=aa", "F1=bb", "F2=cc", "[release]",
                                      "Serial=7", "Expires=2023-11-24T22:13:20Z"}));
  EXPECT_EQ(SignedListLines("aa", {}, ListRelease{8, std::nullopt}),
            (std::vector<std::string>{"[sha256]", "IAM=aa", "[release]", "Serial=8"}));
  EXPECT_EQ(ListTrustedComment(1700000000, ListRelease{9, std::nullopt}),
            "timestamp:1700000000\tfile:updates.lst\thashed\tserial:9\texpires:never");
}

}  // namespace
