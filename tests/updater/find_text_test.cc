#include <gtest/gtest.h>

#include <random>
#include <string>

#include "updater/hosts_file.h"

namespace {

struct FindCase {
  const char* what;
  int32_t start;
  std::string text;
  std::string pattern;
  int32_t expected;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class FindTextTable : public testing::TestWithParam<FindCase> {};

TEST_P(FindTextTable, GivesTheLeftmostPositionAtOrAfterStart) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTable,
    testing::Values(FindCase{"at the very start", 1, "127.0.0.1 host", "127", 1},
                    FindCase{"the whole text", 1, "login", "login", 1},
                    FindCase{"longer than the text", 1, "log", "login", 0},
                    FindCase{"twice gives the first", 1, "ab#ab#", "ab", 1},
                    FindCase{"start past the first gives the second", 2, "ab#ab#", "ab", 4},
                    FindCase{"start exactly on the second", 4, "ab#ab#", "ab", 4},
                    FindCase{"empty text", 1, "", "a", 0},
                    FindCase{"absent", 1, "127.0.0.1 localhost", "#", 0},
                    FindCase{"at the very end", 1, "10.0.0.1 x#", "#", 11},
                    FindCase{"needs the one-step move after a partial match", 1, "aaab", "aab", 2},
                    FindCase{"repeated bytes in the pattern", 1, "abcabdabcabc", "abcabc", 7},
                    FindCase{"inside a longer word", 1, "xlogin.example.invalidy",
                             "login.example.invalid", 2},
                    FindCase{"letter case matters", 1, "LOGIN", "login", 0},
                    FindCase{"bytes above 127", 1, "\x01\xff\x80\xff\x80", "\xff\x80", 2},
                    FindCase{"start beyond the text", 10, "abc", "c", 0},
                    FindCase{"rest of the text shorter than the pattern", 3, "abcd", "cde", 0},
                    FindCase{"empty pattern finds nothing", 1, "abc", "", 0}));

// The shift table only decides how fast the search moves; on any text it must agree with a plain
// search. Small alphabets make partial matches, and so the shifts, frequent.
TEST(FindText, AgreesWithAPlainSearchOnManyTexts) {
  std::mt19937 random(20240601);
  const std::string alphabet = "ab#.";
  auto make = [&](size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text = make(random() % 24);
    std::string pattern = make(1 + random() % 5);
    int32_t start = 1 + static_cast<int32_t>(random() % (text.size() + 2));
    size_t found = text.find(pattern, static_cast<size_t>(start - 1));
    int32_t expected = found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
    ASSERT_EQ(FindText(start, text, pattern), expected)
        << "text \"" << text << "\" pattern \"" << pattern << "\" start " << start;
  }
}

}  // namespace
