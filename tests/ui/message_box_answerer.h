#pragma once
// Records every message box that is shown while it lives and presses OK on it from inside the
// box's own event loop, so code that shows a modal box can run to its end in a test.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <vector>

class MessageBoxAnswerer : public QObject {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QImage look;                        // the box as it was drawn, just before OK
    QPointer<QWindow> transientParent;  // the window it was kept above
  };

  MessageBoxAnswerer() { qApp->installEventFilter(this); }
  ~MessageBoxAnswerer() override { qApp->removeEventFilter(this); }

  const std::vector<Box>& Boxes() const { return boxes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), {}, {}});
        const size_t index = boxes_.size() - 1;
        QMetaObject::invokeMethod(
            box,
            [self = QPointer<MessageBoxAnswerer>(this), box, index] {
              if (self) {
                self->boxes_[index].look = box->grab().toImage();
                if (QWindow* window = box->windowHandle()) {
                  self->boxes_[index].transientParent = window->transientParent();
                }
              }
              box->done(QMessageBox::Ok);
            },
            Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  std::vector<Box> boxes_;
};
