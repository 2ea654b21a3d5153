#pragma once
// How an error's text ends wherever a person reads it: the windows' error boxes, the consoles'
// closing lines. Messages are written without a final full stop, and exceptions from libraries
// may bring one of their own; either way the reader sees exactly one.
#include <string>
#include <string_view>

// what with a full stop added, unless one already ends it.
std::string ErrorText(std::string_view what);
