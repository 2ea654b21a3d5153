#include "builder/signing_key.h"

#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/platform/console.h"
#include "common/platform/crypto.h"

namespace {

// The secret key file's blob, as minisign lays it out.
constexpr size_t kSigAlg = 0;     // "Ed"
constexpr size_t kKdfAlg = 2;     // "Sc" (scrypt) or two zero bytes (unencrypted)
constexpr size_t kChkAlg = 4;     // "B2" (BLAKE2b)
constexpr size_t kSalt = 6;       // 32 bytes
constexpr size_t kOpsLimit = 38;  // 8 bytes, little-endian
constexpr size_t kMemLimit = 46;  // 8 bytes, little-endian
constexpr size_t kKeyNumSk = 54;  // key id (8), secret key (64), checksum (32): encrypted
constexpr size_t kKeyNumSkSize = 104;
constexpr size_t kBlobSize = kKeyNumSk + kKeyNumSkSize;
constexpr size_t kKeyId = kKeyNumSk;
constexpr size_t kSecret = kKeyNumSk + 8;
constexpr size_t kCheck = kSecret + platform::kEd25519SecretKeySize;
constexpr size_t kCheckSize = 32;

// Wiped whatever way the function that holds it ends.
class SecretBytes {
 public:
  explicit SecretBytes(size_t size) : bytes_(size, '\0') {}
  ~SecretBytes() { platform::WipeSecret(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  std::string& text() { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

uint64_t LoadLittleEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::string SecondLine(const std::string& text) {
  size_t first = text.find('\n');
  if (first == std::string::npos) return std::string();
  size_t end = text.find('\n', first + 1);
  std::string line = text.substr(first + 1, end == std::string::npos ? end : end - first - 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// minisign's check of a decrypted key: BLAKE2b-256 over the algorithm, key id and secret key.
void KeyChecksum(const unsigned char* blob, unsigned char* out) {
  platform::Hash hash(platform::HashKind::kBlake2b256);
  hash.Update(blob + kSigAlg, 2);
  hash.Update(blob + kKeyId, 8);
  hash.Update(blob + kSecret, platform::kEd25519SecretKeySize);
  hash.Final(std::span<uint8_t>(out, kCheckSize));
}

// Whether two checksums agree, looking at every byte whatever the first difference.
bool SameChecksum(const unsigned char* a, const unsigned char* b) {
  unsigned char differ = 0;
  for (size_t i = 0; i < kCheckSize; ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

bool AllZero(const unsigned char* bytes, size_t size) {
  unsigned char any = 0;
  for (size_t i = 0; i < size; ++i) any |= bytes[i];
  return any == 0;
}

}  // namespace

struct SigningKey::Secret {
  unsigned char key[platform::kEd25519SecretKeySize];
  ~Secret() { platform::WipeSecret(key, sizeof key); }
};

SigningKey::SigningKey() : secret_(std::make_unique<Secret>()) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

SigningKey SigningKey::Load(const std::string& path,
                            const std::function<std::string()>& askPassword) {
  const std::string named = "The signing key \"" + path + "\"";
  std::string fileText;
  try {
    fileText = ReadWholeFile(path);
  } catch (const std::system_error& e) {
    throw std::runtime_error(named + " cannot be read: " + e.code().message());
  }
  SecretBytes blob(kBlobSize);
  {
    const bool commented = fileText.starts_with("untrusted comment:");
    SecretBytes line(0);
    line.text() = SecondLine(fileText);
    platform::WipeSecret(fileText.data(), fileText.size());
    if (!commented || !DecodeBase64(line.text(), std::span<uint8_t>(blob.data(), blob.size())) ||
        std::memcmp(blob.data() + kSigAlg, "Ed", 2) != 0 ||
        std::memcmp(blob.data() + kChkAlg, "B2", 2) != 0)
      throw std::runtime_error(named + " is not a minisign secret key");
  }
  unsigned char* b = blob.data();
  const bool encrypted = std::memcmp(b + kKdfAlg, "Sc", 2) == 0;
  if (!encrypted && (b[kKdfAlg] != 0 || b[kKdfAlg + 1] != 0))
    throw std::runtime_error(named + " is protected in a way minisign does not know");

  unsigned char check[kCheckSize];
  if (encrypted) {
    SecretBytes password(0);
    if (std::optional<std::string> fromEnvironment =
            platform::EnvironmentVariable(kKeyPasswordVariable)) {
      password.text() = *fromEnvironment;
      platform::WipeSecret(fromEnvironment->data(), fromEnvironment->size());
    } else if (askPassword) {
      password.text() = askPassword();
    } else {
      throw std::runtime_error(named + " is protected by a password: set " + kKeyPasswordVariable);
    }
    SecretBytes stream(kKeyNumSkSize);
    if (!platform::DeriveScryptKey(
            std::span<uint8_t>(stream.data(), stream.size()), password.text(),
            std::span<const uint8_t, platform::kScryptSaltSize>(b + kSalt,
                                                                platform::kScryptSaltSize),
            LoadLittleEndian64(b + kOpsLimit), LoadLittleEndian64(b + kMemLimit)))
      throw std::runtime_error(named + " cannot be unlocked: not enough memory for its scrypt");
    for (size_t i = 0; i < kKeyNumSkSize; ++i) b[kKeyNumSk + i] ^= stream.data()[i];
    KeyChecksum(b, check);
    if (!SameChecksum(check, b + kCheck))
      throw std::runtime_error("Wrong password for the signing key \"" + path + "\"");
  } else {
    // minisign leaves the check of an unencrypted key empty; newer versions may fill it in.
    KeyChecksum(b, check);
    if (!AllZero(b + kCheck, kCheckSize) && !SameChecksum(check, b + kCheck))
      throw std::runtime_error(named + " is damaged");
  }

  SigningKey key;
  std::memcpy(key.secret_->key, b + kSecret, sizeof key.secret_->key);
  std::memcpy(key.public_.keyId.data(), b + kKeyId, key.public_.keyId.size());
  // The secret key ends with its public half; it must be the one its seed gives, or every
  // signature we made would fail at the players' end.
  std::memcpy(key.public_.key.data(), b + kSecret + platform::kEd25519SeedSize,
              key.public_.key.size());
  std::array<uint8_t, platform::kEd25519PublicKeySize> derived{};
  platform::Ed25519PublicKeyOfSeed(std::span<const uint8_t, platform::kEd25519SeedSize>(
                                       key.secret_->key, platform::kEd25519SeedSize),
                                   derived);
  if (derived != key.public_.key) throw std::runtime_error(named + " is damaged");
  return key;
}

std::string SigningKey::SignFile(const std::string& path, const std::string& trustedComment) const {
  MinisignSignatureFile sig;
  sig.untrustedComment = "signature from dravimont secret key";
  sig.prehashed = true;
  sig.keyId = public_.keyId;
  sig.trustedComment = trustedComment;
  const MinisignHash hash = MinisignFileHash(path);
  const std::span<const uint8_t, platform::kEd25519SecretKeySize> secret(secret_->key);
  platform::Ed25519Sign(secret,
                        std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()),
                        sig.signature);
  platform::Ed25519Sign(secret, MinisignGlobalMessage(sig), sig.globalSignature);
  return FormatMinisignSignature(sig);
}
