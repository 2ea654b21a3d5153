#include "updater/signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/test_keys.h"
#ifndef _WIN32
#include "tests/updater/support/minisign_tool.h"
#endif

namespace {

namespace fs = std::filesystem;

// Two operators' keys and a signed archive; each case spoils one part of what is checked.
class Signatures : public testing::Test {
 protected:
  void SetUp() override {
    ours_ = testkeys::WriteKey(dir_.path(), "ours");
    theirs_ = testkeys::WriteKey(dir_.path(), "theirs", true);
    archive_ = dir_.Write("Ostrivane.zip", std::string(70000, 'z') + "end");
    ASSERT_TRUE(testkeys::Sign(ours_, archive_));
  }
  std::string Signature() const { return dir_.Read("Ostrivane.zip.minisig"); }
  // The error text, "" when the signature was accepted.
  std::string Check(const std::string& key, const std::string& signature) const {
    try {
      VerifyMinisignSignature(key, signature, Utf8Of(archive_));
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::string();
  }
  static std::string ReplaceLine(const std::string& text, int index, const std::string& line) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    return text.substr(0, start) + line + text.substr(end);
  }
  static std::string Line(const std::string& text, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  TempDir dir_;
  testkeys::Key ours_;
  testkeys::Key theirs_;
  fs::path archive_;
};

TEST_F(Signatures, AValidSignatureIsAccepted) {
  EXPECT_EQ(Check(ours_.publicKey, Signature()), "");
  // The key as pasted into updater.ini may carry blanks and a line end around it.
  EXPECT_EQ(Check("  " + ours_.publicKey + "\r\n", Signature()), "");
}

TEST_F(Signatures, AnAlteredFileIsRefused) {
  std::string sig = Signature();
  dir_.Write("Ostrivane.zip", std::string(70000, 'z') + "enD");
  EXPECT_NE(Check(ours_.publicKey, sig).find("does not match the file"), std::string::npos);
}

TEST_F(Signatures, AnotherKeyIsRefused) {
  EXPECT_NE(Check(theirs_.publicKey, Signature()).find("another key"), std::string::npos);
  ASSERT_TRUE(testkeys::Sign(theirs_, archive_));
  EXPECT_NE(Check(ours_.publicKey, Signature()).find("another key"), std::string::npos);
}

TEST_F(Signatures, AnAlteredTrustedCommentIsRefused) {
  std::string sig = Signature();
  std::string comment = Line(sig, 2);
  ASSERT_EQ(comment.rfind("trusted comment: ", 0), 0u);
  std::string altered = ReplaceLine(sig, 2, comment + " (renewed)");
  EXPECT_NE(Check(ours_.publicKey, altered).find("trusted comment"), std::string::npos);
}

TEST_F(Signatures, ASignatureWithAFlippedBitIsRefused) {
  std::string sig = Signature();
  std::string b64 = Line(sig, 1);
  // Well inside the signature bytes, past the algorithm and key id.
  b64[40] = b64[40] == 'A' ? 'B' : 'A';
  EXPECT_NE(Check(ours_.publicKey, ReplaceLine(sig, 1, b64)).find("does not match the file"),
            std::string::npos);
}

TEST_F(Signatures, TheLegacyFormIsRefused) {
  // The whole file is the message: a short one, as Ed25519Sign takes no more than its bound.
  dir_.Write("Ostrivane.zip", "a short archive");
  fs::path legacy = dir_.path() / "legacy.minisig";
  ASSERT_TRUE(testkeys::Sign(ours_, archive_, true, legacy));
  EXPECT_NE(Check(ours_.publicKey, dir_.Read("legacy.minisig")).find("prehashed"),
            std::string::npos);
}

struct Malformed {
  const char* what;
  std::string key;  // "" uses our key
  std::string signature;
  const char* message;
};

TEST_F(Signatures, MalformedInputIsRefused) {
  const std::string sig = Signature();
  const Malformed cases[] = {
      {"empty signature file", "", "", "not in minisign format"},
      {"garbage", "", "this is not a signature\n", "not in minisign format"},
      {"signature line not base64", "", ReplaceLine(sig, 1, "!!!!"), "not in minisign format"},
      {"signature line cut short", "", ReplaceLine(sig, 1, Line(sig, 1).substr(0, 40)),
       "not in minisign format"},
      {"global signature missing", "", sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1),
       "not in minisign format"},
      {"public key not base64", "RW?!", sig, "not a minisign Ed25519 key"},
      {"public key of the wrong length", ours_.publicKey.substr(0, 20), sig,
       "not a minisign Ed25519 key"},
  };
  for (const Malformed& c : cases) {
    std::string error = Check(c.key.empty() ? ours_.publicKey : c.key, c.signature);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": \"" << error << "\"";
  }
}

#ifndef _WIN32
// What the minisign tool itself signs with a key it made: the prehashed form is accepted, the
// legacy one refused, and a key of its own making from another run is another key.
TEST(SignaturesOfTheMinisignTool, AreCheckedAsOurs) {
  TempDir dir;
  const testproc::MinisignKey ours = testproc::MakeMinisignKey(dir.path(), "ours");
  const testproc::MinisignKey theirs = testproc::MakeMinisignKey(dir.path(), "theirs");
  ASSERT_FALSE(ours.publicKey.empty()) << "minisign could not make a key";
  ASSERT_FALSE(theirs.publicKey.empty());
  const fs::path archive = dir.Write("Ostrivane.zip", std::string(70000, 'z') + "end");
  const fs::path legacy = dir.path() / "legacy.minisig";
  ASSERT_TRUE(testproc::MinisignSign(ours, archive));
  ASSERT_TRUE(testproc::MinisignSign(ours, archive, true, legacy));
  auto check = [&](const std::string& key, const std::string& signature) {
    try {
      VerifyMinisignSignature(key, dir.Read(signature), archive.string());
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(check(ours.publicKey, "Ostrivane.zip.minisig"), "");
  EXPECT_NE(check(theirs.publicKey, "Ostrivane.zip.minisig").find("another key"),
            std::string::npos);
  EXPECT_NE(check(ours.publicKey, "legacy.minisig").find("prehashed"), std::string::npos);
}
#endif

}  // namespace
