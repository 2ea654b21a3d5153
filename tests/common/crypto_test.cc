// The system's cryptography behind platform/crypto.h: the same answers on every system, taken
// from the standards' test vectors and, for minisign's scrypt limits, from libsodium itself.
#include "common/platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string Digest(platform::HashKind kind, const std::string& bytes) {
  platform::Hash hash(kind);
  hash.Update(bytes.data(), bytes.size());
  std::vector<uint8_t> digest(hash.Size());
  hash.Final(digest);
  return Hex(digest);
}

TEST(Hash, GivesTheStandardDigests) {
  using platform::HashKind;
  const struct {
    HashKind kind;
    std::string input;
    const char* digest;
  } cases[] = {
      // FIPS 180-2; RFC 7693, appendix A, and its unkeyed 256-bit form.
      {HashKind::kSha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashKind::kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashKind::kBlake2b512, "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de453"
       "3c"
       "c9518d38aa8dbf1925ab92386edd4009923"},
      {HashKind::kBlake2b512, "",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934"
       "eb"
       "04b903a685b1448b755d56f701afe9be2ce"},
      {HashKind::kBlake2b256, "abc",
       "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
      {HashKind::kBlake2b256, "",
       "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Digest(c.kind, c.input), c.digest)
        << static_cast<int>(c.kind) << " of \"" << c.input << "\"";
}

TEST(Hash, PiecesGiveTheDigestOfTheWholeAndFinalStartsAfresh) {
  std::mt19937 random(11);
  std::string bytes(70001, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (auto kind : {platform::HashKind::kSha256, platform::HashKind::kBlake2b256,
                    platform::HashKind::kBlake2b512}) {
    const std::string whole = Digest(kind, bytes);
    platform::Hash hash(kind);
    std::vector<uint8_t> digest(hash.Size());
    hash.Update("junk", 4);
    hash.Final(digest);
    for (size_t piece : {size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{65536}}) {
      for (size_t at = 0; at < bytes.size(); at += piece)
        hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
      hash.Final(digest);
      EXPECT_EQ(Hex(digest), whole) << static_cast<int>(kind) << ", pieces of " << piece;
    }
  }
}

// RFC 8032, section 7.1, tests 1 to 3: the secret key's seed, its public key, the message, the
// signature.
const struct {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
} kEd25519Vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
};

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Ed25519, SignsAndVerifiesAsTheStandardSays) {
  for (const auto& v : kEd25519Vectors) {
    const std::vector<uint8_t> seed = FromHex(v.seed);
    std::array<uint8_t, platform::kEd25519PublicKeySize> publicKey{};
    platform::Ed25519PublicKeyOfSeed(std::span<const uint8_t, 32>(seed.data(), 32), publicKey);
    EXPECT_EQ(Hex(publicKey), v.publicKey);

    std::vector<uint8_t> secret = seed;
    const std::vector<uint8_t> pub = FromHex(v.publicKey);
    secret.insert(secret.end(), pub.begin(), pub.end());
    const std::string message = Text(FromHex(v.message));
    std::array<uint8_t, platform::kEd25519SignatureSize> signature{};
    platform::Ed25519Sign(std::span<const uint8_t, 64>(secret.data(), 64), message, signature);
    EXPECT_EQ(Hex(signature), v.signature);
    EXPECT_TRUE(platform::Ed25519Verify(signature, message, publicKey)) << v.message;
  }
}

// Long messages up to the bound sign and verify, each signature for its message alone; past the
// bound, on both systems alike, nothing is signed and nothing verifies (libgcrypt would abort).
TEST(Ed25519, SignsMessagesUpToTheBoundAndRefusesLongerOnes) {
  const auto& v = kEd25519Vectors[1];
  std::vector<uint8_t> secret = FromHex(v.seed);
  const std::vector<uint8_t> pub = FromHex(v.publicKey);
  secret.insert(secret.end(), pub.begin(), pub.end());
  const std::span<const uint8_t, 64> secretKey(secret.data(), 64);
  std::array<uint8_t, 32> publicKey{};
  std::ranges::copy(pub, publicKey.begin());
  for (size_t size : {size_t{4096}, size_t{40000}, platform::kEd25519MaxMessageSize}) {
    std::string message(size, 'z');
    message[size / 2] = 'a';
    std::array<uint8_t, 64> signature{};
    platform::Ed25519Sign(secretKey, message, signature);
    EXPECT_TRUE(platform::Ed25519Verify(signature, message, publicKey)) << size;
    message[size / 2] = 'b';
    EXPECT_FALSE(platform::Ed25519Verify(signature, message, publicKey)) << size;
  }
  const std::string tooLong(platform::kEd25519MaxMessageSize + 1, 'z');
  std::array<uint8_t, 64> signature{};
  EXPECT_THROW(platform::Ed25519Sign(secretKey, tooLong, signature), std::length_error);
  // A signature that holds for the bytes the bound lets through does not carry over to more.
  const std::string atBound = tooLong.substr(1);
  platform::Ed25519Sign(secretKey, atBound, signature);
  ASSERT_TRUE(platform::Ed25519Verify(signature, atBound, publicKey));
  EXPECT_FALSE(platform::Ed25519Verify(signature, tooLong, publicKey));
  for (size_t size : {platform::kEd25519MaxMessageSize + 1, size_t{1} << 20})
    EXPECT_FALSE(platform::Ed25519Verify(signature, std::string(size, 'z'), publicKey)) << size;
}

// S + L, the group's order: the same point, another signature for the same message.
std::array<uint8_t, 64> Malleated(std::array<uint8_t, 64> signature) {
  const std::vector<uint8_t> order =
      FromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

TEST(Ed25519, RefusesWhatIsNotTheSignatureOfTheMessageByTheKey) {
  const auto& v = kEd25519Vectors[2];
  const std::string message = Text(FromHex(v.message));
  std::array<uint8_t, 64> signature{};
  std::array<uint8_t, 32> publicKey{};
  std::ranges::copy(FromHex(v.signature), signature.begin());
  std::ranges::copy(FromHex(v.publicKey), publicKey.begin());
  ASSERT_TRUE(platform::Ed25519Verify(signature, message, publicKey));

  std::array<uint8_t, 32> otherKey{};
  std::ranges::copy(FromHex(kEd25519Vectors[1].publicKey), otherKey.begin());
  std::array<uint8_t, 64> inR = signature;
  inR[3] ^= 0x10;
  std::array<uint8_t, 64> inS = signature;
  inS[40] ^= 0x01;
  EXPECT_FALSE(platform::Ed25519Verify(signature, "\xaf\x83", publicKey)) << "other message";
  EXPECT_FALSE(platform::Ed25519Verify(signature, message + '\0', publicKey)) << "longer message";
  EXPECT_FALSE(platform::Ed25519Verify(signature, message, otherKey)) << "other key";
  EXPECT_FALSE(platform::Ed25519Verify(inR, message, publicKey)) << "R altered";
  EXPECT_FALSE(platform::Ed25519Verify(inS, message, publicKey)) << "S altered";
  EXPECT_FALSE(platform::Ed25519Verify(Malleated(signature), message, publicKey)) << "S + L";
  std::array<uint8_t, 64> zeros{};
  EXPECT_FALSE(platform::Ed25519Verify(zeros, message, publicKey)) << "all zero";
}

TEST(DeriveScryptKey, PicksNrAndPFromMinisignsLimitsAsLibsodiumDoes) {
  // What libsodium's crypto_pwhash_scryptsalsa208sha256 gives for these limits (and Python's
  // hashlib.scrypt for the N, r and p they stand for).
  std::array<uint8_t, 32> salt{};
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 7 + 1);
  const struct {
    const char* what;
    std::string password;
    uint64_t opsLimit;
    uint64_t memLimit;
    const char* key;
  } cases[] = {
      {"interactive limits: N 2^14, p 1", "correct horse", 524288, 16777216,
       "f91f3d9d819c0800c45fcd0d901afe6396852b790c8b19317922084589b4f5e3"},
      {"operations decide: N 2^10, p 1", "correct horse", 32768, 1073741824,
       "79477f32187014c113dd9f79ffe70108c2c7cecae6c5b9e3b24c8024c20d2469"},
      {"operations below the floor count as 32768", "correct horse", 1, 1073741824,
       "79477f32187014c113dd9f79ffe70108c2c7cecae6c5b9e3b24c8024c20d2469"},
      {"memory decides: N 2^10, p 128", "correct horse", 4194304, 1048576,
       "692133e931fc0be82860ad75be2e72fda453c69eb0d3a23a5c2b5009ac08e3e0"},
      {"empty password", "", 524288, 16777216,
       "0d154c999b9ee77db2a6d20efc8122d09526f27ff16d9707638e6c0327473dec"},
      {"UTF-8 password", "\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", 524288, 16777216,
       "62807128a0d03e9b2202b74be39cacc33a32f6454517a781798d9545ceb532dd"},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 32> key{};
    ASSERT_TRUE(platform::DeriveScryptKey(key, c.password, salt, c.opsLimit, c.memLimit)) << c.what;
    EXPECT_EQ(Hex(key), c.key) << c.what;
  }
}

TEST(WipeSecret, LeavesZeros) {
  std::array<uint8_t, 37> secret{};
  secret.fill(0xA5);
  platform::WipeSecret(secret.data(), secret.size());
  EXPECT_TRUE(std::ranges::all_of(secret, [](uint8_t b) { return b == 0; }));
}

}  // namespace
