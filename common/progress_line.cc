#include "common/progress_line.h"

#include "common/platform/console.h"

namespace {
// Characters, not bytes: a UTF-8 sequence's continuation bytes take no room on the line.
size_t WidthOf(const std::string& text) {
  size_t width = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}
}  // namespace

void ProgressLine::Show(const std::string& text) {
  std::string out = "\r" + text;
  const size_t width = WidthOf(text);
  if (width < width_) out.append(width_ - width, ' ');
  platform::WriteText(out_, out);
  width_ = width;
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  const std::string out = "\r" + std::string(width_, ' ') + "\r";
  platform::WriteText(out_, out);
  width_ = 0;
  shown_ = false;
}
