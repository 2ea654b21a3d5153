#pragma once
// Standard base64 (RFC 4648: "+" and "/", "=" padding), the text form of minisign's keys and
// signatures.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string EncodeBase64(std::span<const uint8_t> bytes);

// Decodes text into out, which must be exactly as long as what text stands for. False for
// anything but canonical base64 of that length: a character outside the alphabet (blanks and
// line breaks included), missing or extra padding, or padding bits that are not zero, so each
// key or signature has exactly one text form. out is left in an unspecified state then.
bool DecodeBase64(std::string_view text, std::span<uint8_t> out);
