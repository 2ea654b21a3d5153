#include "builder/gui/win32/password_prompt.h"

#include <cstring>
#include <vector>

#include "common/platform/text_windows.h"

namespace {
constexpr int kPromptId = 100;
constexpr int kEditId = 101;

// A dialog template in memory: no resource script for one small dialog. The layout of
// DLGTEMPLATE and DLGITEMTEMPLATE, each followed by its menu, class and title arrays.
class Template {
 public:
  void Dialog(const wchar_t* title, short width, short height, WORD items) {
    DLGTEMPLATE t{};
    t.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cdit = items;
    t.cx = width;
    t.cy = height;
    Add(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(8);  // the font's size in points
    Text(L"MS Shell Dlg");
  }
  void Item(DWORD style, short x, short y, short width, short height, WORD id, WORD control,
            const wchar_t* text) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    DLGITEMTEMPLATE t{};
    t.style = style | WS_CHILD | WS_VISIBLE;
    t.x = x;
    t.y = y;
    t.cx = width;
    t.cy = height;
    t.id = id;
    Add(&t, sizeof t);
    Word(0xFFFF);
    Word(control);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    storage_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
    return reinterpret_cast<const DLGTEMPLATE*>(storage_.data());
  }

 private:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Word(WORD w) { Add(&w, sizeof w); }
  void Text(const wchar_t* text) { Add(text, (wcslen(text) + 1) * sizeof(wchar_t)); }

  std::vector<unsigned char> bytes_;
  std::vector<DWORD> storage_;  // DWORD-aligned, as the template must be
};

struct Exchange {
  std::wstring prompt;
  std::wstring password;
  bool confirmed = false;  // OK was pressed: the password is the operator's answer
};

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* exchange = reinterpret_cast<Exchange*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    SetDlgItemTextW(dialog, kPromptId, exchange->prompt.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == IDOK) {
      auto* exchange = reinterpret_cast<Exchange*>(GetWindowLongPtrW(dialog, DWLP_USER));
      HWND edit = GetDlgItem(dialog, kEditId);
      std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
      GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
      text.resize(wcslen(text.c_str()));
      exchange->password = std::move(text);
      exchange->confirmed = true;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    if (id == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
  }
  return FALSE;
}
}  // namespace

std::optional<std::string> AskPassword(HWND owner, const std::string& prompt) {
  Exchange exchange;
  if (platform::Widen(prompt, exchange.prompt)) exchange.prompt = L"Password:";
  Template t;
  t.Dialog(L"  Dravimont v0.801a", 220, 62, 4);
  t.Item(SS_LEFT | SS_PATHELLIPSIS, 7, 7, 206, 10, kPromptId, 0x0082, L"");
  t.Item(ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 206, 13, kEditId, 0x0081,
         L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 40, 50, 14, IDOK, 0x0080, L"OK");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 163, 40, 50, 14, IDCANCEL, 0x0080, L"Cancel");
  const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner,
                                                 PromptProc, reinterpret_cast<LPARAM>(&exchange));
  // A dialog ended otherwise (a WM_QUIT that reached its loop ends it with IDOK too) was not
  // answered.
  if (answer != IDOK || !exchange.confirmed) return std::nullopt;
  std::string password;
  const bool bad = static_cast<bool>(platform::Narrow(exchange.password, password));
  SecureZeroMemory(exchange.password.data(), exchange.password.size() * sizeof(wchar_t));
  if (bad) return std::nullopt;
  return password;
}
