#include "updater/ui/img_btn.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

namespace {

QPixmap Solid(QColor color, QSize size = QSize(40, 30)) {
  QPixmap pixmap(size);
  pixmap.fill(color);
  return pixmap;
}

const QColor kRest(200, 0, 0);
const QColor kUp(0, 200, 0);
const QColor kDown(0, 0, 200);

// The colour a picture shows at its top-left pixel; the three pictures differ there.
QRgb Colour(const QPixmap& pixmap) {
  return pixmap.isNull() ? 0 : pixmap.toImage().pixel(0, 0) & 0xFFFFFF;
}

std::string Name(QRgb colour) {
  if (colour == (kRest.rgb() & 0xFFFFFF)) return "rest";
  if (colour == (kUp.rgb() & 0xFFFFFF)) return "up";
  if (colour == (kDown.rgb() & 0xFFFFFF)) return "down";
  return "other";
}

// A window with one button at (50, 50), driven through the window the way the platform does, so
// the routing of presses, grabs and enter/leave reports is Qt's own.
class ImgBtnFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_.resize(200, 200);
    button_ = new TImgBtn(&window_);
    button_->setGeometry(50, 50, 40, 30);
    button_->SetPicture(Solid(kRest));
    button_->SetPic(Solid(kRest));
    button_->SetPicUp(Solid(kUp));
    button_->SetPicDown(Solid(kDown));
    button_->OnMouseEnter = [this](TWMMouse m) { Log("E", m); };
    button_->OnMouseLeave = [this](TWMMouse m) { Log("L", m); };
    button_->OnMouseDown = [this](TWMMouse m) { Log("D", m); };
    button_->OnMouseUp = [this](TWMMouse m) { Log("U", m); };
    QObject::connect(button_, &TImgBtn::clicked, [this] {
      ++clicks_;
      log_ += "C(" + Name(Colour(button_->Picture())) + ")";
    });
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    Window()->requestActivate();
    MoveTo(kBackground);
  }

  void TearDown() override {
    // Leave no button held for the next test's window.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      if (held_ & b) QTest::mouseRelease(Window(), b, {}, pointer_);
    }
  }

  QWindow* Window() { return window_.windowHandle(); }

  void Log(const char* what, const TWMMouse& m) {
    log_ += what;
    reports_.push_back(m);
  }

  void MoveTo(QPoint p) {
    pointer_ = p;
    QTest::mouseMove(Window(), p);
  }
  void Press(Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) {
    held_ |= b;
    QTest::mousePress(Window(), b, mods, pointer_);
  }
  void Release(Qt::MouseButton b) {
    held_ &= ~b;
    QTest::mouseRelease(Window(), b, {}, pointer_);
  }

  static constexpr QPoint kOnButton{60, 60};    // button-local (10, 10)
  static constexpr QPoint kBackground{10, 10};  // the window itself
  QWidget window_;
  TImgBtn* button_ = nullptr;
  QPoint pointer_;
  Qt::MouseButtons held_;
  std::string log_;
  std::vector<TWMMouse> reports_;
  int clicks_ = 0;
};

