#include "builder/gui/message_box.h"

namespace {
QMessageBox::StandardButton nextAnswer = QMessageBox::NoButton;
QString lastText;
QMessageBox::Icon lastIcon = QMessageBox::NoIcon;
int shownCount = 0;
}  // namespace

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& text) {
  lastText = text;
  lastIcon = icon;
  ++shownCount;
  if (nextAnswer != QMessageBox::NoButton) {
    QMessageBox::StandardButton answer = nextAnswer;
    nextAnswer = QMessageBox::NoButton;
    return answer;
  }
  QMessageBox box(icon, QString::fromUtf8(kTitle), text, QMessageBox::Ok, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::SetNextAnswer(QMessageBox::StandardButton answer) { nextAnswer = answer; }
QString MessageBox::LastText() { return lastText; }
QMessageBox::Icon MessageBox::LastIcon() { return lastIcon; }
int MessageBox::ShownCount() { return shownCount; }

void MessageBox::ResetRecord() {
  lastText.clear();
  lastIcon = QMessageBox::NoIcon;
  shownCount = 0;
}
