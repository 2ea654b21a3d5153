#include "common/minisign.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/file_hash.h"
#include "common/platform/crypto.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kPublicKeyBlob = 2 + 8 + 32;
constexpr size_t kSignatureBlob = 2 + 8 + 64;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Standard base64 that must come out at exactly want bytes.
bool DecodeExactly(const std::string& text, size_t want, std::vector<unsigned char>& out) {
  out.assign(want, 0);
  return DecodeBase64(text, out);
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

template <size_t N>
void CopyOut(const unsigned char* from, std::array<uint8_t, N>& to) {
  std::memcpy(to.data(), from, N);
}

[[noreturn]] void NotMinisign() {
  throw std::runtime_error("the signature file is not in minisign format");
}

}  // namespace

MinisignPublicKey ParseMinisignPublicKey(const std::string& text) {
  std::vector<unsigned char> blob;
  if (!DecodeExactly(Trim(text), kPublicKeyBlob, blob) || blob[0] != 'E' || blob[1] != 'd')
    throw std::runtime_error("the public key is not a minisign Ed25519 key");
  MinisignPublicKey key;
  CopyOut(blob.data() + 2, key.keyId);
  CopyOut(blob.data() + 10, key.key);
  return key;
}

std::string FormatMinisignPublicKey(const MinisignPublicKey& key) {
  std::vector<unsigned char> blob = {'E', 'd'};
  blob.insert(blob.end(), key.keyId.begin(), key.keyId.end());
  blob.insert(blob.end(), key.key.begin(), key.key.end());
  return EncodeBase64(blob);
}

MinisignSignatureFile ParseMinisignSignature(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    NotMinisign();
  // Whatever follows the four lines must be blank: minisign writes nothing more.
  for (size_t i = 4; i < lines.size(); ++i)
    if (!Trim(lines[i]).empty()) NotMinisign();
  std::vector<unsigned char> blob;
  std::vector<unsigned char> global;
  if (!DecodeExactly(Trim(lines[1]), kSignatureBlob, blob) ||
      !DecodeExactly(Trim(lines[3]), 64, global))
    NotMinisign();
  MinisignSignatureFile file;
  if (blob[0] != 'E' || (blob[1] != 'D' && blob[1] != 'd')) NotMinisign();
  file.prehashed = blob[1] == 'D';
  file.untrustedComment = lines[0].substr(kUntrustedPrefix.size());
  CopyOut(blob.data() + 2, file.keyId);
  CopyOut(blob.data() + 10, file.signature);
  file.trustedComment = lines[2].substr(kTrustedPrefix.size());
  CopyOut(global.data(), file.globalSignature);
  return file;
}

std::string FormatMinisignSignature(const MinisignSignatureFile& file) {
  for (const std::string* comment : {&file.untrustedComment, &file.trustedComment})
    if (comment->find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("a signature comment must be one line");
  std::vector<unsigned char> blob = {'E', static_cast<unsigned char>(file.prehashed ? 'D' : 'd')};
  blob.insert(blob.end(), file.keyId.begin(), file.keyId.end());
  blob.insert(blob.end(), file.signature.begin(), file.signature.end());
  std::string text;
  text += std::string(kUntrustedPrefix) + file.untrustedComment + "\n";
  text += EncodeBase64(blob) + "\n";
  text += std::string(kTrustedPrefix) + file.trustedComment + "\n";
  text += EncodeBase64(file.globalSignature) + "\n";
  return text;
}

std::string MinisignGlobalMessage(const MinisignSignatureFile& file) {
  std::string message(file.signature.begin(), file.signature.end());
  return message + file.trustedComment;
}

MinisignHash MinisignFileHash(const std::string& path) {
  platform::Hash hash(platform::HashKind::kBlake2b512);
  HashFile(path, hash);
  MinisignHash digest{};
  hash.Final(digest);
  return digest;
}

MinisignHash MinisignHashOf(std::string_view bytes) {
  platform::Hash hash(platform::HashKind::kBlake2b512);
  hash.Update(bytes.data(), bytes.size());
  MinisignHash digest{};
  hash.Final(digest);
  return digest;
}
