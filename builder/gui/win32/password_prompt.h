#pragma once
// The password of a protected signing key, asked in a small modal dialog.
#include <windows.h>

#include <optional>
#include <string>

// UTF-8 in and out; nothing when the operator cancels.
std::optional<std::string> AskPassword(HWND owner, const std::string& prompt);
