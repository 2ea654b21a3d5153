#pragma once
// A window class whose windows each belong to one C++ object: the object passes itself as
// CreateWindowExW's last argument, and from the first message on every message to that window
// goes to its Handle. Owner keeps the window in a member window_ and declares
// `friend class platform::OwnedWindowClass<Owner>;`.
#include <windows.h>

namespace platform {

template <class Owner>
class OwnedWindowClass {
 public:
  // Registers the class once per program; 0 when the system refused it.
  static ATOM Register(const wchar_t* name, UINT style = 0, HBRUSH background = nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* made = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
      made->window_ = window;
    }
    // An owner that has let its window go (window_ no longer this one) hears nothing more.
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner && owner->window_ == window) return owner->Handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

}  // namespace platform
