#include "common/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the line wrote, read back from the file it wrote to.
std::string Written(std::FILE* file) {
  std::string bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  return bytes;
}

struct Case {
  const char* label;
  std::vector<std::string> shown;  // drawn one after another, then cleared
  std::string written;
};

TEST(ProgressLine, EachDrawingCoversTheOneBeforeAndTheClearBlanksTheLast) {
  const Case cases[] = {
      {"nothing drawn, nothing cleared", {}, ""},
      {"one drawing", {"file 5%"}, "\rfile 5%\r       \r"},
      {"longer drawings need no blanks", {"ab", "abcd"}, "\rab\rabcd\r    \r"},
      {"a shorter drawing blanks the rest", {"abcdef", "ab"}, "\rabcdef\rab    \r  \r"},
      // "Закачка" is seven letters in fourteen bytes.
      {"width in letters, not bytes", {"Закачка", "ab"}, "\rЗакачка\rab     \r  \r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ProgressLine line(file);
    for (const std::string& text : c.shown) line.Show(text);
    EXPECT_EQ(line.Shown(), !c.shown.empty());
    line.Clear();
    EXPECT_FALSE(line.Shown());
    line.Clear();  // a second clear has nothing left to blank
    EXPECT_EQ(Written(file), c.written);
    std::fclose(file);
  }
}

}  // namespace
