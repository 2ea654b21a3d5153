#pragma once
// The one line of a console program that redraws itself in place (on standard error, beside
// the lines of text on standard output). It is redrawn and cleared with a carriage return and
// blanks over what was there, not with an escape sequence: Windows consoles before Windows 10,
// one in its legacy mode and Wine's print the escape as text.
#include <cstddef>
#include <cstdio>
#include <string>

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out) : out_(out) {}

  void Show(const std::string& text);
  // Leaves the line blank and the cursor at its start, for whatever is printed next.
  void Clear();
  bool Shown() const { return shown_; }

 private:
  std::FILE* out_;
  bool shown_ = false;
  size_t width_ = 0;  // of what is on the line now, in characters
};
