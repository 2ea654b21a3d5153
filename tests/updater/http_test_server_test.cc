// The loopback server's answers that transfer tests build on, seen on the wire: ranges and their
// validators, answers for the first requests only, and keep-alive.
#include "tests/updater/support/http_test_server.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool whole = false;  // the announced length arrived
};

// Splits what a connection carried into its answers; bodies have an announced length.
std::vector<Answer> Parse(const std::string& raw, bool head = false) {
  std::vector<Answer> answers;
  size_t at = 0;
  while (at < raw.size()) {
    size_t end = raw.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    Answer a;
    a.status = std::stoi(raw.substr(at + 9, 3));
    size_t line = raw.find("\r\n", at) + 2;
    while (line < end + 2) {
      size_t next = raw.find("\r\n", line);
      std::string text = raw.substr(line, next - line);
      size_t colon = text.find(':');
      std::string name = text.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.headers[name] = text.substr(colon + 2);
      line = next + 2;
    }
    size_t length = head ? 0 : std::stoul(a.headers.at("content-length"));
    a.body = raw.substr(end + 4, length);
    a.whole = a.body.size() == length;
    at = end + 4 + a.body.size();
    answers.push_back(a);
  }
  return answers;
}

std::string Get(const std::string& path, const std::string& extra = {}) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Connection: close\r\n\r\n";
}

class HttpTestServerTest : public ::testing::Test {
 protected:
  HttpTestServerTest() {
    for (size_t i = 0; i < file_.size(); ++i)
      file_[i] = static_cast<char>((i * 37 + i / 251) & 0xFF);
    dir_.Write("sub dir/file.bin", file_);
  }

  Answer One(const std::string& request, bool* reset = nullptr) {
    bool wasReset = false;
    std::vector<Answer> answers = Parse(server_.RawExchange(request, wasReset));
    if (reset) *reset = wasReset;
    EXPECT_EQ(answers.size(), reset && wasReset ? 0u : 1u);
    return answers.empty() ? Answer{} : answers[0];
  }

  TempDir dir_;
  std::string file_ = std::string(1001, '\0');
  HttpTestServer server_{dir_.path()};
  const std::string path_ = "/sub dir/file.bin";
  const std::string target_ = "/sub%20dir/file.bin";
};

TEST_F(HttpTestServerTest, RangesFollowTheirValidators) {
  Answer whole = One(Get(target_));
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, file_);
  const std::string etag = whole.headers["etag"];
  const std::string date = whole.headers["last-modified"];
  ASSERT_EQ(etag.front(), '"');
  ASSERT_TRUE(date.ends_with(" GMT")) << date;

  struct Case {
    std::string range, ifRange;
    int status;
    size_t from;  // where the body starts in the file
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"bytes=400-", "", 206, 400, "bytes 400-1000/1001"},
      {"bytes=1000-", "", 206, 1000, "bytes 1000-1000/1001"},
      {"bytes=400-", etag, 206, 400, "bytes 400-1000/1001"},
      {"bytes=400-", date, 206, 400, "bytes 400-1000/1001"},
      {"bytes=400-", "\"other\"", 200, 0, ""},
      {"bytes=400-", "Thu, 01 Jan 1970 00:00:00 GMT", 200, 0, ""},
      {"bytes=1001-", "", 416, 0, "bytes */1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range + " / " + c.ifRange);
    std::string extra = "Range: " + c.range + "\r\n";
    if (!c.ifRange.empty()) extra += "If-Range: " + c.ifRange + "\r\n";
    Answer a = One(Get(target_, extra));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.headers["content-range"], c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(a.body, file_.substr(c.from));
    }
    EXPECT_EQ(server_.Requests().back().range, c.range);
    EXPECT_EQ(server_.Requests().back().ifRange, c.ifRange);
  }

  server_.DisableRanges(path_);
  Answer ignored = One(Get(target_, "Range: bytes=400-\r\n"));
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, file_);
}

TEST_F(HttpTestServerTest, FirstRequestsFailThenTheFileIsServed) {
  server_.AnswerFailures(path_, 2, 503, 7);
  server_.AnswerResets("/other.bin", 1);
  dir_.Write("other.bin", "other");
  for (int i = 0; i < 2; ++i) {
    Answer a = One(Get(target_));
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.headers["retry-after"], "7");
  }
  Answer served = One(Get(target_));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, file_);
  EXPECT_EQ(served.headers.count("retry-after"), 0u);
  EXPECT_EQ(server_.RequestCount(path_), 3);

  bool reset = false;
  One(Get("/other.bin"), &reset);
  EXPECT_TRUE(reset);
  Answer after = One(Get("/other.bin"), &reset);
  EXPECT_FALSE(reset);
  EXPECT_EQ(after.body, "other");
}

TEST_F(HttpTestServerTest, CutOnceThenResumes) {
  server_.AnswerCutOnce(path_);
  Answer cut = One(Get(target_, "Range: bytes=100-\r\n"));
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.headers["content-length"], "1001");
  EXPECT_FALSE(cut.whole);
  EXPECT_EQ(cut.body, file_.substr(0, 500));
  EXPECT_EQ(server_.BytesSent(path_), 500);

  Answer rest = One(Get(target_, "Range: bytes=500-\r\n"));
  EXPECT_EQ(rest.status, 206);
  EXPECT_EQ(rest.body, file_.substr(500));
  EXPECT_EQ(server_.BytesSent(path_), 1001);
}

TEST_F(HttpTestServerTest, KeepsTheConnectionForSeveralRequests) {
  bool reset = false;
  const std::string raw = server_.RawExchange(
      "HEAD " + target_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + "GET " + target_ +
          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + Get(target_, "Range: bytes=1-\r\n"),
      reset);
  // The HEAD answer carries the file's length but no body: parse it apart.
  size_t headEnd = raw.find("\r\n\r\n") + 4;
  std::vector<Answer> head = Parse(raw.substr(0, headEnd), true);
  std::vector<Answer> rest = Parse(raw.substr(headEnd));
  ASSERT_EQ(head.size(), 1u);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(head[0].headers["content-length"], "1001");
  EXPECT_EQ(rest[0].body, file_);
  EXPECT_EQ(rest[1].body, file_.substr(1));
  std::vector<HttpTestServer::RequestRecord> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, path_);
    EXPECT_EQ(r.remotePort, requests[0].remotePort);
  }
  EXPECT_EQ(server_.BytesSent(path_), 1001 + 1000);
}

}  // namespace
