#include "builder/signing_key.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"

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
constexpr size_t kCheck = kSecret + crypto_sign_SECRETKEYBYTES;

// Wiped whatever way the function that holds it ends.
class SecretBytes {
 public:
  explicit SecretBytes(size_t size) : bytes_(size, '\0') {}
  ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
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
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  crypto_generichash_update(&state, blob + kSigAlg, 2);
  crypto_generichash_update(&state, blob + kKeyId, 8);
  crypto_generichash_update(&state, blob + kSecret, crypto_sign_SECRETKEYBYTES);
  crypto_generichash_final(&state, out, crypto_generichash_BYTES);
}

}  // namespace

struct SigningKey::Secret {
  unsigned char key[crypto_sign_SECRETKEYBYTES];
  ~Secret() { sodium_memzero(key, sizeof key); }
};

SigningKey::SigningKey() : secret_(std::make_unique<Secret>()) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

SigningKey SigningKey::Load(const std::string& path,
                            const std::function<std::string()>& askPassword) {
  if (sodium_init() < 0) throw std::runtime_error("the signature library cannot be initialised");
  const std::string named = "The signing key \"" + path + "\"";
  std::string fileText;
  try {
    fileText = ReadWholeFile(path);
  } catch (const std::system_error& e) {
    throw std::runtime_error(named + " cannot be read: " + e.code().message());
  }
  SecretBytes blob(kBlobSize + 1);
  {
    const bool commented = fileText.starts_with("untrusted comment:");
    SecretBytes line(0);
    line.text() = SecondLine(fileText);
    sodium_memzero(fileText.data(), fileText.size());
    size_t got = 0;
    const char* end = nullptr;
    if (!commented ||
        sodium_base642bin(blob.data(), blob.size(), line.text().data(), line.text().size(), nullptr,
                          &got, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.text().data() + line.text().size() || got != kBlobSize ||
        std::memcmp(blob.data() + kSigAlg, "Ed", 2) != 0 ||
        std::memcmp(blob.data() + kChkAlg, "B2", 2) != 0)
      throw std::runtime_error(named + " is not a minisign secret key");
  }
  unsigned char* b = blob.data();
  const bool encrypted = std::memcmp(b + kKdfAlg, "Sc", 2) == 0;
  if (!encrypted && (b[kKdfAlg] != 0 || b[kKdfAlg + 1] != 0))
    throw std::runtime_error(named + " is protected in a way minisign does not know");

  unsigned char check[crypto_generichash_BYTES];
  if (encrypted) {
    SecretBytes password(0);
    if (const char* fromEnvironment = std::getenv(kKeyPasswordVariable)) {
      password.text() = fromEnvironment;
    } else if (askPassword) {
      password.text() = askPassword();
    } else {
      throw std::runtime_error(named + " is protected by a password: set " + kKeyPasswordVariable);
    }
    SecretBytes stream(kKeyNumSkSize);
    if (crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), password.text().data(), password.text().size(), b + kSalt,
            LoadLittleEndian64(b + kOpsLimit),
            static_cast<size_t>(LoadLittleEndian64(b + kMemLimit))) != 0)
      throw std::runtime_error(named + " cannot be unlocked: not enough memory for its scrypt");
    for (size_t i = 0; i < kKeyNumSkSize; ++i) b[kKeyNumSk + i] ^= stream.data()[i];
    KeyChecksum(b, check);
    if (sodium_memcmp(check, b + kCheck, sizeof check) != 0)
      throw std::runtime_error("Wrong password for the signing key \"" + path + "\"");
  } else {
    // minisign leaves the check of an unencrypted key empty; newer versions may fill it in.
    KeyChecksum(b, check);
    if (!sodium_is_zero(b + kCheck, sizeof check) &&
        sodium_memcmp(check, b + kCheck, sizeof check) != 0)
      throw std::runtime_error(named + " is damaged");
  }

  SigningKey key;
  std::memcpy(key.secret_->key, b + kSecret, crypto_sign_SECRETKEYBYTES);
  std::memcpy(key.public_.keyId.data(), b + kKeyId, key.public_.keyId.size());
  // The secret key ends with its public half; it must be the one its seed gives, or every
  // signature we made would fail at the players' end.
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  if (crypto_sign_ed25519_sk_to_pk(publicKey, key.secret_->key) != 0)
    throw std::runtime_error(named + " is damaged");
  SecretBytes seed(crypto_sign_SEEDBYTES);
  SecretBytes derived(crypto_sign_SECRETKEYBYTES);
  unsigned char derivedPublic[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_seed(seed.data(), key.secret_->key);
  crypto_sign_seed_keypair(derivedPublic, derived.data(), seed.data());
  if (std::memcmp(derivedPublic, publicKey, sizeof publicKey) != 0)
    throw std::runtime_error(named + " is damaged");
  std::memcpy(key.public_.key.data(), publicKey, sizeof publicKey);
  return key;
}

std::string SigningKey::SignFile(const std::string& path, const std::string& trustedComment) const {
  MinisignSignatureFile sig;
  sig.untrustedComment = "signature from dravimont secret key";
  sig.prehashed = true;
  sig.keyId = public_.keyId;
  sig.trustedComment = trustedComment;
  const MinisignHash hash = MinisignFileHash(path);
  crypto_sign_detached(sig.signature.data(), nullptr, hash.data(), hash.size(), secret_->key);
  const std::string global = MinisignGlobalMessage(sig);
  crypto_sign_detached(sig.globalSignature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       secret_->key);
  return FormatMinisignSignature(sig);
}
