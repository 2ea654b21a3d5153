#pragma once
// The test's own connection to the X server the windows are on. It reads what a window manager
// reads from a window (its title, what it is transient for, its type) and sends what a window
// manager or a mouse would send, so tests can check the programs under any window manager
// without one running.
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class XScreen {
 public:
  using Window = uint32_t;
  struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };

  XScreen();  // connects to $DISPLAY; throws when it cannot
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  uint32_t Atom(const std::string& name);
  // The top-level windows that are mapped and belong to process pid (_NET_WM_PID).
  std::vector<Window> ShownWindowsOf(int pid);
  Geometry GeometryOf(Window window);
  // A text property (WM_NAME, _NET_WM_NAME ...); empty when it is not set.
  std::string Text(Window window, const std::string& property);
  // A property of 32-bit values (WM_TRANSIENT_FOR, _NET_WM_WINDOW_TYPE ...).
  std::vector<uint32_t> Values(Window window, const std::string& property);

  // What a window manager sends when its close box is pressed.
  void RequestClose(Window window);
  // A left click at x, y inside the window.
  void Click(Window window, int x, int y);

 private:
  xcb_connection_t* connection_ = nullptr;
  Window root_ = 0;
};
