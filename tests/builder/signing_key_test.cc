// The operator's secret key as minisign makes it, and signatures that minisign itself accepts:
// byte for byte the ones minisign made with the same key, and, where minisign runs, checked by it.
#include "builder/signing_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/builder/key_fixtures.h"
#include "tests/builder/run_process.h"
#include "tests/support/minisign_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_system.h"
#ifndef _WIN32
#include "tests/updater/support/minisign_tool.h"
#endif

namespace fs = std::filesystem;
namespace fixture = minisignfixture;

namespace {

using keyfixtures::Base64;
using keyfixtures::EncryptKey;
using keyfixtures::KeyBlob;
using keyfixtures::ScopedEnv;

// minisign itself, where it runs (callers check kHavePeers first).
std::string MinisignPath() {
#ifdef _WIN32
  return "minisign-runs-on-linux-only";
#else
  return testproc::MinisignProgram();
#endif
}

ProcessResult RunMinisign(std::vector<std::string> args, const fs::path& folder) {
  args.insert(args.begin(), MinisignPath());
  return RunProcess(args, folder);
}

// Runs "minisign -V" on file with the public key; "" when it verified, else what it printed.
std::string MinisignVerify(const fs::path& folder, const std::string& publicKey,
                           const fs::path& file, const fs::path& signature) {
  ProcessResult r =
      RunMinisign({"-V", "-P", publicKey, "-m", Utf8Of(file), "-x", Utf8Of(signature)}, folder);
  return r.exitCode == 0 ? std::string() : r.out + r.err;
}

// A .minisig without its first line, the untrusted comment, which names the program that signed.
std::string WithoutUntrustedComment(const std::string& signature) {
  return signature.substr(signature.find('\n') + 1);
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

class SigningKeys : public testing::Test {
 protected:
  void SetUp() override {
    plainFile_ = dir_.Write("operator.key", std::string(fixture::kSecretKey));
    file_ = dir_.Write("Upload/updates.lst", std::string(fixture::kSignedFile));
  }
  // Signs file_ with the key under the fixture's trusted comment and checks the result: for the
  // fixture's key it must be minisign's own signature, byte for byte; where minisign runs, it
  // must accept it. "" when it holds.
  std::string SignAndCheck(const SigningKey& key) {
    const std::string sig = key.SignFile(Utf8Of(file_), std::string(fixture::kTrustedComment));
    const fs::path sigFile = dir_.Write("updates.lst.minisig", sig);
    const std::string publicKey = FormatMinisignPublicKey(key.PublicKey());
    bool checked = false;
    if (publicKey == fixture::kPublicKey) {
      checked = true;
      if (!sig.starts_with("untrusted comment: signature from dravimont secret key\n"))
        return "untrusted comment: " + sig;
      if (WithoutUntrustedComment(sig) != WithoutUntrustedComment(std::string(fixture::kSignature)))
        return "not minisign's signature: " + sig;
    }
    if (kHavePeers) {
      checked = true;
      if (std::string refused = MinisignVerify(dir_.path(), publicKey, file_, sigFile);
          !refused.empty())
        return "minisign refuses it: " + refused;
    }
    return checked ? std::string() : "nothing could check the signature";
  }
  TempDir dir_;
  fs::path plainFile_;
  fs::path file_;
};

TEST_F(SigningKeys, AnUnencryptedKeySignsAsMinisignDoes) {
  ScopedEnv noPassword(kKeyPasswordVariable, nullptr);
  int asked = 0;
  SigningKey key = SigningKey::Load(Utf8Of(plainFile_), [&] {
    ++asked;
    return std::string();
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), fixture::kPublicKey);
  EXPECT_EQ(SignAndCheck(key), "");
  std::string sigText = dir_.Read("updates.lst.minisig");
  EXPECT_NE(sigText.find("\ntrusted comment: " + std::string(fixture::kTrustedComment) + "\n"),
            std::string::npos)
      << sigText;

  if (!kHavePeers) return;
  // minisign sees a signature of other bytes, or one under another trusted comment, as false.
  const std::string publicKey(fixture::kPublicKey);
  dir_.Write("Upload/updates.lst", "[self]\r\nIAM=Ostrivane.exe|1|3\r\n");
  EXPECT_NE(MinisignVerify(dir_.path(), publicKey, file_, dir_.path() / "updates.lst.minisig"), "");
  dir_.Write("Upload/updates.lst", std::string(fixture::kSignedFile));
  size_t at = sigText.find("serial:42");
  dir_.Write("updates.lst.minisig", sigText.replace(at, 9, "serial:43"));
  EXPECT_NE(MinisignVerify(dir_.path(), publicKey, file_, dir_.path() / "updates.lst.minisig"), "");
}

TEST_F(SigningKeys, AKeyUnderMinisignsDefaultPasswordProtectionUnlocks) {
  // The real thing, with minisign's own scrypt limits (1 GiB): the key kept from minisign, and
  // where minisign runs, one it makes now.
  struct Case {
    std::string what;
    fs::path secret;
    std::string publicKey;
  };
  std::vector<Case> cases = {
      {"kept", dir_.Write("kept.key", std::string(fixture::kProtectedSecretKey)),
       std::string(fixture::kPublicKey)},
  };
  if (kHavePeers) {
    const fs::path secret = dir_.path() / "protected.key";
    const fs::path pub = dir_.path() / "protected.pub";
    const std::string password(fixture::kPassword);
    fs::path feed = dir_.Write("password-twice", password + "\n" + password + "\n");
    ProcessResult made = RunProcess({"/bin/sh", "-c", "\"$0\" -G -p \"$1\" -s \"$2\" < \"$3\"",
                                     MinisignPath(), Utf8Of(pub), Utf8Of(secret), Utf8Of(feed)},
                                    dir_.path());
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    std::ifstream in(pub);
    std::string comment, publicKey;
    std::getline(in, comment);
    std::getline(in, publicKey);
    cases.push_back({"made now", secret, publicKey});
  }

  ScopedEnv password(kKeyPasswordVariable, std::string(fixture::kPassword).c_str());
  for (const Case& c : cases) {
    std::string error = Message([&] {
      SigningKey key = SigningKey::Load(Utf8Of(c.secret), nullptr);
      EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), c.publicKey) << c.what;
      EXPECT_EQ(SignAndCheck(key), "") << c.what;
    });
    EXPECT_EQ(error, "") << c.what;
  }
}

