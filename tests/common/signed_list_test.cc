#include "common/signed_list.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(SignedSections, TheReleaseIsReadFromItsSection) {
  const struct {
    const char* section;
    bool readable;
    uint64_t serial;
    int64_t expires;  // -1: none
  } cases[] = {
      {"[release]\r\nSerial=42\r\n", true, 42, -1},
      {"[RELEASE]\r\nserial = 1700000000\r\nExpires=2023-11-24T22:13:20Z\r\n", true, 1700000000,
       1700864000},
      // The first line of a key and the first section of a name count, as for any INI reading.
      {"[release]\r\nSerial=7\r\nSerial=9\r\n[release]\r\nSerial=11\r\n", true, 7, -1},
      {"[release]\r\n; Serial=3\r\nSerial=\"5\"\r\n", true, 5, -1},
      {"", false, 0, -1},
      {"[release]\r\nSerial=\r\n", false, 0, -1},
      {"[release]\r\nSerial=-4\r\n", false, 0, -1},
      {"[release]\r\nSerial=0x10\r\n", false, 0, -1},
      {"[release]\r\nSerial=12345678901234567890\r\n", false, 0, -1},
      {"[release]\r\nSerial=5\r\nExpires=\r\n", false, 0, -1},
      {"[release]\r\nSerial=5\r\nExpires=tomorrow\r\n", false, 0, -1},
      {"[other]\r\nSerial=5\r\n", false, 0, -1},
      // A line of a key without "=" reads as missing and hides the key's later lines.
      {"[release]\r\nSerial=5\r\nExpires\r\nExpires=tomorrow\r\n", true, 5, -1},
      {"[release]\r\nSerial\r\nSerial=5\r\n", false, 0, -1},
      {"[release]\rSerial=6\rExpires=2023-11-24T22:13:20Z", true, 6, 1700864000},
  };
  for (const auto& c : cases) {
    std::optional<ListRelease> release =
        ReadSignedSections(std::string("[files]\r\nfcount=0\r\n") + c.section).release;
    ASSERT_EQ(release.has_value(), c.readable) << c.section;
    if (!release) continue;
    EXPECT_EQ(release->serial, c.serial) << c.section;
    EXPECT_EQ(release->expires.value_or(-1), c.expires) << c.section;
  }
}

TEST(SignedSections, EachFileValueGetsTheHashOfItsKey) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), i(64, '1');
  const std::string text =
      "\xEF\xBB\xBF[self]\r\nIAM=Ostrivane.exe|1|2\r\n[files]\r\nfcount=4\r\n"
      "F1=a.txt|1|2|n\r\nf2 = b.txt|3|4|c \r\nF3=c.txt|5|6|n\r\n"
      "F1=shadowed.txt|7|8|n\r\nF4=nohash.txt|9|9|n\r\n"
      "[files]\r\nF5=later.txt|1|1|n\r\n"
      "[SHA256]\r\nIAM=" +
      i + "\r\nF1=" + a + "\r\nF2=" + b + "\r\nF3=not a hash\r\nF5=" + c + "\r\nF1=" + c + "\r\n";
  SignedSections sections = ReadSignedSections(text);
  ASSERT_TRUE(sections.iamHash.has_value());
  EXPECT_EQ(Sha256Hex(*sections.iamHash), std::string(64, '1'));
  ASSERT_EQ(sections.fileHashes.size(), 2u);
  EXPECT_EQ(sections.fileHashes[0].first, "a.txt|1|2|n");
  EXPECT_EQ(Sha256Hex(sections.fileHashes[0].second), a);
  EXPECT_EQ(sections.fileHashes[1].first, "b.txt|3|4|c");
  EXPECT_EQ(Sha256Hex(sections.fileHashes[1].second), b);
  EXPECT_FALSE(sections.release.has_value());
  EXPECT_FALSE(ReadSignedSections("[files]\r\nF1=a|1|2|n\r\n").iamHash.has_value());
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
