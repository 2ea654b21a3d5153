// The desktop shortcut on a free desktop: an XDG desktop entry.
#include "updater/platform/platform.h"

namespace platform {

namespace {

// A string value of a desktop entry: backslash and line breaks escaped, and a leading blank
// kept from being trimmed away by readers.
std::string DesktopString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else {
      out += c;
    }
  }
  return out;
}

// One argument of an Exec line: double-quoted, with the four characters that keep a meaning
// inside the quotes escaped, and "%" doubled so it is not read as a field code.
std::string ExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return DesktopString(quoted);
}

}  // namespace

ShortcutFile DesktopShortcut(const std::string& title, const std::string& programPath,
                             const std::string& workFolder) {
  ShortcutFile file;
  file.fileName = title + ".desktop";
  file.content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      DesktopString(title) +
      "\n"
      "Comment=Play Korvhal\n"
      "Exec=" +
      ExecArgument(programPath) +
      "\n"
      "Path=" +
      DesktopString(workFolder) +
      "\n"
      "Terminal=false\n";
  file.permissions = 0755;
  return file;
}

}  // namespace platform
