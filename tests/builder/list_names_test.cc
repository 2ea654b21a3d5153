#include "builder/list_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  std::string name;
  bool carried;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, RefusedExactlyWhenTheListCannotCarryThem) {
  EXPECT_EQ(NameRefusal(GetParam().name).empty(), GetParam().carried) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    testing::Values(NameCase{"plain.txt", true}, NameCase{"a b.txt", true},
                    NameCase{".hidden", true}, NameCase{"caf\xC3\xA9.ini", true},
                    NameCase{"x=y;[z].txt", true}, NameCase{"a|b", false}, NameCase{"|", false},
                    NameCase{"a\rb", false}, NameCase{"a\nb", false}, NameCase{"Icon\r", false},
                    NameCase{" lead", false}, NameCase{"trail ", false}, NameCase{"\ttab", false},
                    NameCase{"tab\t", false}, NameCase{"a\\b", false}));

TEST(PrintablePath, ShowsControlCharactersAsEscapes) {
  EXPECT_EQ(PrintablePath("/c/a b|\xC3\xA9"), "/c/a b|\xC3\xA9");
  EXPECT_EQ(PrintablePath("x\ry\nz\t\x01\x7F"), "x\\ry\\nz\\t\\x01\\x7F");
}

}  // namespace
