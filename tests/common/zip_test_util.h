#pragma once
// Helpers shared by the zip tests: the peer tools (Info-ZIP zip/unzip, Python's zipfile) run
// through the shell, raw file bytes, and little-endian fields read or patched at an offset.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/test_system.h"

namespace zip_test {

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Exit status of a shell command (-1 when it did not exit normally).
inline int RunShell(const std::string& command) {
  int rc = std::system(command.c_str());
#ifdef _WIN32
  return rc;
#else
  return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline uint32_t Le(const std::string& bytes, size_t offset, int width) {
  if (offset + static_cast<size_t>(width) > bytes.size())
    throw std::out_of_range("field beyond the end of the bytes");
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)]);
  return v;
}

inline void PutLe(std::string& bytes, size_t offset, int width, uint32_t v) {
  if (offset + static_cast<size_t>(width) > bytes.size())
    throw std::out_of_range("field beyond the end of the bytes");
  for (int i = 0; i < width; ++i)
    bytes[offset + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Deterministic bytes: stretches of noise that do not compress, and lines of words that do, so
// that both the literal and the match paths of the codecs are exercised.
inline std::string MixedContent(size_t size, uint32_t seed = 12345) {
  static const char* const kWords[] = {"alder", "birch", "cedar", "dune",  "ember", "fjord",
                                       "grove", "heath", "inlet", "jetty", "knoll", "lagoon"};
  std::string out;
  out.reserve(size);
  uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  while (out.size() < size) {
    if ((next() & 3) == 0) {
      for (int i = 0; i < 4096; ++i) out += static_cast<char>(next() & 0xFF);
    } else {
      for (int line = 0; line < 64; ++line) {
        out += std::to_string(next() % 100000);
        for (int w = 0; w < 8; ++w) {
          out += ' ';
          out += kWords[next() % 12];
        }
        out += '\n';
      }
    }
  }
  out.resize(size);
  return out;
}

// Runs a Python script (given as text) with arguments; returns its exit status.
inline int RunPython(const std::filesystem::path& folder, const std::string& script,
                     const std::string& args) {
  std::filesystem::path file = folder / "peer_script.py";
  Spit(file, script);
  return RunShell("python3 " + Quote(file.string()) + " " + args);
}

// Central directory offset and end record position of an archive without a comment.
inline size_t EndRecordOffset(const std::string& archive) { return archive.size() - 22; }
inline size_t CentralOffset(const std::string& archive) {
  return Le(archive, EndRecordOffset(archive) + 16, 4);
}

}  // namespace zip_test
