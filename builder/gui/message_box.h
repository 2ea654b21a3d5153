#pragma once
// Every message box of the window goes through here, so a test can answer the next one instead
// of a person and read what it said.
#include <QMessageBox>
#include <QString>

class MessageBox {
 public:
  // The caption of every box: the application's title.
  static constexpr const char* kTitle = "Dravimont";

  // Shows a modal box with an OK button and returns the button that closed it.
  static QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon,
                                          const QString& text);

  // The next Show returns `answer` at once without showing anything.
  static void SetNextAnswer(QMessageBox::StandardButton answer);

  // What the last box said, whether it was shown or answered in advance.
  static QString LastText();
  static QMessageBox::Icon LastIcon();
  static int ShownCount();
  static void ResetRecord();
};
