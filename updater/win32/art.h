#pragma once
// The pictures embedded in the program, and the window outline their key colour leaves.
#include <windows.h>

#include <cstdint>
#include <vector>

// The bitmap resource of that name (one of the art folder's file names without ".bmp"); throws
// when the program holds none.
HBITMAP LoadArt(const char* name);

// A picture's pixels, rows top down, 0x00RRGGBB.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
};
Pixels PixelsOf(HBITMAP bitmap);

// The region of every pixel that is not the key colour (the top-left pixel's), built from each
// row's runs.
HRGN RegionFromPicture(const Pixels& picture);
