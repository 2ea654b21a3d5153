// Ostrivane: the player's updater and game launcher, in its Windows windows.
#include <windows.h>

#include <exception>

#include "updater/run_state.h"
#include "updater/updater_logic.h"
#include "updater/win32/main_form.h"
#include "updater/win32/settings_form.h"

int main() {
  UpdaterEnvironment env;
  try {
    env = DefaultUpdaterEnvironment();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
    return 1;
  }
  try {
    TFMain fMain(std::move(env));
    // Without updater.ini the logic has said so; no window is shown.
    if (!fMain.FormCreate()) return 0;
    TForm1 form1(fMain.Handle(), fMain.Logic().State().BaseFolder());
    form1.FormCreate();
    fMain.SetSettingsForm(&form1);
    // The window appears once the start-up's check is done.
    fMain.FormShow();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (IsDialogMessageW(form1.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
    return 1;
  }
  return 0;
}
