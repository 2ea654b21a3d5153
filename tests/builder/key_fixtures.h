#pragma once
// Signing keys for the builder's tests: minisign's own keys, protected ones that unlock quickly,
// and the environment a test sets for one run.
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/platform/console.h"
#include "common/platform/crypto.h"
#include "tests/support/temp_dir.h"

namespace keyfixtures {

namespace fs = std::filesystem;

// Sets (or unsets, for nullptr) an environment variable for one test and the programs it starts.
// On Windows the value is UTF-8 text and goes into the process's wide environment, where the
// programs read it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value)
      : name_(name), old_(platform::EnvironmentVariable(name)) {
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    const std::wstring name = PathOf(name_).wstring();
    ::SetEnvironmentVariableW(name.c_str(),
                              value != nullptr ? PathOf(value).wstring().c_str() : nullptr);
#else
    if (value != nullptr)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string Base64(const std::vector<unsigned char>& bytes) { return EncodeBase64(bytes); }

inline std::vector<unsigned char> KeyBlob(const fs::path& secretFile) {
  std::ifstream in(secretFile);
  std::string comment, line;
  std::getline(in, comment);
  std::getline(in, line);
  std::vector<unsigned char> blob(158);
  EXPECT_TRUE(DecodeBase64(line, blob)) << line;
  return blob;
}

// Protects an unencrypted minisign key with a password the way minisign does, but with scrypt's
// interactive limits (libsodium's) instead of minisign's 1 GiB ones, so a test can unlock it many
// times. The limits travel in the file; minisign reads them from there.
inline fs::path EncryptKey(const fs::path& plainFile, const std::string& password,
                           const fs::path& out) {
  constexpr uint64_t kOpsLimitInteractive = 524288;
  constexpr uint64_t kMemLimitInteractive = 16777216;
  std::vector<unsigned char> blob = KeyBlob(plainFile);
  std::memcpy(blob.data() + 2, "Sc", 2);
  std::random_device random;
  for (size_t i = 6; i < 38; ++i) blob[i] = static_cast<unsigned char>(random());
  for (int i = 0; i < 8; ++i) {
    blob[38 + i] = static_cast<unsigned char>(kOpsLimitInteractive >> (8 * i));
    blob[46 + i] = static_cast<unsigned char>(kMemLimitInteractive >> (8 * i));
  }
  platform::Hash check(platform::HashKind::kBlake2b256);
  check.Update(blob.data(), 2);
  check.Update(blob.data() + 54, 8 + 64);
  check.Final(std::span<uint8_t>(blob.data() + 126, 32));
  std::vector<unsigned char> stream(104);
  EXPECT_TRUE(platform::DeriveScryptKey(stream, password,
                                        std::span<const uint8_t, 32>(blob.data() + 6, 32),
                                        kOpsLimitInteractive, kMemLimitInteractive));
  for (size_t i = 0; i < stream.size(); ++i) blob[54 + i] ^= stream[i];
  std::ofstream(out, std::ios::binary) << "untrusted comment: minisign encrypted secret key\n"
                                       << Base64(blob) << "\n";
  return out;
}

}  // namespace keyfixtures
