#include "common/platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::AsciiLower;
using platform::EqualsIgnoringAsciiCase;

struct FoldCase {
  std::string text;
  std::string folded;
};

// Only A to Z fold; their neighbours, digits and every byte above 0x7F (here UTF-8 and Latin-1
// letters a locale might fold) stay as they are.
TEST(AsciiLower, FoldsTheAsciiLettersAlone) {
  const FoldCase cases[] = {
      {"Update.SH", "update.sh"},
      {"AZaz", "azaz"},
      {"@[`{", "@[`{"},
      {"0-9_", "0-9_"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"\xC9t\xC9", "\xC9t\xC9"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(AsciiLower(c.text), c.folded) << c.text;
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
}

struct EqualCase {
  const char* a;
  const char* b;
  bool equal;
};

TEST(EqualsIgnoringAsciiCase, ComparesLetterByLetter) {
  const EqualCase cases[] = {
      {"TRUE", "true", true}, {"False", "fALSE", true}, {"true", "truE ", false},
      {"tru", "true", false}, {"", "", true},           {"\xC9", "\xE9", false},
      {"[", "{", false},      {"@", "`", false},
  };
  for (const EqualCase& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

}  // namespace
