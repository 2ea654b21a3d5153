#pragma once
// SHA-256, the strong hash a signed update list pins every archive with. Taken from the system's
// library (platform/crypto.h); on Linux that is OpenSSL's libcrypto, which uses the processor's
// SHA instructions where there are any, so hashing keeps up with a download or a build instead
// of slowing either.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/platform/crypto.h"

using Sha256Digest = std::array<uint8_t, 32>;

// Fed piece by piece as the bytes arrive; the whole input is never held.
class Sha256 {
 public:
  Sha256();  // throws std::runtime_error when the library cannot start a hash

  void Update(const void* data, size_t size) { hash_.Update(data, size); }
  // The digest of everything fed so far; the hasher then starts afresh.
  Sha256Digest Final();

 private:
  platform::Hash hash_;
};

// The digest of a whole file. Throws std::system_error naming the file when it cannot be read,
// HashCancelled when cancelRequested (asked before every block) says so.
Sha256Digest FileSha256(const std::string& path, const std::function<bool()>& cancelRequested = {});

// 64 lower-case hex digits, as the list carries it.
std::string Sha256Hex(const Sha256Digest& digest);
// Exactly 64 hex digits (either case); false for anything else.
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest);
