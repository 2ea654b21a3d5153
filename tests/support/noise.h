#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Bytes that deflate does not shrink, so an archive is as large as its file and takes its time
// to make; the same seed gives the same bytes.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string noise(size, '\0');
  for (char& c : noise) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return noise;
}
