#include <windows.h>

#include <system_error>

#include "common/platform/file.h"
#include "common/platform/text_windows.h"
#include "updater/platform/platform.h"

namespace platform {

std::string OwnProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      ThrowSystemError(std::error_code(static_cast<int>(::GetLastError()), std::system_category()),
                       "the program's own path");
    // A path that fills the buffer may have been cut short.
    if (n < buffer.size()) {
      buffer.resize(n);
      std::string path;
      if (std::error_code error = Narrow(buffer, path))
        ThrowSystemError(error, "the program's own path");
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
