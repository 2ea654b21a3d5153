// Processes on Windows. Starting a program is planned in platform.h.
#include <windows.h>

#include "common/platform/file.h"
#include "updater/platform/platform.h"

namespace platform {

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // A process we may not open exists all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

void MakeExecutable(const std::string& path) {
  PathInfo info;
  if (std::error_code error = QueryPath(path, info)) ThrowSystemError(error, path);
}

}  // namespace platform
