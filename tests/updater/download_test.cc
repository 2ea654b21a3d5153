#include "updater/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/http_test_server.h"

namespace fs = std::filesystem;

namespace {

// A limit no body of these tests comes near, where the limit is not what is tested.
constexpr int64_t kAnySize = int64_t{1} << 30;

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 97) & 0xFF);
  return s;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(Utf8Of(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// What a download came to: "" when the file was put in place, else the failure's text.
std::string Fetch(HttpSession& session, const std::string& url, const std::string& target,
                  int64_t maxBytes, MainWindowView& view, std::stop_token stop = {}) {
  try {
    DownloadFile(session, url, target, maxBytes, view, stop);
    return "";
  } catch (const DownloadError& e) {
    EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
    return e.what();
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DownloadTest : public ::testing::Test {
 protected:
  TempDir served;
  TempDir local;
  std::optional<HttpTestServer> server;
  RecordingView view;
  HttpSession session{"Ostrivane.exe"};

  void SetUp() override { server.emplace(served.path()); }
  std::string Url(const std::string& path) const { return server->BaseUrl() + path; }
  std::string Target() const { return Utf8Of(local.path() / "got.bin"); }
  std::string Fetch(const std::string& path, int64_t maxBytes = kAnySize) {
    return ::Fetch(session, Url(path), Target(), maxBytes, view);
  }
};

struct FetchCase {
  const char* name;
  void (*arrange)(HttpTestServer&);
  const char* failure;  // what the failure's text says; nullptr when the file is fetched
};

const FetchCase kFetchCases[] = {
    {"plain file", [](HttpTestServer&) {}, nullptr},
    {"not found page", [](HttpTestServer& s) { s.AnswerNotFound("/f.bin"); }, "status 404"},
    {"server error page", [](HttpTestServer& s) { s.AnswerServerError("/f.bin"); }, "status 500"},
    {"body cut short", [](HttpTestServer& s) { s.AnswerCutBody("/f.bin"); }, "broke off"},
    {"redirect", [](HttpTestServer& s) { s.AnswerRedirect("/f.bin", "/moved/f.bin"); }, nullptr},
};

TEST_F(DownloadTest, AnswersDecideWhetherTheLocalFileIsReplaced) {
  const std::string content = Bytes(300000, 1);
  served.Write("f.bin", content);
  served.Write("moved/f.bin", content);
  for (const FetchCase& c : kFetchCases) {
    SCOPED_TRACE(c.name);
    server->ClearAnswers();
    c.arrange(*server);
    local.Write("got.bin", "old content");
    const std::string failure = Fetch("f.bin");
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_TRUE(Contains(failure, c.failure)) << failure;
    }
    EXPECT_EQ(local.Read("got.bin"), c.failure == nullptr ? content : "old content");
    EXPECT_EQ(FolderNames(local.path()), std::vector<std::string>{"got.bin"});
    EXPECT_EQ(view.GaugeProgress(Gauge::File), 0);
  }
}

TEST_F(DownloadTest, FailedFetchCreatesNoFile) {
  server->AnswerServerError("/f.bin");
  EXPECT_TRUE(Contains(Fetch("f.bin"), "status 500"));
  EXPECT_TRUE(Contains(Fetch("missing.bin"), "status 404"));
  EXPECT_TRUE(FolderNames(local.path()).empty());
}

TEST_F(DownloadTest, UnreachableServerIsAFailure) {
  std::string url = Url("f.bin");
  server->Stop();
  server.reset();  // nothing listens on the port any more
  local.Write("got.bin", "old");
  EXPECT_NE(::Fetch(session, url, Target(), kAnySize, view), "");
  EXPECT_EQ(local.Read("got.bin"), "old");
}

TEST_F(DownloadTest, EmptyAnswerGivesEmptyFile) {
  server->AnswerBody("/empty.bin", "");
  local.Write("got.bin", "old");
  EXPECT_EQ(Fetch("empty.bin"), "");
  EXPECT_EQ(local.Read("got.bin"), "");
}

TEST_F(DownloadTest, SendsAgentAndNoCacheHeadersAndKeepsTheConnection) {
  served.Write("a.bin", "a");
  served.Write("b.bin", "b");
  served.Write("c.bin", "c");
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) ASSERT_EQ(Fetch(name), "");
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.userAgent, "Ostrivane.exe");
    EXPECT_EQ(r.cacheControl, "no-cache");
    EXPECT_EQ(r.pragma, "no-cache");
    EXPECT_EQ(r.remotePort, requests[0].remotePort) << "a new connection for " << r.path;
  }
}

