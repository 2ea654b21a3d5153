#include "builder/list_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintablePath, ShowsControlCharactersAsEscapes) {
  EXPECT_EQ(PrintablePath("/c/a b|\xC3\xA9"), "/c/a b|\xC3\xA9");
  EXPECT_EQ(PrintablePath("x\ry\nz\t\x01\x7F"), "x\\ry\\nz\\t\\x01\\x7F");
}

}  // namespace
