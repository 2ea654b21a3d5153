#include "builder/gui/win32/message_box.h"

#include <atomic>
#include <mutex>

#include "common/platform/text_windows.h"

namespace message_box {
namespace {
std::mutex recordMutex;
std::string lastText;
Icon lastIcon = Icon::Information;
int shownCount = 0;
bool answerNext = false;
}  // namespace

void Show(HWND owner, Icon icon, const std::string& text) {
  {
    std::lock_guard lock(recordMutex);
    lastText = text;
    lastIcon = icon;
    ++shownCount;
    if (answerNext) {
      answerNext = false;
      return;
    }
  }
  std::wstring wide;
  if (platform::Widen(text, wide)) wide = L"?";
  MessageBoxW(owner, wide.c_str(), L"Dravimont",
              MB_OK | (icon == Icon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

void AnswerNextInAdvance() {
  std::lock_guard lock(recordMutex);
  answerNext = true;
}

std::string LastText() {
  std::lock_guard lock(recordMutex);
  return lastText;
}

Icon LastIcon() {
  std::lock_guard lock(recordMutex);
  return lastIcon;
}

int ShownCount() {
  std::lock_guard lock(recordMutex);
  return shownCount;
}

void ResetRecord() {
  std::lock_guard lock(recordMutex);
  lastText.clear();
  lastIcon = Icon::Information;
  shownCount = 0;
  answerNext = false;
}

}  // namespace message_box
