// The system folders on Windows: the hosts file under the system folder, the desktop as the
// shell knows it.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "common/platform/text_windows.h"
#include "updater/platform/platform.h"

namespace platform {

std::string SystemHostsFolder() {
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string folder;
  if (Narrow(std::wstring(system, n) + L"\\drivers\\etc", folder)) return std::string();
  return folder;
}

std::string DesktopFolder() {
  PWSTR wide = nullptr;
  // Without a check that it exists, as on POSIX: a missing desktop makes no shortcut.
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DONT_VERIFY, nullptr, &wide);
  std::string folder;
  if (SUCCEEDED(result) && Narrow(wide, folder)) folder.clear();
  ::CoTaskMemFree(wide);
  return folder;
}

}  // namespace platform
