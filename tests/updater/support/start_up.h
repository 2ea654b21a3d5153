#pragma once
#include "updater/updater_logic.h"

// A player's start: the window's engine is created and shown, and its start-up pass runs to the
// end. False when the engine refused to start (and so showed nothing).
[[nodiscard]] inline bool CreateShowAndWait(UpdaterLogic& logic) {
  if (!logic.FormCreate()) return false;
  logic.FormShow();
  logic.WaitForPass();
  return true;
}