TEST_F(SigningKeys, ThePasswordComesFromTheEnvironmentElseFromTheAsker) {
  const fs::path secret = EncryptKey(plainFile_, "s3cret", dir_.path() / "cheap.key");
  if (kHavePeers) {
    // minisign takes the key as its own: it signs with it given the password.
    fs::path feed = dir_.Write("password", "s3cret\n");
    fs::path probe = dir_.Write("probe.txt", "probe");
    ProcessResult r = RunProcess({"/bin/sh", "-c", "\"$0\" -S -s \"$1\" -m \"$2\" < \"$3\"",
                                  MinisignPath(), Utf8Of(secret), Utf8Of(probe), Utf8Of(feed)},
                                 dir_.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  struct Case {
    const char* what;
    const char* environment;  // nullptr: not set
    const char* answer;       // what the asker says; nullptr: there is no asker
    const char* error;        // "" when the key must unlock
    int asked;
  } cases[] = {
      {"environment", "s3cret", "wrong", "", 0},
      {"asked", nullptr, "s3cret", "", 1},
      {"wrong password in the environment", "S3cret", "s3cret", "Wrong password", 0},
      {"wrong answer", nullptr, "secret", "Wrong password", 1},
      {"empty password set", "", "s3cret", "Wrong password", 0},
      {"nobody to ask", nullptr, nullptr, "protected by a password: set DRAVIMONT_KEY_PASSWORD", 0},
  };
  for (const Case& c : cases) {
    ScopedEnv env(kKeyPasswordVariable, c.environment);
    int asked = 0;
    std::function<std::string()> ask;
    if (c.answer != nullptr)
      ask = [&] {
        ++asked;
        return std::string(c.answer);
      };
    std::string error = Message([&] {
      SigningKey key = SigningKey::Load(Utf8Of(secret), ask);
      EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), fixture::kPublicKey) << c.what;
      EXPECT_EQ(SignAndCheck(key), "") << c.what;
    });
    if (std::string(c.error).empty())
      EXPECT_EQ(error, "") << c.what;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

TEST_F(SigningKeys, APasswordBeyondAsciiIsTakenFromTheEnvironmentAsUtf8) {
  // Windows keeps the environment as wide text; read in the ANSI code page, these letters would
  // become other bytes and the password a wrong one.
  const std::string password = "пароль до ключа";
  const fs::path secret = EncryptKey(plainFile_, password, dir_.path() / "cyrillic.key");
  ScopedEnv env(kKeyPasswordVariable, password.c_str());
  std::string error = Message([&] {
    SigningKey key = SigningKey::Load(Utf8Of(secret), nullptr);
    EXPECT_EQ(SignAndCheck(key), "");
  });
  EXPECT_EQ(error, "");
}

TEST_F(SigningKeys, WhatIsNoUsableKeyIsRefusedNamingTheFile) {
  ScopedEnv noPassword(kKeyPasswordVariable, nullptr);
  std::vector<unsigned char> blob = KeyBlob(plainFile_);
  auto withByte = [&](size_t at, unsigned char value) {
    std::vector<unsigned char> b = blob;
    b[at] ^= value;
    return "untrusted comment: minisign encrypted secret key\n" + Base64(b) + "\n";
  };
  const struct {
    const char* what;
    std::string content;  // "<none>": no file at all
    const char* error;
  } cases[] = {
      {"missing", "<none>", "cannot be read"},
      {"public key instead",
       "untrusted comment: minisign public key\n" + std::string(fixture::kPublicKey) + "\n",
       "is not a minisign secret key"},
      {"no comment line", Base64(blob) + "\n", "is not a minisign secret key"},
      {"cut short", "untrusted comment: x\n" + Base64(blob).substr(0, 100) + "\n",
       "is not a minisign secret key"},
      {"unknown key derivation", withByte(2, 'Q'), "protected in a way minisign does not know"},
      {"seed damaged", withByte(62, 1), "is damaged"},
      {"public half damaged", withByte(100, 1), "is damaged"},
  };
  for (const auto& c : cases) {
    fs::path path = dir_.path() / (std::string(c.what) + ".key");
    if (c.content != "<none>") std::ofstream(path, std::ios::binary) << c.content;
    std::string error = Message([&] { SigningKey::Load(Utf8Of(path), nullptr); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(Utf8Of(path)), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
