#include "updater/ui/window_drag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

WindowDrag* WindowDrag::Attach(QWidget& window) { return new WindowDrag(window); }

WindowDrag::WindowDrag(QWidget& window) : QObject(&window), window_(window) {
  window.installEventFilter(this);
}

void WindowDrag::FormMouseDown(int32_t x, int32_t y) {
  dragging_ = true;
  dragX_ = x;
  dragY_ = y;
}

void WindowDrag::FormMouseMove(int32_t x, int32_t y) {
  if (!dragging_) return;
  // Left first, then top from the window's new place: the pressed point stays under the pointer.
  window_.move(window_.x() + x - dragX_, window_.y());
  window_.move(window_.x(), window_.y() + y - dragY_);
}

void WindowDrag::FormMouseUp() { dragging_ = false; }

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  // A disabled window takes no mouse input; Qt hands filters the events all the same.
  if (watched != &window_ || !window_.isEnabled()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mouse->position().toPoint();
      // A press a control let through to the window is still a press on that control.
      if (window_.childAt(pos) != nullptr) return false;
      FormMouseDown(pos.x(), pos.y());
      return true;
    }
    case QEvent::MouseMove: {
      const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
      FormMouseMove(pos.x(), pos.y());
      return dragging_;
    }
    case QEvent::MouseButtonRelease:
      if (!dragging_) return false;
      FormMouseUp();
      return true;
    default:
      return false;
  }
}
