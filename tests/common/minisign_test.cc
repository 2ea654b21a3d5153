// minisign's file formats and its hash, against what minisign itself wrote.
#include "common/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "common/platform/crypto.h"
#include "tests/support/minisign_fixtures.h"
#include "tests/support/temp_dir.h"

namespace fixture = minisignfixture;

namespace {

TEST(Minisign, ReadsAndWritesBackWhatMinisignWrote) {
  const std::string text(fixture::kSignature);
  const MinisignSignatureFile sig = ParseMinisignSignature(text);
  EXPECT_TRUE(sig.prehashed);
  EXPECT_EQ(sig.untrustedComment, "signature from minisign secret key");
  EXPECT_EQ(sig.trustedComment, fixture::kTrustedComment);
  EXPECT_EQ(FormatMinisignSignature(sig), text);

  const MinisignPublicKey key = ParseMinisignPublicKey(std::string(fixture::kPublicKey) + "\r\n");
  EXPECT_EQ(sig.keyId, key.keyId);
  EXPECT_EQ(FormatMinisignPublicKey(key), fixture::kPublicKey);
}

TEST(Minisign, ItsSignatureHoldsOverTheBlake2bOfTheFile) {
  TempDir dir;
  const std::string path = Utf8Of(dir.Write("updates.lst", std::string(fixture::kSignedFile)));
  const MinisignHash hash = MinisignFileHash(path);
  EXPECT_EQ(hash, MinisignHashOf(fixture::kSignedFile));
  EXPECT_NE(hash, MinisignHashOf("[self]\r\nIAM=Ostrivane.exe|1|3\r\n"));

  const MinisignSignatureFile sig = ParseMinisignSignature(std::string(fixture::kSignature));
  const MinisignPublicKey key = ParseMinisignPublicKey(std::string(fixture::kPublicKey));
  EXPECT_TRUE(platform::Ed25519Verify(
      sig.signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()),
      key.key));
  EXPECT_TRUE(platform::Ed25519Verify(sig.globalSignature, MinisignGlobalMessage(sig), key.key));
}

TEST(Minisign, ForeignTextIsRefused) {
  const std::string good(fixture::kSignature);
  const size_t secondLine = good.find('\n') + 1;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"a fifth line", good + "more\n"},
      {"signature line with a blank inside",
       good.substr(0, secondLine + 10) + " " + good.substr(secondLine + 10)},
      {"signature line cut short", good.substr(0, secondLine + 8) + good.substr(secondLine + 12)},
  };
  for (const auto& c : cases)
    EXPECT_THROW(ParseMinisignSignature(c.text), std::runtime_error) << c.what;
  EXPECT_THROW(ParseMinisignPublicKey(std::string(fixture::kPublicKey).substr(1)),
               std::runtime_error);
}

TEST(Minisign, AFileThatCannotBeReadIsNamed) {
  TempDir dir;
  for (const std::string& path : {dir.str() + "/missing", dir.str()}) {
    try {
      MinisignFileHash(path);
      ADD_FAILURE() << path << " was hashed";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
