// ostrivane-screenshots <output folder> [--full-check]
//
// Shows the real windows in the current folder (a game folder with its updater.ini), lets the
// start-up run to its end (and the full check, when asked), and takes the screen's pixels around
// each window: main.png, then settings.png with the dialog opened over the main window. Run on an
// X server (scripts/screenshots uses Xvfb) so the windows' shapes show.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

#include "updater/forms/texts.h"
#include "updater/run_state.h"
#include "updater/ui/img_btn.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"
#include "updater/updater_logic.h"

namespace {

// A quiet desktop behind the windows, so their outline shows in the pictures.
class Desktop : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient ground(0, 0, width(), height());
    ground.setColorAt(0, QColor(58, 66, 78));
    ground.setColorAt(1, QColor(96, 106, 118));
    painter.fillRect(rect(), ground);
  }
};

// Handles events until done() holds; false when it does not within the limit.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Lets the X server draw what was just shown before its pixels are taken.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool Grab(const QRect& rect, const QString& path) {
  const QImage image = QApplication::primaryScreen()
                           ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                           .toImage();
  if (image.isNull() || !image.save(path, "PNG")) {
    std::fprintf(stderr, "ostrivane-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(texts::kApplicationTitle));
  QApplication::setApplicationDisplayName(QString::fromUtf8(texts::kApplicationTitle));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: ostrivane-screenshots <output folder> [--full-check]\n");
    return 2;
  }
  const QDir out(args.at(1));
  const bool fullCheck = args.contains(QStringLiteral("--full-check"));

  Desktop desktop;
  desktop.setWindowFlags(Qt::FramelessWindowHint);
  desktop.setGeometry(QApplication::primaryScreen()->geometry());
  desktop.show();

  TFMain fMain(DefaultUpdaterEnvironment());
  if (!fMain.FormCreate()) return 1;
  TForm1 form1(&fMain, fMain.Logic().State().BaseFolder());
  form1.FormCreate();
  fMain.SetSettingsForm(&form1);
  fMain.FormShow();

  UpdaterLogic& logic = fMain.Logic();
  const auto idle = [&] {
    return !logic.PassRunning() && fMain.isVisible() && fMain.ImgBtn(1)->isVisible() &&
           fMain.Panel1()->isVisible();
  };
  if (!WaitFor(idle, 60000)) {
    std::fprintf(stderr, "ostrivane-screenshots: the start-up did not end with the news shown\n");
    return 1;
  }
  if (fullCheck) {
    fMain.ImgBtn2Click();
    WaitFor([&] { return logic.PassRunning(); }, 5000);
    if (!WaitFor(idle, 120000)) {
      std::fprintf(stderr, "ostrivane-screenshots: the full check did not end\n");
      return 1;
    }
  }
  Settle();
  const int margin = 24;
  if (!Grab(fMain.frameGeometry().adjusted(-margin, -margin, margin, margin),
            out.filePath(QStringLiteral("main.png")))) {
    return 1;
  }

  fMain.ImgBtn5Click();
  Settle();
  const int around = 56;
  if (!Grab(form1.frameGeometry().adjusted(-around, -around, around, around),
            out.filePath(QStringLiteral("settings.png")))) {
    return 1;
  }
  form1.SpeedButton2Click();
  fMain.close();
  return 0;
}
