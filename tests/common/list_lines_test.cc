#include "common/list_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/crc32.h"

namespace {

// The value of a line, as the list reader hands it on: what follows the first "=".
std::string ValueOf(const std::string& line) { return line.substr(line.find('=') + 1); }

TEST(ListLinesFormat, LinesAreWrittenAsTheUpdaterReadsThem) {
  EXPECT_EQ(FormatIamLine("Ostrivane.exe", 3735928559u, 1234), "IAM=Ostrivane.exe|3735928559|1234");
  EXPECT_EQ(FormatIamLine("u.exe", 0, 0), "IAM=u.exe|0|0");
  EXPECT_EQ(FormatFileLine(1, "system\\game.exe", 4294967295u, 77),
            "F1=system\\game.exe|4294967295|77|n");
  EXPECT_EQ(FormatFileLine(12345, "a.txt", 1, -1), "F12345=a.txt|1|-1|n");
}

// Whatever the builder writes within the format's range, the updater reads back as written.
TEST(ListLinesRoundTrip, WhatIsWrittenIsReadBack) {
  const struct {
    const char* path;  // a file line's path; its last segment serves as the updater's name
    uint32_t crc;
    uint32_t size;
  } cases[] = {
      {"game.exe", 0, 0},
      {"data\\maps\\m.map", 1, 1},
      {"system\\game.exe", 4294967295u, 4294967295u},
      {"a b\\my file #1?.txt", 3735928559u, 2147483648u},
      {"\xD0\x9C\xD0\xB8\xD1\x80\\\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.bin", 42, 77},
      {"..hidden\\...x", 7, 2147483647u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ListEntry file = ParseFileLine(ValueOf(FormatFileLine(3, c.path, c.crc, c.size)));
    EXPECT_EQ(file.relativePath, c.path);
    EXPECT_EQ(file.checksum, c.crc);
    EXPECT_EQ(file.checksumText, Crc32Text(c.crc));
    EXPECT_EQ(file.archiveSize, c.size);

    const std::string path = c.path;
    const std::string name = path.substr(path.rfind('\\') + 1);
    const UpdaterEntry self = ParseIamLine(ValueOf(FormatIamLine(name, c.crc, c.size)));
    EXPECT_EQ(self.name, name);
    EXPECT_EQ(self.checksum, c.crc);
    EXPECT_EQ(self.checksumText, Crc32Text(c.crc));
    EXPECT_EQ(self.archiveSize, c.size);
    EXPECT_EQ(IamLineName(ValueOf(FormatIamLine(name, c.crc, c.size))), name);
  }
}

TEST(ListLinesNumbers, OnlyDigitsUpToThirtyTwoBits) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0", true, 0},           {"1234", true, 1234},
      {"007", true, 7},         {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"99999999999999999999", false, 0},
      {"-1", false, 0},         {"+5", false, 0},
      {"", false, 0},           {" 5", false, 0},
      {"5x", false, 0},         {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 12345;
    EXPECT_EQ(ParseListNumber(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// The updater once read the updater's archive size as an INI integer (hex, a sign, 32 bits with
// a sign) and every other number as plain digits. Both lines now take plain digits alone, in
// every number field.
TEST(ListLinesNumbers, BothLinesTakeTheSameNumbers) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"16", true},
      {"2147483648", true},  // beyond a signed 32-bit number, within the format
      {"4294967295", true},
      {"0x10", false},
      {"$10", false},
      {"+5", false},
      {"-0", false},
      {"-5", false},
      {"4294967296", false},
      {"9223372036854775808", false},  // beyond a signed 64-bit number
      {"99999999999999999999", false},
      {"1 6", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string n = c.text;
    const auto accepts = [](auto parse) {
      try {
        parse();
        return true;
      } catch (const ListLineError&) {
        return false;
      }
    };
    EXPECT_EQ(accepts([&] { ParseFileLine("a.bin|1|" + n + "|n"); }), c.accepted) << "file size";
    EXPECT_EQ(accepts([&] { ParseFileLine("a.bin|" + n + "|1|n"); }), c.accepted) << "file crc";
    EXPECT_EQ(accepts([&] { ParseIamLine("u.exe|1|" + n); }), c.accepted) << "updater size";
    EXPECT_EQ(accepts([&] { ParseIamLine("u.exe|" + n + "|1"); }), c.accepted) << "updater crc";
  }
}

TEST(ListLinesParse, FileLinesThatCannotBeHandledSafelyAreRefused) {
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
  for (const char* value : rejected) EXPECT_THROW(ParseFileLine(value), ListLineError) << value;
  // What the builder writes for a file whose archive went missing is refused by the updater.
  EXPECT_THROW(ParseFileLine(ValueOf(FormatFileLine(1, "a.txt", 1, -1))), ListLineError);
}

TEST(ListLinesParse, FileLinesWithTheLargestSizeAndOddButHarmlessNamesAreTaken) {
  for (const char* value : {"x.bin|0|4294967295|n", "my file #1?.txt|0|0|c", "..hidden\\...x|0|0|n",
                            "\xD0\x9C\xD0\xB8\xD1\x80.bin|0|0|n", "x.bin|0|0|any flag"}) {
    EXPECT_NO_THROW(ParseFileLine(value)) << value;
  }
}

// The updater's own line says what is wrong, field by field.
TEST(ListLinesParse, IamLinesThatCannotBeUsedSayWhy) {
  const struct {
    const char* value;
    const char* why;
  } cases[] = {
      {"Ostrivane.exe|12345", "is damaged"},
      {"a|Ostrivane.exe|1|2", "is damaged"},
      {"", "is damaged"},
      {"../Ostrivane.exe|1|2", "not a plain file name"},
      {"bin\\Ostrivane.exe|1|2", "not a plain file name"},
      {"Ostrivane.exe|1|-5", "archive size \"-5\""},
      {"Ostrivane.exe|1|0x20", "archive size \"0x20\""},
      {"Ostrivane.exe|x|5", "checksum \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      ParseIamLine(c.value);
      ADD_FAILURE() << "taken";
    } catch (const ListLineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

// The name is taken from a damaged line too, so the updater keeps protecting it.
TEST(ListLinesParse, TheUpdatersNameIsTheFirstField) {
  EXPECT_EQ(IamLineName("Ostrivane.exe|1|2"), "Ostrivane.exe");
  EXPECT_EQ(IamLineName("Ostrivane.exe|1"), "Ostrivane.exe");
  EXPECT_EQ(IamLineName("Ostrivane.exe"), "Ostrivane.exe");
  EXPECT_EQ(IamLineName(""), "");
}

}  // namespace
