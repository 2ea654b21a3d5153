// Ostrivane's window program as a player runs it who answers every message box with OK and
// closes the window once the start-up is over. The start-up tests run it as a process of its own
// where the replacement script ends the updater's process. What it sees goes to standard output,
// a line each, as it happens:
//   box: <text> (window hidden|shown)
//   window shown [while a box is open]
//   closing
//   ended <exec's result>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "updater/platform/platform.h"
#include "updater/ui/main_form.h"
#include "updater/updater_logic.h"

namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  // The replacement script may end this process at any moment.
  std::fflush(stdout);
}

class Player : public QObject {
 public:
  explicit Player(TFMain& window) : window_(window) { qApp->installEventFilter(this); }
  ~Player() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window system's own show and hide events repeat what the program did.
    if (event->spontaneous()) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Hide) --openBoxes_;
    if (event->type() != QEvent::Show) return false;
    if (box != nullptr) {
      ++openBoxes_;
      Say(QStringLiteral("box: ") + box->text() +
          (window_.isVisible() ? QStringLiteral(" (window shown)")
                               : QStringLiteral(" (window hidden)")));
      QMetaObject::invokeMethod(
          box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
    } else if (watched == &window_) {
      Say(openBoxes_ > 0 ? QStringLiteral("window shown while a box is open")
                         : QStringLiteral("window shown"));
    }
    return false;
  }

 private:
  TFMain& window_;
  int openBoxes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  UpdaterEnvironment env;
  try {
    env = DefaultUpdaterEnvironment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  TFMain window(std::move(env));
  Player player(window);
  if (!window.FormCreate()) return 2;
  window.FormShow();

  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (!window.isVisible() || window.Logic().PassRunning()) return;
    done.stop();
    Say(QStringLiteral("closing"));
    window.close();
  });
  done.start(50);
  const int result = app.exec();
  Say(QStringLiteral("ended ") + QString::number(result));
  return result;
}
