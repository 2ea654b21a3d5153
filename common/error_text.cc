#include "common/error_text.h"

std::string ErrorText(std::string_view what) {
  std::string text(what);
  if (!text.ends_with('.')) text += '.';
  return text;
}
