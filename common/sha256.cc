#include "common/sha256.h"

#include <string>

#include "common/file_hash.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() : hash_(platform::HashKind::kSha256) {}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  hash_.Final(digest);
  return digest;
}

Sha256Digest FileSha256(const std::string& path, const std::function<bool()>& cancelRequested) {
  platform::Hash hash(platform::HashKind::kSha256);
  HashFile(path, hash, cancelRequested);
  Sha256Digest digest{};
  hash.Final(digest);
  return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

bool ParseSha256Hex(std::string_view text, Sha256Digest& digest) {
  if (text.size() != digest.size() * 2) return false;
  Sha256Digest parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    parsed[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  digest = parsed;
  return true;
}
