#pragma once
// Reads back what a console program drew on its terminal's progress line: each drawing starts
// with a carriage return and must cover the one before it with blanks, and the last thing on
// the line is a blank-out of the last drawing, the cursor back at the start.
#include <string>
#include <vector>

// The texts drawn, in order, without their covering blanks. why says what broke the rules, and
// is empty when nothing did.
inline std::vector<std::string> ProgressDrawings(const std::string& terminal, std::string& why) {
  why.clear();
  std::vector<std::string> texts;
  if (terminal.empty() || terminal.front() != '\r' || terminal.back() != '\r') {
    why = "the line does not start and end at its start";
    return texts;
  }
  size_t covered = 0;  // the width of what is on the line
  for (size_t at = 1; at < terminal.size();) {
    const size_t end = terminal.find('\r', at);
    const std::string piece = terminal.substr(at, end - at);
    at = end + 1;
    if (piece.find('\n') != std::string::npos || piece.find('\033') != std::string::npos) {
      why = "a drawing holds a line end or an escape: " + piece;
      return texts;
    }
    if (piece.size() < covered) {
      why = "\"" + piece + "\" leaves part of the drawing before it";
      return texts;
    }
    const size_t last = piece.find_last_not_of(' ');
    const std::string text = last == std::string::npos ? "" : piece.substr(0, last + 1);
    if (at == terminal.size() && !text.empty()) {
      why = "the last drawing is not blanked out: " + text;
      return texts;
    }
    if (!text.empty()) texts.push_back(text);
    covered = text.size();
  }
  return texts;
}
