#include "updater/ui/img_btn.h"

#include <QMouseEvent>
#include <QPainter>

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent) {
  resize(105, 105);
  setFocusPolicy(Qt::NoFocus);
  // The pictures cover the button; nothing of the parent needs to be drawn below them, but a
  // picture smaller than the button leaves the parent's background visible around it.
  setAttribute(Qt::WA_NoSystemBackground);
}

void TImgBtn::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TImgBtn::SetPic(const QPixmap& pic) {
  SetPicture(pic);
  pic_ = pic;
}

void TImgBtn::SetPicUp(const QPixmap& picUp) { picUp_ = picUp; }

void TImgBtn::SetPicDown(const QPixmap& picDown) { picDown_ = picDown; }

void TImgBtn::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

TWMMouse TImgBtn::Report(uint32_t msg, const QMouseEvent* event) {
  TWMMouse report;
  report.Msg = msg;
  if (event == nullptr) return report;
  const Qt::MouseButtons buttons = event->buttons();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (buttons & Qt::LeftButton) report.Keys |= kKeyLButton;
  if (buttons & Qt::RightButton) report.Keys |= kKeyRButton;
  if (buttons & Qt::MiddleButton) report.Keys |= kKeyMButton;
  if (modifiers & Qt::ShiftModifier) report.Keys |= kKeyShift;
  if (modifiers & Qt::ControlModifier) report.Keys |= kKeyControl;
  const QPoint pos = event->position().toPoint();
  report.XPos = static_cast<int16_t>(pos.x());
  report.YPos = static_cast<int16_t>(pos.y());
  return report;
}

void TImgBtn::Fire(const TOnMouseEvent& handler, const TWMMouse& report) {
  if (handler) handler(report);
}

void TImgBtn::PointerEntered() {
  if (pointerInside_) return;
  pointerInside_ = true;
  if (!supported_) return;
  hovered_ = true;
  SetPicture(pressed_ ? picDown_ : picUp_);
  Fire(OnMouseEnter, Report(kMsgMouseEnter, nullptr));
}

void TImgBtn::PointerLeft() {
  if (!pointerInside_) return;
  pointerInside_ = false;
  if (!supported_) return;
  hovered_ = false;
  SetPicture(pic_);
  Fire(OnMouseLeave, Report(kMsgMouseLeave, nullptr));
}

void TImgBtn::enterEvent(QEnterEvent*) { PointerEntered(); }

void TImgBtn::leaveEvent(QEvent*) { PointerLeft(); }

void TImgBtn::mouseMoveEvent(QMouseEvent* event) {
  // While a press on the button holds the pointer, Qt reports no crossings until the release;
  // the button still has to show whether the pointer is over it.
  if (event->buttons() == Qt::NoButton) return;
  if (rect().contains(event->position().toPoint())) {
    PointerEntered();
  } else {
    PointerLeft();
  }
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
  // Every press stays with the button, so none reaches the window below (where it would start
  // a window drag); only the left one does anything.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  clickArmed_ = true;
  if (!supported_) return;
  pressed_ = true;
  if (hovered_) SetPicture(picDown_);
  Fire(OnMouseDown, Report(kMsgLButtonDown, event));
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const bool wasArmed = clickArmed_;
  clickArmed_ = false;
  // The click comes first, while the button still shows its pressed picture.
  if (wasArmed && rect().contains(event->position().toPoint())) emit clicked();
  if (!supported_) return;
  pressed_ = false;
  if (hovered_) SetPicture(picUp_);
  Fire(OnMouseUp, Report(kMsgLButtonUp, event));
}

void TImgBtn::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is not a press of its own: the base class would turn it
  // into one and a double click would then click twice.
  event->accept();
}
