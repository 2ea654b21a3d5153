#include <gcrypt.h>
#include <windows.h>
// After windows.h, whose types it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/platform/crypto.h"

namespace platform {

namespace {

void InitGcrypt() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // Key material goes to libgcrypt's secure memory, which it wipes when it frees it. Windows
    // cannot keep that memory from being paged out the way mlock does; libgcrypt would say so on
    // stderr at every start.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, 32768, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  if (!ready) throw std::runtime_error("the cryptography library cannot be initialised");
}

[[noreturn]] void Fail(const char* what, gcry_error_t error) {
  throw std::runtime_error(std::string(what) + ": " + gcry_strerror(error));
}

int Algorithm(HashKind kind) {
  switch (kind) {
    case HashKind::kSha256:
      return GCRY_MD_NONE;  // the system's own, through CNG
    case HashKind::kBlake2b256:
      return GCRY_MD_BLAKE2B_256;
    case HashKind::kBlake2b512:
      return GCRY_MD_BLAKE2B_512;
  }
  return GCRY_MD_NONE;
}

// Frees an S-expression however the function that built it ends.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(sexp_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  gcry_sexp_t* out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

// A copy of a secret in libgcrypt's secure memory: an S-expression built from it is kept there
// too, and wiped when released.
class SecureCopy {
 public:
  SecureCopy(const uint8_t* data, size_t size)
      : bytes_(static_cast<uint8_t*>(gcry_malloc_secure(size))) {
    if (bytes_ == nullptr) throw std::runtime_error("no memory for the secret key");
    std::memcpy(bytes_, data, size);
  }
  ~SecureCopy() { gcry_free(bytes_); }
  SecureCopy(const SecureCopy&) = delete;
  SecureCopy& operator=(const SecureCopy&) = delete;
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t* bytes_;
};

void BuildMessage(Sexp& data, std::string_view message) {
  if (gcry_error_t error =
          gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data()))
    Fail("the message cannot be signed", error);
}

// The 32 bytes of the value named name in a signature.
bool SignaturePart(gcry_sexp_t signature, const char* name, uint8_t* out) {
  gcry_sexp_t part = gcry_sexp_find_token(signature, name, 0);
  if (part == nullptr) return false;
  size_t size = 0;
  const char* bytes = gcry_sexp_nth_data(part, 1, &size);
  const bool whole = bytes != nullptr && size == 32;
  if (whole) std::memcpy(out, bytes, 32);
  gcry_sexp_release(part);
  return whole;
}

// The order of Ed25519's group, little-endian. A signature's S must lie below it: S plus the
// order would pass the group equation as well, and libsodium refuses it.
constexpr uint8_t kGroupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool BelowGroupOrder(const uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  return false;
}

// N (as its base-2 logarithm), r and p from minisign's limits, exactly as libsodium's
// crypto_pwhash_scryptsalsa208sha256 picks them; false where libsodium's scrypt would refuse
// them, or where libgcrypt cannot take N (beyond 2^30, which asks for 1 TiB and more).
bool PickScryptCost(uint64_t opsLimit, uint64_t memLimit, unsigned& nLog2, uint32_t& p) {
  constexpr uint64_t r = 8;  // libsodium's choice, and the one libgcrypt's scrypt is made for
  opsLimit = std::max<uint64_t>(opsLimit, 32768);
  auto largestN = [](uint64_t maxN) {
    unsigned n = 1;
    while (n < 63 && (uint64_t{1} << n) <= maxN / 2) ++n;
    return n;
  };
  if (opsLimit < memLimit / 32) {
    p = 1;
    nLog2 = largestN(opsLimit / (r * 4));
  } else {
    nLog2 = largestN(memLimit / (r * 128));
    uint64_t maxrp = (opsLimit / 4) / (uint64_t{1} << nLog2);
    if (maxrp > 0x3fffffff) maxrp = 0x3fffffff;
    p = static_cast<uint32_t>(maxrp / r);
  }
  return p != 0 && r * p < (uint64_t{1} << 30) && nLog2 <= 30;
}

}  // namespace

// SHA-256 comes from the system's CNG, which picks the processor's SHA instructions itself; the
// BLAKE2b that minisign needs, which CNG lacks, from libgcrypt.
class CngSha256 {
 public:
  CngSha256() {
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      throw std::runtime_error("SHA-256 cannot be started");
    Restart();
  }
  ~CngSha256() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  CngSha256(const CngSha256&) = delete;
  CngSha256& operator=(const CngSha256&) = delete;

  void Update(const uint8_t* data, size_t size) {
    while (size != 0) {
      const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
      if (!BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<PUCHAR>(data), piece, 0)))
        throw std::runtime_error("SHA-256 failed");
      data += piece;
      size -= piece;
    }
  }
  void Final(std::span<uint8_t> digest) {
    if (!BCRYPT_SUCCESS(
            BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0)))
      throw std::runtime_error("SHA-256 failed");
    Restart();
  }

 private:
  // A finished CNG hash object cannot be fed again; a fresh one starts the next digest.
  void Restart() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    hash_ = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
      throw std::runtime_error("SHA-256 cannot be started");
  }

  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

