#pragma once
// CRC-32 of zip and IEEE 802.3 (reflected polynomial 0xEDB88320). A file's checksum travels as
// unsigned decimal text, which the updater compares character for character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The standard 256-entry table, built before main() runs and only read afterwards.
const std::array<uint32_t, 256>& Crc32Table();

// Advances a raw CRC register (no preset, no final complement) over len bytes. A null buffer
// or a zero length returns the value unchanged. Uses carry-less multiplication when the CPU
// has it, the table loop otherwise; both give the same result.
uint32_t UpdateCrc32(uint32_t value, const void* buffer, size_t len);

// The plain table loop, kept callable so tests and benchmarks can compare against it.
uint32_t UpdateCrc32Table(uint32_t value, const void* buffer, size_t len);

// Preset, update, complement: the CRC-32 that zip tools report.
inline uint32_t Crc32Of(const void* buffer, size_t len) {
  return ~UpdateCrc32(0xFFFFFFFFu, buffer, len);
}

class Crc32Cancelled : public std::runtime_error {
 public:
  Crc32Cancelled() : std::runtime_error("cancelled") {}
};

// The checksum of a whole file. Throws std::system_error when the file cannot be opened or read.
// cancelRequested, when given, is asked before every block is read; true abandons the file with
// Crc32Cancelled, so a stop never waits for the rest of a large file.
uint32_t FileCrc32(const std::string& path, const std::function<bool()>& cancelRequested = {});

// Unsigned decimal text: digits only, no sign, "0" for zero.
std::string Crc32Text(uint32_t value);

// Which implementation UpdateCrc32 picked at run time ("vpclmulqdq", "pclmulqdq" or "table").
const char* Crc32Implementation();
