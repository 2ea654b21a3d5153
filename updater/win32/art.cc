#include "updater/win32/art.h"

#include <stdexcept>
#include <string>

HBITMAP LoadArt(const char* name) {
  std::wstring wide = L"ART_";
  for (const char* c = name; *c; ++c) wide += static_cast<wchar_t>(*c);
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), wide.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) throw std::runtime_error(std::string("The picture ") + name + " is missing");
  return bitmap;
}

Pixels PixelsOf(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  Pixels pixels;
  pixels.width = info.bmWidth;
  pixels.height = info.bmHeight;
  pixels.rgb.resize(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = pixels.width;
  request.bmiHeader.biHeight = -pixels.height;  // top down
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(pixels.height), pixels.rgb.data(), &request,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  for (uint32_t& p : pixels.rgb) p &= 0xFFFFFF;
  return pixels;
}

HRGN RegionFromPicture(const Pixels& picture) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (picture.rgb.empty()) return region;
  const uint32_t key = picture.rgb[0];
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* row = picture.rgb.data() + static_cast<size_t>(y) * picture.width;
    int x = 0;
    while (x < picture.width) {
      while (x < picture.width && row[x] == key) ++x;
      if (x == picture.width) break;
      const int begin = x;
      while (x < picture.width && row[x] != key) ++x;
      HRGN run = CreateRectRgn(begin, y, x, y + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
    }
  }
  return region;
}
