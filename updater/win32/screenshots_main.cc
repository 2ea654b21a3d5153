// ostrivane-screenshots.exe <output folder>
//
// Shows the real windows in the current folder (a game folder with its updater.ini) over a quiet
// backdrop, lets the start-up and a full check run to their end, and saves the screen's pixels
// around each window: main.bmp, then settings.bmp with the dialog opened over the main window.
// Run under Wine on an X server (scripts/screenshots-windows) so the windows' outlines show.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "updater/run_state.h"
#include "updater/updater_logic.h"
#include "updater/win32/main_form.h"
#include "updater/win32/settings_form.h"

namespace {

void PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Lets the X server draw what was just shown before its pixels are taken.
void Settle() {
  const DWORD start = GetTickCount();
  PumpUntil([start] { return GetTickCount() - start > 700; });
}

LRESULT CALLBACK BackdropProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    RECT r{};
    GetClientRect(window, &r);
    // A quiet ground in bands from dark to lighter, so the windows' outline shows.
    for (int y = 0; y < r.bottom; y += 8) {
      const int shade = 58 + 38 * y / (r.bottom ? r.bottom : 1);
      HBRUSH band = CreateSolidBrush(RGB(shade, shade + 8, shade + 20));
      const RECT row{0, y, r.right, y + 8};
      FillRect(reinterpret_cast<HDC>(wParam), &row, band);
      DeleteObject(band);
    }
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool SaveScreen(RECT area, const std::wstring& path) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string pixels(static_cast<size_t>(stride) * static_cast<size_t>(height), '\0');
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  const bool ok = fwrite(&file, sizeof file, 1, out) == 1 &&
                  fwrite(&header, sizeof header, 1, out) == 1 &&
                  fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return fclose(out) == 0 && ok;
}

RECT Around(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  constexpr int kMargin = 24;
  return {r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin};
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) {
    fprintf(stderr, "usage: ostrivane-screenshots.exe OUTPUT_FOLDER\n");
    return 2;
  }
  const std::wstring out = argv[1];

  WNDCLASSEXW backdropClass{};
  backdropClass.cbSize = sizeof backdropClass;
  backdropClass.lpfnWndProc = BackdropProcedure;
  backdropClass.hInstance = GetModuleHandleW(nullptr);
  backdropClass.lpszClassName = L"OstrivaneScreenshotBackdrop";
  RegisterClassExW(&backdropClass);
  HWND backdrop =
      CreateWindowExW(WS_EX_NOACTIVATE, backdropClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0,
                      0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                      nullptr, nullptr, nullptr);
  UpdateWindow(backdrop);

  TFMain fMain(DefaultUpdaterEnvironment());
  if (!fMain.FormCreate()) return 1;
  TForm1 form1(fMain.Handle(), fMain.Logic().State().BaseFolder());
  form1.FormCreate();
  fMain.SetSettingsForm(&form1);
  fMain.FormShow();
  PumpUntil([&] { return IsWindowVisible(fMain.Handle()) && !fMain.Logic().PassRunning(); });

  // The full check, as a click on ПРОВЕРИТЬ starts it.
  const LPARAM inside = MAKELPARAM(3, 3);
  SendMessageW(fMain.ImgBtn(2), WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageW(fMain.ImgBtn(2), WM_LBUTTONUP, 0, inside);
  PumpUntil([&] { return !fMain.Logic().PassRunning(); });
  PumpUntil([&] { return IsWindowVisible(fMain.Panel1()) != FALSE; });
  Settle();
  if (!SaveScreen(Around(fMain.Handle()), out + L"\\main.bmp")) return 1;

  form1.Open();
  Settle();
  if (!SaveScreen(Around(form1.Handle()), out + L"\\settings.bmp")) return 1;
  form1.Hide();
  DestroyWindow(backdrop);
  return 0;
}
