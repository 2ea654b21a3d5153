#include "common/error_text.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* message;
  const char* shown;
};

TEST(ErrorText, AddsOneFullStop) {
  const TextCase cases[] = {
      {"Unable to write to /game/system/option.ini", "Unable to write to /game/system/option.ini."},
      {"Already a sentence.", "Already a sentence."},
      {"Ends with a question?", "Ends with a question?."},
      {"Ellipsis...", "Ellipsis..."},
      {"A dot. inside", "A dot. inside."},
      {"", "."},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ErrorText(c.message), c.shown) << c.message;
}

}  // namespace
