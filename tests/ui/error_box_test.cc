#include "updater/ui/error_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/ui/message_box_answerer.h"

namespace {

struct TextCase {
  const char* message;
  const char* shown;
};

TEST(ErrorBoxText, AddsOneFullStop) {
  const TextCase cases[] = {
      {"Unable to write to /game/system/option.ini", "Unable to write to /game/system/option.ini."},
      {"Already a sentence.", "Already a sentence."},
      {"Ends with a question?", "Ends with a question?."},
      {"", "."},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(RunHandler, ShowsAnEscapingErrorInTheErrorBox) {
  MessageBoxAnswerer boxes;
  RunHandler(nullptr, [] { throw std::runtime_error("File not found"); });
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("File not found."));
  EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Ostrivane"));
  EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
}

TEST(RunHandler, CatchesWhatIsNoStandardErrorToo) {
  MessageBoxAnswerer boxes;
  RunHandler(nullptr, [] { throw 42; });
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unexpected error."));
}

TEST(RunHandler, ShowsNothingWhenTheHandlerEndsNormally) {
  MessageBoxAnswerer boxes;
  int runs = 0;
  RunHandler(nullptr, [&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
