#include "updater/signature.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr size_t kPublicKeyBlob = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureBlob = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Decodes standard base64 that must come out at exactly want bytes.
bool DecodeBase64(const std::string& text, size_t want, std::vector<unsigned char>& out) {
  out.assign(want + 1, 0);
  size_t got = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &got, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (end != text.data() + text.size() || got != want) return false;
  out.resize(got);
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? lf : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::array<unsigned char, crypto_generichash_BYTES_MAX> HashFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("the signed file \"" + path + "\" cannot be read");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize n = in.gcount();
    if (n > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(n));
  }
  if (in.bad()) Fail("the signed file \"" + path + "\" cannot be read");
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

void VerifyMinisignSignature(const std::string& publicKey, const std::string& signatureText,
                             const std::string& filePath) {
  if (sodium_init() < 0) Fail("the signature library cannot be initialised");

  std::vector<unsigned char> key;
  if (!DecodeBase64(Trim(publicKey), kPublicKeyBlob, key) || key[0] != 'E' || key[1] != 'd')
    Fail("the public key is not a minisign Ed25519 key");

  std::vector<std::string> lines = Lines(signatureText);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    Fail("the signature file is not in minisign format");
  std::vector<unsigned char> sig;
  if (!DecodeBase64(Trim(lines[1]), kSignatureBlob, sig))
    Fail("the signature file is not in minisign format");
  std::vector<unsigned char> globalSig;
  if (!DecodeBase64(Trim(lines[3]), crypto_sign_BYTES, globalSig))
    Fail("the signature file is not in minisign format");

  // Only the prehashed form: the legacy one would have us hold the whole file in memory.
  if (sig[0] != 'E' || sig[1] != 'D') Fail("the signature is not a prehashed Ed25519 signature");
  if (std::memcmp(sig.data() + 2, key.data() + 2, kKeyIdBytes) != 0)
    Fail("the file was signed with another key");

  const unsigned char* pk = key.data() + 2 + kKeyIdBytes;
  const unsigned char* fileSig = sig.data() + 2 + kKeyIdBytes;
  auto hash = HashFile(filePath);
  if (crypto_sign_verify_detached(fileSig, hash.data(), hash.size(), pk) != 0)
    Fail("the signature does not match the file");

  std::string trusted = lines[2].substr(kTrustedPrefix.size());
  std::vector<unsigned char> signedComment(fileSig, fileSig + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(globalSig.data(), signedComment.data(), signedComment.size(),
                                  pk) != 0)
    Fail("the signature's trusted comment has been altered");
}
