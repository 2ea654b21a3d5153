#pragma once
// Places and colours in the window toolkits' own terms: the layout tables are read by the Qt
// windows and by the Windows ones, so they hold no type of either.
#include <cstdint>

namespace forms {

struct Size {
  int width;
  int height;
};

struct Rect {
  int x;
  int y;
  int width;
  int height;
  constexpr int Right() const { return x + width; }  // one past the last column
  constexpr int Bottom() const { return y + height; }
};

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

}  // namespace forms
