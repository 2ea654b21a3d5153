#include <QApplication>

#include "builder/gui/b_upd.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Dravimont"));
  QApplication::setApplicationVersion(QStringLiteral("0.801a"));
  TForm1 form;
  form.show();
  return app.exec();
}
