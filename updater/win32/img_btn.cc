#include "updater/win32/img_btn.h"

#include <windowsx.h>

namespace {
constexpr wchar_t kClassName[] = L"OstrivaneImgBtn";
}

TImgBtn::TImgBtn(HWND parent, int id, RECT place, HBITMAP pic, HBITMAP picUp, HBITMAP picDown)
    : id_(id), pic_(pic), picUp_(picUp), picDown_(picDown), picture_(pic) {
  // With double clicks reported as such, the second press is told apart from a press.
  static const ATOM windowClass =
      platform::OwnedWindowClass<TImgBtn>::Register(kClassName, CS_DBLCLKS);
  (void)windowClass;
  window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), this);
}

bool TImgBtn::Inside(LPARAM lParam) const {
  RECT r{};
  GetClientRect(window_, &r);
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return PtInRect(&r, p) != FALSE;
}

void TImgBtn::Show(HBITMAP picture) {
  if (picture == picture_) return;
  picture_ = picture;
  InvalidateRect(window_, nullptr, FALSE);
}

void TImgBtn::PointerEntered() {
  if (hovered_) return;
  hovered_ = true;
  Show(pressed_ ? picDown_ : picUp_);
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
  TrackMouseEvent(&track);
}

void TImgBtn::PointerLeft() {
  if (!hovered_) return;
  hovered_ = false;
  Show(pic_);
}

LRESULT TImgBtn::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, picture_);
      RECT r{};
      GetClientRect(window_, &r);
      BitBlt(dc, 0, 0, r.right, r.bottom, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
      // While a press holds the pointer, the button still shows whether it is over it.
      if (GetCapture() == window_ && !Inside(lParam)) {
        PointerLeft();
      } else {
        PointerEntered();
      }
      return 0;
    case WM_MOUSELEAVE:
      if (GetCapture() != window_) PointerLeft();
      return 0;
    case WM_LBUTTONDOWN:
      clickArmed_ = true;
      pressed_ = true;
      SetCapture(window_);
      if (hovered_) Show(picDown_);
      return 0;
    case WM_LBUTTONDBLCLK:
      // The second press of a double click: held, so its release shows the pictures right, but
      // no click of its own.
      pressed_ = true;
      SetCapture(window_);
      if (hovered_) Show(picDown_);
      return 0;
    case WM_LBUTTONUP: {
      const bool wasArmed = clickArmed_;
      clickArmed_ = false;
      if (GetCapture() == window_) ReleaseCapture();
      // The click comes first, while the button still shows its pressed picture.
      if (wasArmed && Inside(lParam)) {
        SendMessageW(GetParent(window_), WM_COMMAND, MAKEWPARAM(id_, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window_));
      }
      pressed_ = false;
      if (!IsWindow(window_)) return 0;
      if (Inside(lParam)) {
        hovered_ = false;
        PointerEntered();
      } else {
        PointerLeft();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      clickArmed_ = false;
      pressed_ = false;
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}
