// Ostrivane: the player's updater and game launcher, in its windows.
#include <QApplication>
#include <QString>

#include "updater/platform/platform.h"
#include "updater/ui/app_title.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));

  TFMain fMain(DefaultUpdaterEnvironment());
  // Without updater.ini the logic has said so; no window is shown.
  if (!fMain.FormCreate()) return 0;

  TForm1 form1(&fMain);
  form1.FormCreate();
  fMain.SetSettingsForm(&form1);

  fMain.show();
  return app.exec();
}
