#include "updater/ui/error_box.h"

#include <QMessageBox>
#include <QString>

#include "updater/ui/app_title.h"

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && message.back() == '.') return message;
  return message + ".";
}

void ShowErrorBox(QWidget* owner, const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok, owner);
  box.exec();
}
