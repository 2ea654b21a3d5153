// The desktop shortcut on Windows: a shell link (.lnk) made by the shell's own link object and
// saved into memory, so the engine writes it as it writes any file.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <stdexcept>

#include "common/platform/text_windows.h"
#include "updater/platform/platform.h"

namespace platform {

namespace {

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

void Check(HRESULT result, const char* what) {
  if (FAILED(result))
    throw std::runtime_error(std::string("The shortcut could not be made (") + what + ")");
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  if (Widen(text, wide)) throw std::runtime_error("The shortcut could not be made (no UTF-8)");
  return wide;
}

}  // namespace

ShortcutFile DesktopShortcut(const std::string& title, const std::string& programPath,
                             const std::string& workFolder) {
  // COM on this thread for the link object alone; a caller that has it already keeps its own.
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Uninit {
    bool own;
    ~Uninit() {
      if (own) ::CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};

  Released<IShellLinkW> link;
  Check(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(&link.p)),
        "no shell link object");
  Check(link.p->SetDescription(L"Play Korvhal"), "description");
  Check(link.p->SetPath(Wide(programPath).c_str()), "target");
  Check(link.p->SetWorkingDirectory(Wide(workFolder).c_str()), "working folder");

  Released<IPersistStream> persist;
  Check(link.p->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist.p)),
        "no stream to save to");
  Released<IStream> stream;
  Check(::CreateStreamOnHGlobal(nullptr, TRUE, &stream.p), "no memory");
  Check(persist.p->Save(stream.p, TRUE), "saving");

  HGLOBAL memory = nullptr;
  Check(::GetHGlobalFromStream(stream.p, &memory), "no memory");
  STATSTG stat{};
  Check(stream.p->Stat(&stat, STATFLAG_NONAME), "size");
  const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
  ShortcutFile file;
  file.fileName = title + ".lnk";
  const void* bytes = ::GlobalLock(memory);
  if (bytes == nullptr) throw std::runtime_error("The shortcut could not be made (no memory)");
  file.content.assign(static_cast<const char*>(bytes), size);
  ::GlobalUnlock(memory);
  file.permissions = 0644;
  return file;
}

}  // namespace platform