enum class Step {
  Enter,
  Leave,
  PressLeft,
  ReleaseLeft,
  PressRight,
  ReleaseRight,
  PressMiddle,
  ReleaseMiddle,
  DoubleClickLeft,
  PressBackground
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool supported;
  const char* shown;  // picture on screen afterwards
  bool hovered;
  bool pressed;
  int clicks;
  const char* log;  // events and clicks in order, with the picture shown at each click
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImgBtnTable : public ImgBtnFixture, public testing::WithParamInterface<Case> {};

TEST_P(ImgBtnTable, PictureFlagsClicksAndEvents) {
  const Case& c = GetParam();
  button_->SetSupported(c.supported);
  for (Step step : c.steps) {
    switch (step) {
      case Step::Enter:
        MoveTo(kOnButton);
        break;
      case Step::Leave:
        MoveTo(kBackground);
        break;
      case Step::PressLeft:
        Press(Qt::LeftButton);
        break;
      case Step::ReleaseLeft:
        Release(Qt::LeftButton);
        break;
      case Step::PressRight:
        Press(Qt::RightButton);
        break;
      case Step::ReleaseRight:
        Release(Qt::RightButton);
        break;
      case Step::PressMiddle:
        Press(Qt::MiddleButton);
        break;
      case Step::ReleaseMiddle:
        Release(Qt::MiddleButton);
        break;
      case Step::DoubleClickLeft:
        QTest::mouseDClick(Window(), Qt::LeftButton, {}, pointer_);
        break;
      case Step::PressBackground:
        MoveTo(kBackground);
        Press(Qt::LeftButton);
        break;
    }
  }
  EXPECT_EQ(Name(Colour(button_->Picture())), c.shown);
  // What is painted is the picture shown.
  EXPECT_EQ(Name(button_->grab().toImage().pixel(5, 5) & 0xFFFFFF), c.shown);
  EXPECT_EQ(button_->Hovered(), c.hovered);
  EXPECT_EQ(button_->Pressed(), c.pressed);
  EXPECT_EQ(clicks_, c.clicks);
  EXPECT_EQ(log_, c.log);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    States, ImgBtnTable,
    testing::Values(
        Case{"AtRest", {}, true, "rest", false, false, 0, ""},
        Case{"Hover", {S::Enter}, true, "up", true, false, 0, "E"},
        Case{"HoverThenLeave", {S::Enter, S::Leave}, true, "rest", false, false, 0, "EL"},
        Case{"Press", {S::Enter, S::PressLeft}, true, "down", true, true, 0, "ED"},
        Case{"Click",
             {S::Enter, S::PressLeft, S::ReleaseLeft},
             true,
             "up",
             true,
             false,
             1,
             "EDC(down)U"},
        Case{"DragOff", {S::Enter, S::PressLeft, S::Leave}, true, "rest", false, true, 0, "EDL"},
        Case{"DragOffAndBack",
             {S::Enter, S::PressLeft, S::Leave, S::Enter},
             true,
             "down",
             true,
             true,
             0,
             "EDLE"},
        Case{"DragOffBackAndRelease",
             {S::Enter, S::PressLeft, S::Leave, S::Enter, S::ReleaseLeft},
             true,
             "up",
             true,
             false,
             1,
             "EDLEC(down)U"},
        Case{"ReleaseOutside",
             {S::Enter, S::PressLeft, S::Leave, S::ReleaseLeft},
             true,
             "rest",
             false,
             false,
             0,
             "EDLU"},
        Case{"RightButton",
             {S::Enter, S::PressRight, S::ReleaseRight},
             true,
             "up",
             true,
             false,
             0,
             "E"},
        Case{"MiddleButton",
             {S::Enter, S::PressMiddle, S::ReleaseMiddle},
             true,
             "up",
             true,
             false,
             0,
             "E"},
        Case{"DoubleClickIsOneClick",
             {S::Enter, S::DoubleClickLeft},
             true,
             "up",
             true,
             false,
             1,
             "EDC(down)UU"},
        Case{"PressOnWindowThenOverButton",
             {S::PressBackground, S::Enter},
             true,
             "rest",
             false,
             false,
             0,
             ""},
        Case{"UnsupportedKeepsPicture",
             {S::Enter, S::PressLeft, S::ReleaseLeft},
             false,
             "rest",
             false,
             false,
             1,
             "C(rest)"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ImgBtn, StartsAsAnEmpty105SquareWithSupportOn) {
  TImgBtn button;
  EXPECT_EQ(button.size(), QSize(105, 105));
  EXPECT_FALSE(button.Hovered());
  EXPECT_FALSE(button.Pressed());
  EXPECT_TRUE(button.Supported());
  EXPECT_TRUE(button.Pic().isNull());
  EXPECT_TRUE(button.PicUp().isNull());
  EXPECT_TRUE(button.PicDown().isNull());
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(ImgBtn, WritingPicShowsItButWritingPicUpOrPicDownDoesNot) {
  TImgBtn button;
  button.SetPicture(Solid(Qt::black));
  button.SetPicUp(Solid(kUp));
  button.SetPicDown(Solid(kDown));
  EXPECT_EQ(Colour(button.Picture()), QColor(Qt::black).rgb() & 0xFFFFFF);
  button.SetPic(Solid(kRest));
  EXPECT_EQ(Name(Colour(button.Picture())), "rest");
  EXPECT_EQ(Name(Colour(button.Pic())), "rest");
}

TEST_F(ImgBtnFixture, NewPicUpWhileHoveredShowsOnlyFromTheNextEnter) {
  MoveTo(kOnButton);
  ASSERT_EQ(Name(Colour(button_->Picture())), "up");
  const QColor fresh(10, 20, 30);
  button_->SetPicUp(Solid(fresh));
  EXPECT_EQ(Name(Colour(button_->Picture())), "up");
  EXPECT_EQ(Name(button_->grab().toImage().pixel(5, 5) & 0xFFFFFF), "up");
  MoveTo(kBackground);
  MoveTo(kOnButton);
  EXPECT_EQ(Colour(button_->Picture()), fresh.rgb() & 0xFFFFFF);
}

TEST_F(ImgBtnFixture, NewPicDownWhilePressedShowsOnlyFromTheNextEnter) {
  MoveTo(kOnButton);
  Press(Qt::LeftButton);
  ASSERT_EQ(Name(Colour(button_->Picture())), "down");
  const QColor fresh(10, 20, 30);
  button_->SetPicDown(Solid(fresh));
  EXPECT_EQ(Name(Colour(button_->Picture())), "down");
  MoveTo(kBackground);
  MoveTo(kOnButton);
  EXPECT_EQ(Colour(button_->Picture()), fresh.rgb() & 0xFFFFFF);
}

TEST_F(ImgBtnFixture, SwitchingSupportChangesNeitherFlagsNorPicture) {
  MoveTo(kOnButton);
  Press(Qt::LeftButton);
  button_->SetSupported(false);
  EXPECT_TRUE(button_->Hovered());
  EXPECT_TRUE(button_->Pressed());
  EXPECT_EQ(Name(Colour(button_->Picture())), "down");
  MoveTo(kBackground);
  EXPECT_TRUE(button_->Hovered());
  EXPECT_EQ(Name(Colour(button_->Picture())), "down");
}

TEST_F(ImgBtnFixture, ReportsCarryKindKeysAndButtonPosition) {
  MoveTo(kOnButton);
  Press(Qt::LeftButton, Qt::ShiftModifier);
  Release(Qt::LeftButton);
  MoveTo(kBackground);
  ASSERT_EQ(log_, "EDC(down)UL");
  ASSERT_EQ(reports_.size(), 4u);
  EXPECT_EQ(reports_[0].Msg, kMsgMouseEnter);
  EXPECT_EQ(reports_[0].Keys, 0u);
  EXPECT_EQ(reports_[0].XPos, 0);
  EXPECT_EQ(reports_[0].YPos, 0);
  EXPECT_EQ(reports_[1].Msg, kMsgLButtonDown);
  EXPECT_EQ(reports_[1].Keys, kKeyLButton | kKeyShift);
  EXPECT_EQ(reports_[1].XPos, 10);
  EXPECT_EQ(reports_[1].YPos, 10);
  EXPECT_EQ(reports_[2].Msg, kMsgLButtonUp);
  EXPECT_EQ(reports_[2].Keys & kKeyLButton, 0u);
  EXPECT_EQ(reports_[2].XPos, 10);
  EXPECT_EQ(reports_[3].Msg, kMsgMouseLeave);
}

}  // namespace
