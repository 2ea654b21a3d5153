#include <windows.h>

#include <exception>

#include "builder/gui/win32/b_upd.h"
#include "builder/gui/win32/message_box.h"

int main() {
  try {
    TForm1 form;
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (IsDialogMessageW(form.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (const std::exception& e) {
    message_box::Show(nullptr, message_box::Icon::Error, e.what());
    return 1;
  }
  return 0;
}
