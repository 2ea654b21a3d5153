// The check a keyed updater makes of a fetched list, and the serial it remembers.
#include "updater/list_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "builder/signing_key.h"
#include "common/minisign.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/test_keys.h"

namespace fs = std::filesystem;

namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'B');
const std::string kHashIam = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string ListText(const std::string& release) {
  return "[self]\r\nIAM=Ostrivane.exe|1|2\r\n[misc]\r\nServer=127.0.0.1\r\nModifyHost=0\r\n"
         "[files]\r\nfcount=2\r\nF1=a.txt|1|2|n\r\nF2=d\\b.txt|3|4|c\r\n[sha256]\r\nIAM=" +
         kHashIam + "\r\nF1=" + kHashA + "\r\nF2=" + kHashB + "\r\n" + release;
}

class SignedListCheck : public testing::Test {
 protected:
  void SetUp() override {
    const testkeys::Key ours = testkeys::WriteKey(dir_.path(), "ours");
    const testkeys::Key theirs = testkeys::WriteKey(dir_.path(), "theirs", true);
    publicKey_ = ours.publicKey;
    ours_.emplace(SigningKey::Load(Utf8Of(ours.secretFile), nullptr));
    theirs_.emplace(SigningKey::Load(Utf8Of(theirs.secretFile), nullptr));
  }
  // The check's refusal text, "" when the list was accepted (then left in trust_).
  std::string Check(const std::string& list, const std::string& signature, uint64_t highest,
                    int64_t now) {
    fs::path path = dir_.Write("updates.lst", list);
    try {
      trust_ = CheckSignedList(publicKey_, signature, Utf8Of(path), highest, now);
    } catch (const ListRefused& e) {
      return e.what();
    }
    return std::string();
  }
  std::string Sign(const SigningKey& key, const std::string& list) {
    fs::path path = dir_.Write("signed.lst", list);
    return key.SignFile(Utf8Of(path), "timestamp:1\tfile:updates.lst\thashed");
  }

  TempDir dir_;
  std::string publicKey_;
  std::optional<SigningKey> ours_;
  std::optional<SigningKey> theirs_;
  TrustedList trust_;
};

TEST_F(SignedListCheck, AGenuineCurrentListPinsItsHashes) {
  const std::string list = ListText("[release]\r\nSerial=1000\r\nExpires=2030-01-01T00:00:00Z\r\n");
  ASSERT_EQ(Check(list, Sign(*ours_, list), 1000, 1700000000), "");
  EXPECT_EQ(trust_.release.serial, 1000u);
  EXPECT_EQ(trust_.release.expires, 1893456000);
  ASSERT_TRUE(trust_.hasIamHash);
  EXPECT_EQ(Sha256Hex(trust_.iamHash), kHashIam);
  ASSERT_NE(trust_.HashFor("a.txt|1|2|n"), nullptr);
  EXPECT_EQ(Sha256Hex(*trust_.HashFor("a.txt|1|2|n")), kHashA);
  ASSERT_NE(trust_.HashFor("d\\b.txt|3|4|c"), nullptr);
  EXPECT_EQ(Sha256Hex(*trust_.HashFor("d\\b.txt|3|4|c")), std::string(64, 'b'));
  // A value the list does not carry, though its path does, has no hash.
  EXPECT_EQ(trust_.HashFor("a.txt|1|2|c"), nullptr);
}

TEST_F(SignedListCheck, WhatIsNotTheOperatorsCurrentListIsRefused) {
  const std::string current =
      ListText("[release]\r\nSerial=1000\r\nExpires=2030-01-01T00:00:00Z\r\n");
  const std::string good = Sign(*ours_, current);
  std::string swapped = current;
  swapped.replace(swapped.find("Server=127.0.0.1"), 16, "Server=10.6.6.66");
  const std::string noRelease = ListText("");
  const std::string old = ListText("[release]\r\nSerial=999\r\n");
  const std::string expired =
      ListText("[release]\r\nSerial=1000\r\nExpires=2023-11-14T22:13:20Z\r\n");
  const std::string legacy = testkeys::LegacySignature({publicKey_, dir_.path() / "ours.key"},
                                                       current, "timestamp:1\tfile:updates.lst");
  const struct {
    const char* what;
    std::string list;
    std::string signature;
    uint64_t highest;
    const char* refusal;
  } cases[] = {
      {"no signature at all", current, "", 0, "not in minisign format"},
      {"signed by another key", current, Sign(*theirs_, current), 0, "signed with another key"},
      {"a list changed after signing", swapped, good, 0, "does not match the file"},
      {"the signature of another list", old, good, 0, "does not match the file"},
      {"the legacy whole-file form", current, legacy, 0, "not a prehashed"},
      {"signed without a serial", noRelease, Sign(*ours_, noRelease), 0,
       "carries no serial of a signed build"},
      {"an older list than one accepted", old, Sign(*ours_, old), 1000,
       "older than the list accepted before (serial 999, accepted 1000)"},
      {"an expired list", expired, Sign(*ours_, expired), 0, "expired on 2023-11-14T22:13:20Z"},
  };
  for (const auto& c : cases) {
    std::string refusal = Check(c.list, c.signature, c.highest, 1700000000);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": \"" << refusal << "\"";
  }
  // The same serial again (the same list fetched at the next start) is fine; the expiry is a
  // moment, not a day.
  EXPECT_EQ(Check(current, good, 1000, 1893455999), "");
  EXPECT_NE(Check(current, good, 1000, 1893456000), "");
}

TEST(AcceptedSerial, IsRememberedPerKeyAndOnlyGrows) {
  TempDir base;
  const MinisignKeyId ours = {1, 2, 3, 4, 5, 6, 7, 8};
  const MinisignKeyId theirs = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(HighestAcceptedSerial(base.str(), ours), 0u);
  RememberAcceptedSerial(base.str(), ours, 1700000000);
  RememberAcceptedSerial(base.str(), ours, 1600000000);  // never lowered
  RememberAcceptedSerial(base.str(), theirs, 5);
  EXPECT_EQ(HighestAcceptedSerial(base.str(), ours), 1700000000u);
  EXPECT_EQ(HighestAcceptedSerial(base.str(), theirs), 5u);
  // Key ids as minisign prints them.
  EXPECT_EQ(base.Read(kTrustStateFileName),
            "[serials]\r\n0807060504030201=1700000000\r\n0102030405060708=5\r\n");
  // A damaged value counts as nothing remembered rather than locking the player out.
  base.Write(kTrustStateFileName, "[serials]\r\n0807060504030201=soon\r\n");
  EXPECT_EQ(HighestAcceptedSerial(base.str(), ours), 0u);
}

TEST(AcceptedSerial, ThatCannotBeWrittenIsAnError) {
  TempDir base;
  const MinisignKeyId key = {1, 2, 3, 4, 5, 6, 7, 8};
  // Its place taken by a folder, which no rename replaces.
  fs::create_directory(base.path() / kTrustStateFileName);
  EXPECT_THROW(RememberAcceptedSerial(base.str(), key, 7), std::exception);
  EXPECT_TRUE(fs::is_directory(base.path() / kTrustStateFileName));
  fs::remove(base.path() / kTrustStateFileName);
#ifndef _WIN32
  // A read-only client folder (refused even where the system would let us write). Windows keeps
  // no such right on a folder.
  fs::permissions(base.path(), fs::perms(0555));
  EXPECT_THROW(RememberAcceptedSerial(base.str(), key, 7), std::exception);
  fs::permissions(base.path(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(base.path() / kTrustStateFileName));
#endif
}

}  // namespace
