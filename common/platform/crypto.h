#pragma once
// The cryptography the update package needs, taken from the system's libraries: the hashes that
// pin archives and that minisign signs, Ed25519, and the scrypt that unlocks a protected key.
// crypto_posix.cc takes them from OpenSSL's libcrypto (SHA-256, with the processor's SHA
// instructions) and libsodium (the rest), crypto_windows.cc from the system's CNG (SHA-256) and
// libgcrypt (the rest). Every caller sees the same results on both; failures of the library
// itself are std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

enum class HashKind {
  kSha256,      // 32 bytes
  kBlake2b256,  // 32 bytes, unkeyed
  kBlake2b512,  // 64 bytes, unkeyed
};

// A hash fed piece by piece; the whole input is never held. Its state is wiped when it ends.
class Hash {
 public:
  explicit Hash(HashKind kind);
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  size_t Size() const;  // of the digest, in bytes
  void Update(const void* data, size_t size);
  // Writes the digest of everything fed so far (digest must hold exactly Size() bytes); the hash
  // then starts afresh.
  void Final(std::span<uint8_t> digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline constexpr size_t kEd25519SeedSize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
// The seed followed by the public key, as libsodium and minisign keep a secret key.
inline constexpr size_t kEd25519SecretKeySize = 64;
inline constexpr size_t kEd25519SignatureSize = 64;

// The longest message Ed25519Sign and Ed25519Verify take. libgcrypt carries a message in an
// S-expression, whose lengths have 16 bits: a message near 64 KiB fails there, or aborts the
// process. Both builds keep to the same bound, below that with room to spare, so a message signs
// and verifies on both systems or on neither. What we sign (a file's hash, a signature and its
// trusted comment) is far shorter.
inline constexpr size_t kEd25519MaxMessageSize = 65000;

// The public key a seed gives.
void Ed25519PublicKeyOfSeed(std::span<const uint8_t, kEd25519SeedSize> seed,
                            std::span<uint8_t, kEd25519PublicKeySize> publicKey);
// Throws std::length_error for a message longer than kEd25519MaxMessageSize.
void Ed25519Sign(std::span<const uint8_t, kEd25519SecretKeySize> secretKey,
                 std::string_view message, std::span<uint8_t, kEd25519SignatureSize> signature);
// False for a signature that is not one of message by publicKey, a malleable one (its S not
// below the group order) included, and for a message longer than kEd25519MaxMessageSize.
bool Ed25519Verify(std::span<const uint8_t, kEd25519SignatureSize> signature,
                   std::string_view message,
                   std::span<const uint8_t, kEd25519PublicKeySize> publicKey);

inline constexpr size_t kScryptSaltSize = 32;
// scrypt (Salsa20/8, SHA-256) of password, as minisign derives the key stream of a protected
// secret key: N, r and p follow from opsLimit and memLimit the way libsodium's
// crypto_pwhash_scryptsalsa208sha256 picks them, so the limits a key file carries give the same
// bytes on every system. False when the memory the limits ask for cannot be had, or the limits
// give no valid scrypt.
bool DeriveScryptKey(std::span<uint8_t> out, std::string_view password,
                     std::span<const uint8_t, kScryptSaltSize> salt, uint64_t opsLimit,
                     uint64_t memLimit);

// Overwrites size bytes at data with zeros in a way the compiler cannot leave out.
void WipeSecret(void* data, size_t size);

}  // namespace platform
