// Ostrivane: the player's updater and game launcher, in its windows.
#include <QApplication>
#include <QString>
#include <exception>

#include "updater/forms/texts.h"
#include "updater/run_state.h"
#include "updater/ui/error_box.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"
#include "updater/updater_logic.h"

int main(int argc, char** argv) {
  // The news browser draws through OpenGL contexts shared with the windows.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(texts::kApplicationTitle));
  QApplication::setApplicationDisplayName(QString::fromUtf8(texts::kApplicationTitle));

  UpdaterEnvironment env;
  try {
    env = DefaultUpdaterEnvironment();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
    return 1;
  }

  TFMain fMain(std::move(env));
  // Without updater.ini the logic has said so; no window is shown.
  if (!fMain.FormCreate()) return 0;

  TForm1 form1(&fMain, fMain.Logic().State().BaseFolder());
  form1.FormCreate();
  fMain.SetSettingsForm(&form1);

  // The window appears once the start-up's check is done.
  fMain.FormShow();
  return app.exec();
}
