// The operator's secret key as minisign makes it, and signatures that minisign itself accepts.
#include "builder/signing_key.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/builder/key_fixtures.h"
#include "tests/builder/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/minisign_tool.h"

namespace fs = std::filesystem;

namespace {

using keyfixtures::Base64;
using keyfixtures::EncryptKey;
using keyfixtures::KeyBlob;
using keyfixtures::ScopedEnv;

// Runs "minisign -V" on file with the public key; "" when it verified, else what it printed.
std::string MinisignVerify(const fs::path& folder, const std::string& publicKey,
                           const fs::path& file, const fs::path& signature) {
  ProcessResult r = RunProcess({testproc::MinisignProgram(), "-V", "-P", publicKey, "-m",
                                file.string(), "-x", signature.string()},
                               folder);
  return r.exitCode == 0 ? std::string() : r.out + r.err;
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
    plain_ = testproc::MakeMinisignKey(dir_.path(), "operator");
    ASSERT_FALSE(plain_.publicKey.empty()) << "minisign could not make a key";
    file_ = dir_.Write("Upload/updates.lst", "[self]\r\nIAM=Ostrivane.exe|1|2\r\n");
  }
  // Signs file_ with the key and has minisign check the result; "" when it holds.
  std::string SignAndVerify(const SigningKey& key, const std::string& comment) {
    fs::path sig = dir_.Write("updates.lst.minisig", key.SignFile(file_.string(), comment));
    return MinisignVerify(dir_.path(), FormatMinisignPublicKey(key.PublicKey()), file_, sig);
  }
  TempDir dir_;
  testproc::MinisignKey plain_;
  fs::path file_;
};

TEST_F(SigningKeys, AnUnencryptedKeySignsWhatMinisignAccepts) {
  ScopedEnv noPassword(kKeyPasswordVariable, nullptr);
  int asked = 0;
  SigningKey key = SigningKey::Load(plain_.secretFile.string(), [&] {
    ++asked;
    return std::string();
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), plain_.publicKey);
  const std::string comment = "timestamp:1700000000\tfile:updates.lst\thashed\tserial:42";
  EXPECT_EQ(SignAndVerify(key, comment), "");
  std::string sig = dir_.Read("updates.lst.minisig");
  EXPECT_NE(sig.find("\ntrusted comment: " + comment + "\n"), std::string::npos) << sig;

  // minisign sees a signature of other bytes, or one under another trusted comment, as false.
  std::string sigText = dir_.Read("updates.lst.minisig");
  dir_.Write("Upload/updates.lst", "[self]\r\nIAM=Ostrivane.exe|1|3\r\n");
  EXPECT_NE(
      MinisignVerify(dir_.path(), plain_.publicKey, file_, dir_.path() / "updates.lst.minisig"),
      "");
  dir_.Write("Upload/updates.lst", "[self]\r\nIAM=Ostrivane.exe|1|2\r\n");
  size_t at = sigText.find("serial:42");
  dir_.Write("updates.lst.minisig", sigText.replace(at, 9, "serial:43"));
  EXPECT_NE(
      MinisignVerify(dir_.path(), plain_.publicKey, file_, dir_.path() / "updates.lst.minisig"),
      "");
}

TEST_F(SigningKeys, AKeyMadeWithMinisignsDefaultPasswordProtectionUnlocks) {
  // The real thing, with minisign's own scrypt limits (1 GiB): made and unlocked once.
  const fs::path secret = dir_.path() / "protected.key";
  const fs::path pub = dir_.path() / "protected.pub";
  fs::path feed = dir_.Write("password-twice", "correct horse\ncorrect horse\n");
  ProcessResult made = RunProcess({"/bin/sh", "-c",
                                   testproc::MinisignProgram() + " -G -p '" + pub.string() +
                                       "' -s '" + secret.string() + "' < '" + feed.string() + "'"},
                                  dir_.path());
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  std::ifstream in(pub);
  std::string comment, publicKey;
  std::getline(in, comment);
  std::getline(in, publicKey);

  ScopedEnv password(kKeyPasswordVariable, "correct horse");
  SigningKey key = SigningKey::Load(secret.string(), nullptr);
  EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), publicKey);
  EXPECT_EQ(SignAndVerify(key, "timestamp:1\tfile:updates.lst\thashed"), "");
}

TEST_F(SigningKeys, ThePasswordComesFromTheEnvironmentElseFromTheAsker) {
  const fs::path secret = EncryptKey(plain_.secretFile, "s3cret", dir_.path() / "cheap.key");
  // minisign takes the key as its own: it signs with it given the password.
  fs::path feed = dir_.Write("password", "s3cret\n");
  fs::path probe = dir_.Write("probe.txt", "probe");
  ProcessResult r = RunProcess({"/bin/sh", "-c",
                                testproc::MinisignProgram() + " -S -s '" + secret.string() +
                                    "' -m '" + probe.string() + "' < '" + feed.string() + "'"},
                               dir_.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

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
      SigningKey key = SigningKey::Load(secret.string(), ask);
      EXPECT_EQ(FormatMinisignPublicKey(key.PublicKey()), plain_.publicKey) << c.what;
      EXPECT_EQ(SignAndVerify(key, "timestamp:1\tfile:updates.lst\thashed"), "") << c.what;
    });
    if (std::string(c.error).empty())
      EXPECT_EQ(error, "") << c.what;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

TEST_F(SigningKeys, WhatIsNoUsableKeyIsRefusedNamingTheFile) {
  ScopedEnv noPassword(kKeyPasswordVariable, nullptr);
  std::vector<unsigned char> blob = KeyBlob(plain_.secretFile);
  auto withByte = [&](size_t at, unsigned char value) {
    std::vector<unsigned char> b = blob;
    b[at] ^= value;
    return "untrusted comment: minisign encrypted secret key\n" + Base64(b) + "\n";
  };
  const struct {
    const char* what;
    std::string content;  // nullopt-like: "<none>" means no file at all
    const char* error;
  } cases[] = {
      {"missing", "<none>", "cannot be read"},
      {"public key instead", "untrusted comment: minisign public key\n" + plain_.publicKey + "\n",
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
    if (c.content != "<none>") std::ofstream(path) << c.content;
    std::string error = Message([&] { SigningKey::Load(path.string(), nullptr); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(path.string()), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
