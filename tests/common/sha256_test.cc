#include "common/sha256.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <stdio.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace {

std::string HexOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return Sha256Hex(hash.Final());
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

TEST(Sha256, GivesTheStandardDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string bytes = RandomBytes(300001, 7);
  const std::string whole = HexOf(bytes);
  for (size_t piece : {1u, 63u, 64u, 65u, 1024u, 16384u, 100000u}) {
    Sha256 hash;
    for (size_t at = 0; at < bytes.size(); at += piece)
      hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(Sha256Hex(hash.Final()), whole) << "pieces of " << piece;
  }
}

TEST(Sha256, FinalStartsAfresh) {
  Sha256 hash;
  hash.Update("junk", 4);
  (void)hash.Final();
  hash.Update("abc", 3);
  EXPECT_EQ(Sha256Hex(hash.Final()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FileSha256, AgreesWithTheBytesHashedInMemoryAndWithSha256sum) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{262144}, size_t{262145}, size_t{3000000}}) {
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
    auto path = dir.Write("f" + std::to_string(size), bytes);
    EXPECT_EQ(Sha256Hex(FileSha256(Utf8Of(path))), HexOf(bytes)) << size << " bytes";
#ifndef _WIN32  // sha256sum is a Linux program
    std::string peer;
    FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    ASSERT_EQ(::pclose(pipe), 0);
    peer.assign(line, 64);
    EXPECT_EQ(Sha256Hex(FileSha256(path.string())), peer) << size << " bytes";
#endif
  }
}

TEST(FileSha256, NamesWhatCannotBeRead) {
  TempDir dir;
  for (const std::string& path : {dir.str() + "/missing", dir.str()}) {
    try {
      FileSha256(path);
      ADD_FAILURE() << path << " was hashed";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(Sha256Hex, ReadsBackWhatItWritesAndNothingElse) {
  Sha256Digest digest{};
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 37 + 5);
  const std::string text = Sha256Hex(digest);
  Sha256Digest back{};
  ASSERT_TRUE(ParseSha256Hex(text, back));
  EXPECT_EQ(back, digest);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(ParseSha256Hex(upper, back));
  EXPECT_EQ(back, digest);

  for (const std::string& bad : {std::string(), text.substr(1), text + "0", "g" + text.substr(1),
                                 " " + text.substr(1), text.substr(0, 63) + "\n"}) {
    Sha256Digest untouched = digest;
    EXPECT_FALSE(ParseSha256Hex(bad, untouched)) << bad;
    EXPECT_EQ(untouched, digest);
  }
}

}  // namespace