TEST_F(DownloadTest, FileGaugeFollowsTheBytesAndEndsAtZero) {
  const std::string content = Bytes(1 << 20, 2);
  served.Write("big.bin", content);
  view.SetGaugeMax(Gauge::File, static_cast<int32_t>(content.size()));
  view.Clear();
  ASSERT_EQ(Fetch("big.bin"), "");
  auto history = view.GaugeHistory(Gauge::File);
  ASSERT_GE(history.size(), 3u);  // at least one step on the way, the full count, the reset
  EXPECT_EQ(history.back().progress, 0);
  EXPECT_EQ(history[history.size() - 2].progress, static_cast<int32_t>(content.size()));
  for (size_t i = 1; i + 1 < history.size(); ++i)
    EXPECT_LE(history[i - 1].progress, history[i].progress);
  EXPECT_GT(history[0].progress, 0);
  EXPECT_LT(history[0].progress, static_cast<int32_t>(content.size()));
}

TEST_F(DownloadTest, ListDownloadKeepsTheGaugeMaximumAndFillsIt) {
  served.Write("updates.lst", Bytes(5000, 3));
  ASSERT_EQ(view.GaugeMax(Gauge::File), 100);
  ASSERT_EQ(Fetch("updates.lst"), "");
  auto history = view.GaugeHistory(Gauge::File);
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[history.size() - 2], (RecordingView::GaugeState{100, 100}));
  EXPECT_EQ(history.back(), (RecordingView::GaugeState{100, 0}));
}

TEST_F(DownloadTest, StopRequestEndsAStalledTransfer) {
  served.Write("f.bin", Bytes(400000, 5));
  server->AnswerStall("/f.bin");
  local.Write("got.bin", "old");
  std::stop_source stop;
  std::thread stopper([&] {
    if (server->WaitForStall(std::chrono::seconds(30))) stop.request_stop();
  });
  const std::string failure =
      ::Fetch(session, Url("f.bin"), Target(), kAnySize, view, stop.get_token());
  // The server still holds the answer: the transfer ended because we asked it to.
  int held = server->StallsHeld();
  stopper.join();
  EXPECT_TRUE(Contains(failure, "stopped")) << failure;
  EXPECT_EQ(held, 1);
  EXPECT_EQ(local.Read("got.bin"), "old");
  EXPECT_EQ(FolderNames(local.path()), std::vector<std::string>{"got.bin"});
  EXPECT_EQ(view.GaugeProgress(Gauge::File), 0);
  server->ReleaseStalls();
}

// The size a caller was told to expect is the most it takes: a longer body, announced or not,
// fails like a broken one and leaves nothing behind.
TEST_F(DownloadTest, ABodyLongerThanTheLimitFails) {
  const std::string content = Bytes(200000, 6);
  served.Write("f.bin", content);
  struct Case {
    const char* name;
    bool chunked;
    int64_t maxBytes;
    bool fetched;
  };
  const Case cases[] = {
      {"announced, one byte over", false, 199999, false},
      {"announced, exactly", false, 200000, true},
      {"not announced, one byte over", true, 199999, false},
      {"not announced, far over", true, 1000, false},
      {"not announced, exactly", true, 200000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearAnswers();
    if (c.chunked) server->AnswerChunked("/f.bin");
    local.Write("got.bin", "old content");
    const std::string failure = Fetch("f.bin", c.maxBytes);
    if (c.fetched) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_TRUE(Contains(failure, "longer than the " + std::to_string(c.maxBytes) + " bytes"))
          << failure;
    }
    EXPECT_EQ(local.Read("got.bin"), c.fetched ? content : "old content");
    EXPECT_EQ(FolderNames(local.path()), std::vector<std::string>{"got.bin"});
    EXPECT_EQ(view.GaugeProgress(Gauge::File), 0);
  }
}

// A server that sends nothing, or only a trickle, is given up once the floor's window has passed
// with less than the floor on average: the answer is still held by the server when the download
// returns, so it was the client that ended it. The server's short lifetime only keeps a broken
// client from waiting for ever.
TEST_F(DownloadTest, ATransferSlowerThanTheFloorFails) {
  served.Write("f.bin", Bytes(400000, 7));
  HttpSession floored("Ostrivane.exe", TransferFloor{1024, std::chrono::milliseconds(500)});
  struct Case {
    const char* name;
    void (HttpTestServer::*answer)(const std::string&);
  };
  const Case cases[] = {{"two bytes every 100 ms", &HttpTestServer::AnswerTrickle},
                        {"stalled after half", &HttpTestServer::AnswerStall}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer slow(served.path(), std::chrono::seconds(30));
    (slow.*c.answer)("/f.bin");
    local.Write("got.bin", "old content");
    const std::string failure =
        ::Fetch(floored, slow.BaseUrl() + "f.bin", Target(), kAnySize, view);
    int held = slow.StallsHeld();
    EXPECT_TRUE(Contains(failure, "less than 1024 bytes a second")) << failure;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(local.Read("got.bin"), "old content");
    EXPECT_EQ(FolderNames(local.path()), std::vector<std::string>{"got.bin"});
    EXPECT_EQ(view.GaugeProgress(Gauge::File), 0);
  }
}

