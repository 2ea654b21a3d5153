#pragma once
// The application's message and error boxes. An exception that leaves a handler ends that
// handler only: its text is shown and the program goes on with the windows as the handler left
// them.
#include <QMessageBox>
#include <QString>
#include <exception>
#include <string>
#include <utility>

class QWidget;

// Every box the program shows: modal, one OK button, the application title as caption, and the
// application's own look whichever window raised it. The owner, while it is shown, only keeps
// the box above itself.
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text);

// The error box: the error icon and the text as ErrorText ends it.
void ShowErrorBox(QWidget* owner, const std::string& message);

// Runs one handler; the one place where an exception leaving a handler is caught.
template <class Handler>
void RunHandler(QWidget* owner, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& e) {
    ShowErrorBox(owner, e.what());
  } catch (...) {
    // Nothing may leave an event handler: Qt would end the program.
    ShowErrorBox(owner, "Unexpected error");
  }
}
