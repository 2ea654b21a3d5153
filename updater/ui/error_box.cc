#include "updater/ui/error_box.h"

#include <QWidget>
#include <QWindow>

#include "common/error_text.h"
#include "updater/forms/texts.h"

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  // No parent widget: a box inside the settings dialog would take on the dialog's style sheet,
  // one inside the main window its font. A transient parent keeps it above the owner all the
  // same.
  QMessageBox box(icon, QString::fromUtf8(texts::kApplicationTitle), text, QMessageBox::Ok);
  // The start-up's boxes come before the main window appears; answering one must not end the
  // program as closing its last window would.
  box.setAttribute(Qt::WA_QuitOnClose, false);
  if (owner != nullptr && owner->isVisible()) {
    box.winId();
    box.windowHandle()->setTransientParent(owner->window()->windowHandle());
  }
  box.exec();
}

void ShowErrorBox(QWidget* owner, const std::string& message) {
  ShowMessageBox(owner, QMessageBox::Critical, QString::fromStdString(ErrorText(message)));
}
