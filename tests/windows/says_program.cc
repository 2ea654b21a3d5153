// A stand-in for a published updater on Windows, where the one that the replacement script
// starts must be a real program: it appends the text after the last "says: " line of its own
// file (which the test appends to the program) as a line to the file OST_RAN_LOG names, so a
// test sees which of several such programs ran.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main() {
  wchar_t self[MAX_PATH];
  const DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t log[MAX_PATH];
  const DWORD logLength = ::GetEnvironmentVariableW(L"OST_RAN_LOG", log, MAX_PATH);
  if (selfLength == 0 || logLength == 0 || logLength >= MAX_PATH) return 2;
  std::ifstream in(std::filesystem::path(std::wstring(self, selfLength)), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  // Split so that this program's own bytes never hold the marker whole.
  const std::string marker = std::string("\nsays") + ": ";
  const size_t at = text.rfind(marker);
  if (at == std::string::npos) return 3;
  const size_t start = at + marker.size();
  const std::string says = text.substr(start, text.find('\n', start) - start);
  std::ofstream(std::filesystem::path(std::wstring(log, logLength)),
                std::ios::binary | std::ios::app)
      << says << "\n";
  return 0;
}
