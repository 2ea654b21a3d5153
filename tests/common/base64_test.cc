// Our own base64, which minisign's keys and signatures are written in.
#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, GivesAndReadsTheStandardForms) {
  // RFC 4648, section 10.
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(Bytes(c.bytes)), c.text) << c.bytes;
    std::vector<uint8_t> out(std::string(c.bytes).size());
    EXPECT_TRUE(DecodeBase64(c.text, out)) << c.text;
    EXPECT_EQ(out, Bytes(c.bytes)) << c.text;
  }
  // Every byte value, in every position of a group, both ways.
  std::vector<uint8_t> all(256 * 3);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (size_t size : {all.size(), all.size() - 1, all.size() - 2}) {
    std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<ptrdiff_t>(size));
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    std::vector<uint8_t> back(size);
    ASSERT_TRUE(DecodeBase64(text, back)) << size;
    EXPECT_EQ(back, bytes) << size;
  }
  std::vector<uint8_t> highBits(3);
  ASSERT_TRUE(DecodeBase64("+/+/", highBits));
  EXPECT_EQ(highBits, (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
}

TEST(Base64, RefusesAnythingButTheOneCanonicalText) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    size_t size;  // what the caller expects
    const char* why;
  } cases[] = {
      {"Zm9v", 2, "longer than expected"},
      {"Zm9v", 4, "shorter than expected"},
      {"Zg==", 2, "padding makes it one byte"},
      {"Zg", 1, "padding missing"},
      {"Zg=", 1, "padding cut short"},
      {"Zg===", 1, "padding too long"},
      {"Z===", 1, "three padding characters"},
      {"====", 1, "padding alone"},
      {"Zh==", 1, "padding bits not zero, two characters"},
      {"Zm9=", 2, "padding bits not zero, three characters"},
      {"Zm=v", 3, "padding inside a group"},
      {"Zg==Zm9v", 6, "padding before the end"},
      {"Zm9 ", 3, "a blank after"},
      {" m9v", 3, "a blank before"},
      {"Zm 9", 3, "a blank inside"},
      {"Zm9\n", 3, "a line end"},
      {"Zm9-", 3, "the URL alphabet's minus"},
      {"Zm9_", 3, "the URL alphabet's underscore"},
      {"Zm\xC3\xA4", 3, "a letter beyond ASCII"},
      {"Zm9\0"s, 3, "a zero byte"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.size);
    EXPECT_FALSE(DecodeBase64(c.text, out)) << c.why;
  }
}

}  // namespace
