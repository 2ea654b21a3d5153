#include <openssl/evp.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

#include "common/platform/crypto.h"

namespace platform {

namespace {

void InitSodium() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  if (!ready) throw std::runtime_error("the signature library cannot be initialised");
}

}  // namespace

struct Hash::State {
  HashKind kind;
  EVP_MD_CTX* sha256 = nullptr;
  crypto_generichash_state blake2b;

  explicit State(HashKind k) : kind(k) {}
  ~State() {
    EVP_MD_CTX_free(sha256);  // wipes what it held
    sodium_memzero(&blake2b, sizeof blake2b);
  }
  void Begin(size_t size) {
    if (kind == HashKind::kSha256) {
      if (EVP_DigestInit_ex(sha256, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot be started");
    } else {
      crypto_generichash_init(&blake2b, nullptr, 0, size);
    }
  }
};

Hash::Hash(HashKind kind) : state_(std::make_unique<State>(kind)) {
  if (kind == HashKind::kSha256) {
    state_->sha256 = EVP_MD_CTX_new();
    if (state_->sha256 == nullptr) throw std::runtime_error("SHA-256 cannot be started");
  } else {
    InitSodium();
  }
  state_->Begin(Size());
}

Hash::~Hash() = default;

size_t Hash::Size() const { return state_->kind == HashKind::kBlake2b512 ? 64 : 32; }

void Hash::Update(const void* data, size_t size) {
  if (size == 0) return;
  if (state_->kind == HashKind::kSha256) {
    if (EVP_DigestUpdate(state_->sha256, data, size) != 1)
      throw std::runtime_error("SHA-256 failed");
  } else {
    crypto_generichash_update(&state_->blake2b, static_cast<const unsigned char*>(data), size);
  }
}

void Hash::Final(std::span<uint8_t> digest) {
  if (digest.size() != Size()) throw std::logic_error("a digest of the wrong size was asked for");
  if (state_->kind == HashKind::kSha256) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->sha256, digest.data(), &length) != 1 || length != digest.size())
      throw std::runtime_error("SHA-256 failed");
  } else {
    crypto_generichash_final(&state_->blake2b, digest.data(), digest.size());
  }
  state_->Begin(Size());
}

void Ed25519PublicKeyOfSeed(std::span<const uint8_t, kEd25519SeedSize> seed,
                            std::span<uint8_t, kEd25519PublicKeySize> publicKey) {
  InitSodium();
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(publicKey.data(), secret, seed.data());
  sodium_memzero(secret, sizeof secret);
}

void Ed25519Sign(std::span<const uint8_t, kEd25519SecretKeySize> secretKey,
                 std::string_view message, std::span<uint8_t, kEd25519SignatureSize> signature) {
  if (message.size() > kEd25519MaxMessageSize)
    throw std::length_error("the message is too long to sign");
  InitSodium();
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secretKey.data());
}

bool Ed25519Verify(std::span<const uint8_t, kEd25519SignatureSize> signature,
                   std::string_view message,
                   std::span<const uint8_t, kEd25519PublicKeySize> publicKey) {
  if (message.size() > kEd25519MaxMessageSize) return false;
  InitSodium();
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), publicKey.data()) == 0;
}

bool DeriveScryptKey(std::span<uint8_t> out, std::string_view password,
                     std::span<const uint8_t, kScryptSaltSize> salt, uint64_t opsLimit,
                     uint64_t memLimit) {
  InitSodium();
  if (memLimit > SIZE_MAX) return false;
  return crypto_pwhash_scryptsalsa208sha256(out.data(), out.size(), password.data(),
                                            password.size(), salt.data(), opsLimit,
                                            static_cast<size_t>(memLimit)) == 0;
}

void WipeSecret(void* data, size_t size) { sodium_memzero(data, size); }

}  // namespace platform
