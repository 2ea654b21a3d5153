#pragma once
// Every message box of Dravimont's Windows window goes through here, so a test can answer the
// next one instead of a person and read what it said.
#include <windows.h>

#include <string>

namespace message_box {

enum class Icon { Information, Error };

// A modal MessageBoxW over owner with an OK button and the application's title; text is UTF-8.
void Show(HWND owner, Icon icon, const std::string& text);

// The next Show returns at once without showing anything.
void AnswerNextInAdvance();
// What the last box said, whether it was shown or answered in advance.
std::string LastText();
Icon LastIcon();
int ShownCount();
void ResetRecord();

}  // namespace message_box
