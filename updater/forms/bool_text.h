#pragma once
// The game's option file stores its switches as text; the game writes "true"/"false" but also
// accepts numbers, so both forms are read.
#include <string_view>

// A number (optional sign, digits with an optional fraction, optional exponent) is true when it
// is not zero; otherwise "true" or "false" in any letter case. Anything else, the empty text
// included, throws std::invalid_argument naming the key and the text.
bool BoolFromText(std::string_view key, std::string_view text);
