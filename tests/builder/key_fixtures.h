#pragma once
// Signing keys for the builder's tests: minisign's own keys, protected ones that unlock quickly,
// and the environment a test sets for one run.
#include <sodium.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keyfixtures {

namespace fs = std::filesystem;

// Sets (or unsets, for nullptr) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

inline std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

inline std::vector<unsigned char> KeyBlob(const fs::path& secretFile) {
  std::ifstream in(secretFile);
  std::string comment, line;
  std::getline(in, comment);
  std::getline(in, line);
  std::vector<unsigned char> blob(line.size());
  size_t got = 0;
  EXPECT_EQ(sodium_base642bin(blob.data(), blob.size(), line.data(), line.size(), nullptr, &got,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  blob.resize(got);
  return blob;
}

// Protects an unencrypted minisign key with a password the way minisign does, but with scrypt's
// interactive limits instead of minisign's 1 GiB ones, so a test can unlock it many times. The
// limits travel in the file; minisign reads them from there.
inline fs::path EncryptKey(const fs::path& plainFile, const std::string& password,
                           const fs::path& out) {
  std::vector<unsigned char> blob = KeyBlob(plainFile);
  EXPECT_EQ(blob.size(), 158u);
  if (blob.size() != 158u) return out;
  std::memcpy(blob.data() + 2, "Sc", 2);
  randombytes_buf(blob.data() + 6, 32);
  const uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE;
  const uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE;
  for (int i = 0; i < 8; ++i) {
    blob[38 + i] = static_cast<unsigned char>(ops >> (8 * i));
    blob[46 + i] = static_cast<unsigned char>(mem >> (8 * i));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, blob.data(), 2);
  crypto_generichash_update(&state, blob.data() + 54, 8 + 64);
  crypto_generichash_final(&state, blob.data() + 126, 32);
  std::vector<unsigned char> stream(104);
  EXPECT_EQ(crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                               password.size(), blob.data() + 6, ops, mem),
            0);
  for (size_t i = 0; i < stream.size(); ++i) blob[54 + i] ^= stream[i];
  std::ofstream(out) << "untrusted comment: minisign encrypted secret key\n"
                     << Base64(blob) << "\n";
  return out;
}

}  // namespace keyfixtures
