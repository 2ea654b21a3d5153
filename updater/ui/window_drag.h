#pragma once
// Borderless windows are moved by pressing on their background and moving the mouse. One
// WindowDrag is attached to each such window; presses on the window's controls go to those
// controls and never start a drag.
#include <QObject>
#include <cstdint>

class QWidget;

class WindowDrag : public QObject {
  Q_OBJECT

 public:
  // Watches window's own mouse events; window owns the returned object.
  static WindowDrag* Attach(QWidget& window);

  bool Dragging() const { return dragging_; }
  int32_t DragX() const { return dragX_; }
  int32_t DragY() const { return dragY_; }

  // The window's three mouse handlers, X and Y in its client coordinates.
  void FormMouseDown(int32_t x, int32_t y);
  void FormMouseMove(int32_t x, int32_t y);
  void FormMouseUp();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowDrag(QWidget& window);
  QWidget& window_;
  bool dragging_ = false;
  int32_t dragX_ = 0;
  int32_t dragY_ = 0;
};
