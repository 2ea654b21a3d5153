#pragma once
// An image button as a small child window: Pic at rest, PicUp while the pointer is over it,
// PicDown while the left button is held down on it. No text, no focus. A left press and a
// release over the button is a click, sent to the parent as WM_COMMAND with the button's id; the
// second press of a double click is no press of its own, so a double click clicks once.
#include <windows.h>

#include "common/platform/owned_window_windows.h"

class TImgBtn {
 public:
  // The pictures stay the caller's.
  TImgBtn(HWND parent, int id, RECT place, HBITMAP pic, HBITMAP picUp, HBITMAP picDown);
  HWND Handle() const { return window_; }
  bool Hovered() const { return hovered_; }
  bool Pressed() const { return pressed_; }
  HBITMAP Picture() const { return picture_; }

 private:
  friend class platform::OwnedWindowClass<TImgBtn>;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Show(HBITMAP picture);
  void PointerEntered();
  void PointerLeft();
  bool Inside(LPARAM lParam) const;

  HWND window_ = nullptr;
  int id_ = 0;
  HBITMAP pic_;
  HBITMAP picUp_;
  HBITMAP picDown_;
  HBITMAP picture_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool clickArmed_ = false;
};
