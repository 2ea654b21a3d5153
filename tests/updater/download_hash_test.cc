// Downloads that must have a given SHA-256: hashed as they stream in, kept only when they match.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/http_test_server.h"
#include "updater/download.h"

namespace fs = std::filesystem;

namespace {

Sha256Digest DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Final();
}

TEST(DownloadWithHash, OnlyTheBodyWithThePinnedHashIsPutInPlace) {
  TempDir served;
  TempDir local;
  HttpTestServer server(served.path());
  RecordingView view;
  HttpSession session("Ostrivane.exe");
  std::string content(700000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  served.Write("f.zip", content);
  std::string oneByteOff = content;
  oneByteOff[oneByteOff.size() / 2] ^= 1;

  const struct {
    const char* what;
    std::string pinned;  // the bytes whose hash is expected
    std::string body;    // "" serves the file itself; else this answer
    bool kept;
  } cases[] = {
      {"the pinned body", content, "", true},
      {"one byte differs", oneByteOff, "", false},
      {"another body", content, "PK\x05\x06 not this one", false},
      {"an empty body pinned as empty", "", "<empty>", true},
      {"an empty body pinned otherwise", content, "<empty>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearAnswers();
    if (c.body == "<empty>")
      server.AnswerBody("/f.zip", "");
    else if (!c.body.empty())
      server.AnswerBody("/f.zip", c.body);
    local.Write("got.zip", "old content");
    const Sha256Digest expected = DigestOf(c.pinned);
    std::string failure;
    try {
      DownloadFile(session, server.BaseUrl() + "f.zip", (local.path() / "got.zip").string(),
                   1 << 20, view, {}, &expected);
    } catch (const DownloadError& e) {
      failure = e.what();
    }
    if (c.kept) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find("SHA-256 differs"), std::string::npos) << failure;
    }
    std::string want = c.body == "<empty>" ? "" : c.body.empty() ? content : c.body;
    EXPECT_TRUE(local.Read("got.zip") == (c.kept ? want : std::string("old content")));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(local.path()))
      names.push_back(Utf8Of(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"got.zip"}) << "a temporary file was left";
  }
}

TEST(DownloadWithHash, AFailedTransferIsNoMismatch) {
  TempDir served;
  TempDir local;
  HttpTestServer server(served.path());
  RecordingView view;
  HttpSession session("Ostrivane.exe");
  served.Write("f.zip", std::string(200000, 'x'));
  server.AnswerCutBody("/f.zip");
  const Sha256Digest expected = DigestOf(std::string(200000, 'x'));
  std::string failure;
  try {
    DownloadFile(session, server.BaseUrl() + "f.zip", (local.path() / "got.zip").string(), 1 << 20,
                 view, {}, &expected);
  } catch (const DownloadError& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find("broke off"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("SHA-256"), std::string::npos) << failure;
  EXPECT_FALSE(fs::exists(local.path() / "got.zip"));
}

}  // namespace
