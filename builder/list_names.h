#pragma once
// Paths in the builder's messages.
#include <string>
#include <string_view>

// The path as one line of text: line breaks and other control characters shown as escapes, so
// a message that names an awkward file still reads as one line.
std::string PrintablePath(std::string_view path);