struct Hash::State {
  HashKind kind;
  gcry_md_hd_t handle = nullptr;
  std::unique_ptr<CngSha256> sha256;
  explicit State(HashKind k) : kind(k) {}
  ~State() { gcry_md_close(handle); }  // wipes what it held
};

Hash::Hash(HashKind kind) : state_(std::make_unique<State>(kind)) {
  if (kind == HashKind::kSha256) {
    state_->sha256 = std::make_unique<CngSha256>();
    return;
  }
  InitGcrypt();
  if (gcry_error_t error = gcry_md_open(&state_->handle, Algorithm(kind), 0))
    Fail("the hash cannot be started", error);
}

Hash::~Hash() = default;

size_t Hash::Size() const { return state_->kind == HashKind::kBlake2b512 ? 64 : 32; }

void Hash::Update(const void* data, size_t size) {
  if (size == 0) return;
  if (state_->sha256) {
    state_->sha256->Update(static_cast<const uint8_t*>(data), size);
    return;
  }
  gcry_md_write(state_->handle, data, size);
}

void Hash::Final(std::span<uint8_t> digest) {
  if (digest.size() != Size()) throw std::logic_error("a digest of the wrong size was asked for");
  if (state_->sha256) {
    state_->sha256->Final(digest);
    return;
  }
  const int algorithm = Algorithm(state_->kind);
  const unsigned char* result = gcry_md_read(state_->handle, algorithm);
  if (result == nullptr) throw std::runtime_error("the hash failed");
  std::memcpy(digest.data(), result, digest.size());
  gcry_md_reset(state_->handle);
}

void Ed25519PublicKeyOfSeed(std::span<const uint8_t, kEd25519SeedSize> seed,
                            std::span<uint8_t, kEd25519PublicKeySize> publicKey) {
  InitGcrypt();
  SecureCopy secret(seed.data(), seed.size());
  Sexp key;
  if (gcry_error_t error = gcry_sexp_build(
          key.out(), nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
          static_cast<int>(seed.size()), secret.data()))
    Fail("the secret key cannot be read", error);
  gcry_ctx_t context = nullptr;
  if (gcry_error_t error = gcry_mpi_ec_new(&context, key.get(), nullptr))
    Fail("the secret key cannot be read", error);
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
  gcry_ctx_release(context);
  unsigned int bits = 0;
  const void* encoded = point != nullptr ? gcry_mpi_get_opaque(point, &bits) : nullptr;
  const bool whole = encoded != nullptr && bits == 8 * kEd25519PublicKeySize;
  if (whole) std::memcpy(publicKey.data(), encoded, publicKey.size());
  gcry_mpi_release(point);
  if (!whole) throw std::runtime_error("the public key cannot be derived");
}

void Ed25519Sign(std::span<const uint8_t, kEd25519SecretKeySize> secretKey,
                 std::string_view message, std::span<uint8_t, kEd25519SignatureSize> signature) {
  if (message.size() > kEd25519MaxMessageSize)
    throw std::length_error("the message is too long to sign");
  InitGcrypt();
  SecureCopy secret(secretKey.data(), secretKey.size());
  Sexp key;
  Sexp data;
  Sexp result;
  if (gcry_error_t error = gcry_sexp_build(
          key.out(), nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
          static_cast<int>(kEd25519PublicKeySize), secret.data() + kEd25519SeedSize,
          static_cast<int>(kEd25519SeedSize), secret.data()))
    Fail("the secret key cannot be read", error);
  BuildMessage(data, message);
  if (gcry_error_t error = gcry_pk_sign(result.out(), data.get(), key.get()))
    Fail("signing failed", error);
  if (!SignaturePart(result.get(), "r", signature.data()) ||
      !SignaturePart(result.get(), "s", signature.data() + 32))
    throw std::runtime_error("signing gave no Ed25519 signature");
}

bool Ed25519Verify(std::span<const uint8_t, kEd25519SignatureSize> signature,
                   std::string_view message,
                   std::span<const uint8_t, kEd25519PublicKeySize> publicKey) {
  if (message.size() > kEd25519MaxMessageSize) return false;
  InitGcrypt();
  if (!BelowGroupOrder(signature.data() + 32)) return false;
  Sexp key;
  Sexp data;
  Sexp value;
  if (gcry_sexp_build(key.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) != 0 ||
      gcry_sexp_build(value.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                      32, signature.data() + 32) != 0)
    return false;
  BuildMessage(data, message);
  return gcry_pk_verify(value.get(), data.get(), key.get()) == 0;
}

bool DeriveScryptKey(std::span<uint8_t> out, std::string_view password,
                     std::span<const uint8_t, kScryptSaltSize> salt, uint64_t opsLimit,
                     uint64_t memLimit) {
  InitGcrypt();
  unsigned nLog2 = 0;
  uint32_t p = 0;
  if (!PickScryptCost(opsLimit, memLimit, nLog2, p)) return false;
  // libgcrypt refuses a missing password but takes an empty one.
  const char* text = password.data() != nullptr ? password.data() : "";
  return gcry_kdf_derive(text, password.size(), GCRY_KDF_SCRYPT, 1 << nLog2, salt.data(),
                         salt.size(), p, out.size(), out.data()) == 0;
}

void WipeSecret(void* data, size_t size) { ::SecureZeroMemory(data, size); }

}  // namespace platform
