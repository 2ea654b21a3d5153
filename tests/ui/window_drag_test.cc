#include "updater/ui/window_drag.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "updater/ui/img_btn.h"

namespace {

// A borderless window at (300, 200) with a button and a label on it, dragged through Qt's own
// event routing.
class WindowDragTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.setWindowFlags(Qt::FramelessWindowHint);
    window_.setGeometry(300, 200, 200, 150);
    button_ = new TImgBtn(&window_);
    button_->setGeometry(100, 100, 40, 30);
    label_ = new QLabel(QStringLiteral("label"), &window_);
    label_->setGeometry(10, 100, 60, 13);
    drag_ = WindowDrag::Attach(window_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  void TearDown() override {
    if (held_ != Qt::NoButton) QTest::mouseRelease(Window(), held_, {}, last_);
  }
  QWindow* Window() { return window_.windowHandle(); }
  void Press(Qt::MouseButton b, QPoint p) {
    held_ = b;
    last_ = p;
    QTest::mousePress(Window(), b, {}, p);
  }
  void Move(QPoint p) {
    last_ = p;
    QTest::mouseMove(Window(), p);
  }
  void Release(Qt::MouseButton b, QPoint p) {
    held_ = Qt::NoButton;
    last_ = p;
    QTest::mouseRelease(Window(), b, {}, p);
  }

  QWidget window_;
  TImgBtn* button_ = nullptr;
  QLabel* label_ = nullptr;
  WindowDrag* drag_ = nullptr;
  Qt::MouseButton held_ = Qt::NoButton;
  QPoint last_;
};

struct ButtonCase {
  const char* name;
  Qt::MouseButton button;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class AnyButtonDrags : public WindowDragTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(AnyButtonDrags, PressMoveReleaseFollowsThePointer) {
  const Qt::MouseButton b = GetParam().button;
  Press(b, QPoint(50, 40));
  EXPECT_TRUE(drag_->Dragging());
  EXPECT_EQ(drag_->DragX(), 50);
  EXPECT_EQ(drag_->DragY(), 40);
  Move(QPoint(80, 25));  // 30 right, 15 up
  EXPECT_EQ(window_.pos(), QPoint(330, 185));
  // The window followed, so the pressed point is under the pointer again: no further move.
  Move(QPoint(50, 40));
  EXPECT_EQ(window_.pos(), QPoint(330, 185));
  Move(QPoint(-20, 300));  // outside the window, still held
  EXPECT_EQ(window_.pos(), QPoint(260, 445));
  Release(b, QPoint(50, 40));
  EXPECT_FALSE(drag_->Dragging());
  Move(QPoint(90, 90));
  EXPECT_EQ(window_.pos(), QPoint(260, 445));
}

INSTANTIATE_TEST_SUITE_P(Buttons, AnyButtonDrags,
                         testing::Values(ButtonCase{"Left", Qt::LeftButton},
                                         ButtonCase{"Right", Qt::RightButton},
                                         ButtonCase{"Middle", Qt::MiddleButton}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowDragTest, MovingWithoutAPressDoesNothing) {
  window_.setMouseTracking(true);  // the window does get plain moves
  Move(QPoint(20, 20));
  Move(QPoint(120, 60));
  EXPECT_FALSE(drag_->Dragging());
  EXPECT_EQ(window_.pos(), QPoint(300, 200));
}

TEST_F(WindowDragTest, NoBoundsOffTheScreen) {
  Press(Qt::LeftButton, QPoint(10, 10));
  Move(QPoint(-5000, -4000));
  EXPECT_EQ(window_.pos(), QPoint(300 - 5010, 200 - 4010));
}

struct ChildCase {
  const char* name;
  QPoint press;
};
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

class PressOnControl : public WindowDragTest, public testing::WithParamInterface<ChildCase> {};

TEST_P(PressOnControl, DoesNotMoveTheWindow) {
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    Press(b, GetParam().press);
    EXPECT_FALSE(drag_->Dragging());
    Move(GetParam().press + QPoint(40, 30));
    EXPECT_EQ(window_.pos(), QPoint(300, 200));
    Release(b, GetParam().press + QPoint(40, 30));
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, PressOnControl,
                         testing::Values(ChildCase{"ImageButton", QPoint(110, 110)},
                                         ChildCase{"Label", QPoint(20, 105)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowDragTest, ReleaseOfAnyButtonEndsTheDrag) {
  Press(Qt::LeftButton, QPoint(30, 30));
  QTest::mousePress(Window(), Qt::RightButton, {}, QPoint(30, 30));
  QTest::mouseRelease(Window(), Qt::RightButton, {}, QPoint(30, 30));
  EXPECT_FALSE(drag_->Dragging());
  Move(QPoint(60, 60));
  EXPECT_EQ(window_.pos(), QPoint(300, 200));
}

TEST(WindowDrag, OneHelperPerWindowMovesOnlyItsWindow) {
  QWidget a(nullptr, Qt::FramelessWindowHint);
  QWidget b(nullptr, Qt::FramelessWindowHint);
  a.setGeometry(0, 0, 100, 100);
  b.setGeometry(500, 0, 100, 100);
  WindowDrag* dragA = WindowDrag::Attach(a);
  WindowDrag::Attach(b);
  dragA->FormMouseDown(10, 10);
  dragA->FormMouseMove(15, 30);
  EXPECT_EQ(a.pos(), QPoint(5, 20));
  EXPECT_EQ(b.pos(), QPoint(500, 0));
}

}  // namespace