TEST_F(DownloadTest, LocalWriteErrorThrows) {
  served.Write("f.bin", "data");
  std::string target = Utf8Of(local.path() / "no-such-folder" / "got.bin");
  EXPECT_THROW(DownloadFile(session, Url("f.bin"), target, kAnySize, view), std::system_error);
  EXPECT_EQ(view.GaugeProgress(Gauge::File), 0);
}

struct EncodeCase {
  const char* listed;
  const char* encoded;
};

TEST(EncodeListPathForUrlTest, EncodesEachSegment) {
  const EncodeCase cases[] = {
      {"data\\sub\\x.bin", "data/sub/x.bin"},
      {"Ostrivane.exe", "Ostrivane.exe"},
      {"my file.txt", "my%20file.txt"},
      {"a#b?c%d", "a%23b%3Fc%25d"},
      {"\xD0\x9C\xD0\xB8\xD1\x80\\x", "%D0%9C%D0%B8%D1%80/x"},
      {"a+b&c=d;e", "a%2Bb%26c%3Dd%3Be"},
      {"mixed/slash\\sep", "mixed/slash/sep"},
      {"keep-._~", "keep-._~"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(EncodeListPathForUrl(c.listed), c.encoded);
}

// An UpdatesUrl as an operator types it: the folder's own name, blanks and letters of any
// language included. Only what cannot stand in an address is encoded.
TEST(EncodeUrlPrefixTest, EncodesWhatIsNoPartOfAnAddress) {
  const EncodeCase cases[] = {
      {"http://127.0.0.1:8080/up/", "http://127.0.0.1:8080/up/"},
      {"http://127.0.0.1/sub dir/", "http://127.0.0.1/sub%20dir/"},
      {"http://127.0.0.1/\xD0\x9C\xD0\xB8\xD1\x80/", "http://127.0.0.1/%D0%9C%D0%B8%D1%80/"},
      {"http://127.0.0.1/sub%20dir/", "http://127.0.0.1/sub%20dir/"},
      {"http://127.0.0.1/a%2fb%C3%A9/", "http://127.0.0.1/a%2fb%C3%A9/"},
      {"http://127.0.0.1/100%/", "http://127.0.0.1/100%25/"},
      {"http://127.0.0.1/50%zz/%4", "http://127.0.0.1/50%25zz/%254"},
      {"http://127.0.0.1/a\tb\x7F/", "http://127.0.0.1/a%09b%7F/"},
      {"http://u:p@127.0.0.1/?x=1&y=2#z", "http://u:p@127.0.0.1/?x=1&y=2#z"},
      {"", ""},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(EncodeUrlPrefix(c.listed), c.encoded) << c.listed;
}

#ifndef _WIN32
// The proxy is the environment's, as for curl and wget: http_proxy for http addresses, and
// no_proxy for the hosts reached directly. The address names localhost, as the test servers
// themselves have 127.0.0.1 exempted.
TEST_F(DownloadTest, GoesThroughTheEnvironmentsProxyUnlessNoProxyExemptsTheHost) {
  served.Write("f.bin", Bytes(5000, 3));
  HttpTestServer proxy(served.path());
  const std::string url = "http://localhost:" + std::to_string(server->Port()) + "/f.bin";
  ScopedEnvironmentVariable viaProxy("http_proxy", proxy.BaseUrl());
  struct Case {
    const char* noProxy;
    HttpTestServer* asked;
    std::string target;  // as the one asked saw it
  };
  const Case cases[] = {{"127.0.0.1", &proxy, url}, {"127.0.0.1,localhost", &*server, "/f.bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noProxy);
    proxy.ClearRequests();
    server->ClearRequests();
    fs::remove(local.path() / "got.bin");
    {
      ScopedEnvironmentVariable exempt("no_proxy", c.noProxy);
      ScopedEnvironmentVariable exemptToo("NO_PROXY", c.noProxy);
      HttpSession session("Ostrivane.exe");
      EXPECT_EQ(::Fetch(session, url, Target(), kAnySize, view), "");
    }
    EXPECT_EQ(local.Read("got.bin"), Bytes(5000, 3));
    ASSERT_EQ(c.asked->Requests().size(), 1u);
    EXPECT_EQ(c.asked->Requests()[0].target, c.target);
    EXPECT_EQ(proxy.Requests().size() + server->Requests().size(), 1u);
  }
}
#endif

TEST_F(DownloadTest, EncodedNamesReachTheRightFile) {
  const char* names[] = {
      "my file.txt", "a#b.bin", "100%.bin", "\xD0\x9C\xD0\xB8\xD1\x80.bin",
#ifndef _WIN32
      "why?.bin",  // no file of Windows can hold a "?"
#endif
  };
  int n = 0;
  for (const char* name : names)
    served.Write(std::string("dir x/") + name, "content " + std::to_string(n++));
  n = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string url = server->BaseUrl() + EncodeListPathForUrl(std::string("dir x\\") + name);
    ASSERT_EQ(::Fetch(session, url, Target(), kAnySize, view), "");
    EXPECT_EQ(local.Read("got.bin"), "content " + std::to_string(n++));
  }
}

}  // namespace
