#include "common/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

[[noreturn]] void ThrowIoError(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), path);
}

void Begin(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 cannot be started");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::runtime_error("SHA-256 cannot be started");
  try {
    Begin(ctx_);
  } catch (...) {
    EVP_MD_CTX_free(ctx_);
    throw;
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* data, size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(ctx_, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_, digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error("SHA-256 failed");
  Begin(ctx_);
  return digest;
}

Sha256Digest FileSha256(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) ThrowIoError(errno, path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowIoError(errno, path);
  if (S_ISDIR(info.st_mode)) ThrowIoError(EISDIR, path);
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kBlock = 256 * 1024;
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  Sha256 hash;
  for (;;) {
    ssize_t got = ::read(file.get(), block.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowIoError(errno, path);
    }
    if (got == 0) break;
    hash.Update(block.get(), static_cast<size_t>(got));
  }
  return hash.Final();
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
