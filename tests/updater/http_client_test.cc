// The transfer contract, spoken to the loopback server through nothing but the contract, so the
// same test holds each system's client to it.
#include "updater/platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/http_test_server.h"

using platform::HttpClient;
using platform::HttpClientOptions;
using platform::HttpHead;
using platform::HttpOutcome;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpSink;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 97) & 0xFF);
  return s;
}

// Keeps what one transfer delivered and lets the test wait for its end.
class Sink : public HttpSink {
 public:
  bool refuseHead = false;
  std::function<void()> onDone;

  // What an earlier transfer of the same file left, for a resume to continue.
  void Hold(std::string held) {
    std::lock_guard lock(mutex_);
    body_ = std::move(held);
  }

  bool OnHead(const HttpHead& head) override {
    std::lock_guard lock(mutex_);
    ++heads_;
    head_ = head;
    if (!head.resumed) body_.clear();
    return !refuseHead;
  }
  bool OnBody(const char* data, size_t size) override {
    std::lock_guard lock(mutex_);
    if (heads_ == 0) ++bodyBeforeHead_;
    body_.append(data, size);
    return true;
  }
  void OnDone(const HttpResult& result) override {
    // Before the end is told: a waiting test may let the sink go at once.
    if (onDone) onDone();
    std::lock_guard lock(mutex_);
    ++dones_;
    result_ = result;
    changed_.notify_all();
  }

  // The result once the transfer ended; fails the test when it does not end in time.
  HttpResult Wait() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [this] { return dones_ > 0; }))
        << "the transfer did not end";
    return result_;
  }
  bool Done() {
    std::lock_guard lock(mutex_);
    return dones_ > 0;
  }
  int Dones() {
    std::lock_guard lock(mutex_);
    return dones_;
  }
  int Heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  int BodyBeforeHead() {
    std::lock_guard lock(mutex_);
    return bodyBeforeHead_;
  }
  HttpHead Head() {
    std::lock_guard lock(mutex_);
    return head_;
  }
  std::string Body() {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int heads_ = 0;
  int dones_ = 0;
  int bodyBeforeHead_ = 0;
  HttpHead head_;
  std::string body_;
  HttpResult result_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  TempDir served;
  std::optional<HttpTestServer> server;
  const std::string a = Bytes(200000, 1);
  const std::string b = Bytes(70000, 2);

  void SetUp() override {
    served.Write("a.bin", a);
    served.Write("b.bin", b);
    served.Write("empty.bin", "");
    for (int i = 0; i < 8; ++i) served.Write("f" + std::to_string(i) + ".bin", Bytes(5000 + i, i));
    server.emplace(served.path());
  }

  std::unique_ptr<HttpClient> Client(int maxInFlight = 1, TransferFloor floor = {},
                                     int64_t maxBytesPerSecond = 0) {
    HttpClientOptions options;
    options.userAgent = "Ostrivane.exe";
    options.maxInFlight = maxInFlight;
    options.floor = floor;
    options.maxBytesPerSecond = maxBytesPerSecond;
    return HttpClient::Create(options);
  }

  HttpRequest Request(const std::string& name, int64_t maxBytes = int64_t{1} << 30) {
    HttpRequest r;
    r.url = server->BaseUrl() + name;
    r.maxBytes = maxBytes;
    return r;
  }
};

TEST_F(HttpClientTest, AnswersEndAsTheirOutcomeSays) {
  server->AnswerNotFound("/missing.bin");
  server->AnswerServerError("/broken.bin");
  server->AnswerCutBody("/cut.bin");
  server->AnswerRedirect("/moved.bin", "/b.bin");
  server->AnswerFailures("/busy.bin", 1, 503, 7);
  server->AnswerFailures("/many.bin", 1, 429);
  server->AnswerFailures("/astray.bin", 1, 302);  // a redirect with no place to go
  server->AnswerResets("/reset.bin", 1);
  served.Write("cut.bin", a);
  struct Case {
    std::string name;
    HttpOutcome outcome;
    int status;
    std::string body;  // delivered, when the outcome delivers one
    int retryAfter;
  };
  const std::vector<Case> cases = {
      {"a.bin", HttpOutcome::Complete, 200, a, -1},
      {"empty.bin", HttpOutcome::Complete, 200, "", -1},
      {"moved.bin", HttpOutcome::Complete, 200, b, -1},
      {"missing.bin", HttpOutcome::Status, 404, "", -1},
      {"broken.bin", HttpOutcome::Status, 500, "", -1},
      {"busy.bin", HttpOutcome::Status, 503, "", 7},
      {"many.bin", HttpOutcome::Status, 429, "", -1},
      {"cut.bin", HttpOutcome::BrokeOff, 200, a.substr(0, a.size() / 2), -1},
      {"reset.bin", HttpOutcome::ConnectFailed, 0, "", -1},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    client->Start(Request(c.name), sink);
    HttpResult r = sink.Wait();
    EXPECT_EQ(r.outcome, c.outcome) << r.text;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.retryAfterSeconds, c.retryAfter);
    EXPECT_EQ(sink.Body(), c.body);
    EXPECT_EQ(r.bodyBytes, static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(r.text.empty(), c.outcome == HttpOutcome::Complete) << r.text;
    // An error page is never a body, nor has it a head.
    const bool answered = c.outcome == HttpOutcome::Complete || c.outcome == HttpOutcome::BrokeOff;
    EXPECT_EQ(sink.Heads(), answered ? 1 : 0);
    EXPECT_EQ(sink.BodyBeforeHead(), 0);
    if (c.outcome == HttpOutcome::Complete) {
      EXPECT_EQ(sink.Head().status, 200);
      EXPECT_EQ(sink.Head().contentLength, static_cast<int64_t>(c.body.size()));
      EXPECT_FALSE(sink.Head().resumed);
    }
  }
  // The page of a redirect that cannot be followed is not the file. libcurl reads its head and
  // ends it as the status it is; Wine's WinHTTP fails it before the head can be read.
  Sink astray;
  client->Start(Request("astray.bin"), astray);
  HttpResult astrayEnd = astray.Wait();
  EXPECT_NE(astrayEnd.outcome, HttpOutcome::Complete);
  EXPECT_EQ(astray.Heads(), 0);
  EXPECT_EQ(astray.Body(), "");
#ifndef _WIN32
  EXPECT_EQ(astrayEnd.outcome, HttpOutcome::Status) << astrayEnd.text;
  EXPECT_EQ(astrayEnd.status, 302);
#endif
  Sink unreachable;
  HttpRequest nowhere = Request("a.bin");
  nowhere.url = "http://127.0.0.1:1/a.bin";
  client->Start(nowhere, unreachable);
  EXPECT_EQ(unreachable.Wait().outcome, HttpOutcome::ConnectFailed);
  // Another scheme is no address to fetch from.
  Sink file;
  HttpRequest local = Request("a.bin");
  local.url = "file:///etc/passwd";
  client->Start(local, file);
  EXPECT_EQ(file.Wait().outcome, HttpOutcome::Other);
  EXPECT_EQ(file.Body(), "");
}

TEST_F(HttpClientTest, NothingPastTheLimitReachesTheSink) {
  server->AnswerChunked("/chunked.bin");
  served.Write("chunked.bin", a);
  auto client = Client();
  struct Case {
    std::string name;
    int64_t maxBytes;
    HttpOutcome outcome;
  };
  for (const Case& c : std::vector<Case>{{"a.bin", 199999, HttpOutcome::TooLong},
                                         {"a.bin", 200000, HttpOutcome::Complete},
                                         {"chunked.bin", 100000, HttpOutcome::TooLong},
                                         {"chunked.bin", 200000, HttpOutcome::Complete}}) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.maxBytes));
    Sink sink;
    client->Start(Request(c.name, c.maxBytes), sink);
    HttpResult r = sink.Wait();
    EXPECT_EQ(r.outcome, c.outcome) << r.text;
    EXPECT_LE(static_cast<int64_t>(sink.Body().size()), c.maxBytes);
    if (c.outcome == HttpOutcome::Complete) {
      EXPECT_EQ(sink.Body(), a);
    }
    // An announced length beyond the limit is refused before any of the body.
    if (c.name == "a.bin" && c.outcome == HttpOutcome::TooLong) {
      EXPECT_EQ(sink.Body(), "");
    }
  }
  // With a resume the bytes held count too.
  Sink first;
  client->Start(Request("a.bin"), first);
  ASSERT_EQ(first.Wait().outcome, HttpOutcome::Complete);
  HttpRequest rest = Request("a.bin", 150000);
  rest.resumeFrom = 100000;
  rest.validator = first.Head().validator;
  Sink resumed;
  client->Start(rest, resumed);
  EXPECT_EQ(resumed.Wait().outcome, HttpOutcome::TooLong);
  EXPECT_EQ(resumed.Body(), "");
}

TEST_F(HttpClientTest, AResumeContinuesOnlyTheSameFile) {
  auto client = Client();
  Sink first;
  client->Start(Request("a.bin"), first);
  ASSERT_EQ(first.Wait().outcome, HttpOutcome::Complete);
  const std::string validator = first.Head().validator;
  ASSERT_FALSE(validator.empty());

  struct Case {
    std::string validator;
    bool resumed;
    std::string body;
  };
  for (const Case& c :
       std::vector<Case>{{validator, true, a.substr(120000)}, {"\"another\"", false, a}}) {
    SCOPED_TRACE(c.validator);
    server->ClearRequests();
    HttpRequest r = Request("a.bin");
    r.resumeFrom = 120000;
    r.validator = c.validator;
    Sink sink;
    client->Start(r, sink);
    EXPECT_EQ(sink.Wait().outcome, HttpOutcome::Complete);
    EXPECT_EQ(sink.Head().resumed, c.resumed);
    EXPECT_EQ(sink.Head().status, c.resumed ? 206 : 200);
    EXPECT_EQ(sink.Body(), c.body);
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=120000-");
    EXPECT_EQ(requests[0].ifRange, c.validator);
  }
}

// A redirect is followed only to http or https, whatever the server names; the address it names
// is taken as it stands, so the one that works shows the others fail for their scheme alone.
TEST_F(HttpClientTest, ARedirectLeadsOnlyToHttpOrHttps) {
  struct Case {
    std::string location;
    HttpOutcome outcome;
  };
  auto client = Client();
  for (const Case& c : std::vector<Case>{{server->BaseUrl() + "b.bin", HttpOutcome::Complete},
                                         {"file:///etc/hostname", HttpOutcome::Other},
                                         {"FILE:///etc/hostname", HttpOutcome::Other},
                                         {"ftp://127.0.0.1/x", HttpOutcome::Other}}) {
    SCOPED_TRACE(c.location);
    server->ClearRequests();
    server->AnswerRedirect("/moved.bin", c.location);
    Sink sink;
    client->Start(Request("moved.bin"), sink);
    const HttpResult r = sink.Wait();
    EXPECT_EQ(r.outcome, c.outcome) << r.text;
    EXPECT_EQ(server->RequestCount("/moved.bin"), 1);
    if (c.outcome == HttpOutcome::Complete) {
      EXPECT_EQ(sink.Body(), b);
      continue;
    }
    // Not a byte of what the address holds, nor a head that would start a file.
    EXPECT_EQ(sink.Heads(), 0);
    EXPECT_EQ(sink.Body(), "");
    EXPECT_EQ(r.bodyBytes, 0);
    EXPECT_FALSE(r.text.empty());
  }
}

// An address is fetched only when it names http or https itself. One without a scheme (an empty
// UpdatesUrl gives "updates.lst") is no address of a server: taken for http, it would go to
// whatever the name resolves to, a host "updates.lst" included.
TEST_F(HttpClientTest, AnAddressThatNamesNeitherHttpNorHttpsIsNotFetched) {
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server->Port());
  auto client = Client();
  for (const std::string& url :
       {std::string(), std::string("updates.lst"), hostAndPort + "/b.bin",
        "//" + hostAndPort + "/b.bin", "ftp://" + hostAndPort + "/b.bin",
        std::string("file:///etc/hostname"), "httpx://" + hostAndPort + "/b.bin"}) {
    SCOPED_TRACE(url);
    server->ClearRequests();
    HttpRequest request = Request("b.bin");
    request.url = url;
    Sink sink;
    client->Start(request, sink);
    const HttpResult r = sink.Wait();
    EXPECT_EQ(r.outcome, HttpOutcome::Other) << r.text;
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(sink.Heads(), 0);
    EXPECT_EQ(sink.Body().size(), 0u);
    EXPECT_EQ(server->Requests().size(), 0u);
  }
  // The scheme is read in any letter case.
  HttpRequest request = Request("b.bin");
  request.url = "HTTP://" + hostAndPort + "/b.bin";
  Sink sink;
  client->Start(request, sink);
  EXPECT_EQ(sink.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(sink.Body(), b);
}

// A server that answers a resume with another part of the file than the one asked for (or a
// part where the whole was asked for) is not believed: nothing is added to what the sink holds,
// and an honest answer afterwards continues it into the right file.
TEST_F(HttpClientTest, APartOtherThanTheOneAskedForIsNotAppended) {
  auto client = Client();
  Sink first;
  client->Start(Request("a.bin"), first);
  ASSERT_EQ(first.Wait().outcome, HttpOutcome::Complete);
  const std::string validator = first.Head().validator;
  const std::string held = a.substr(0, 120000);
  struct Case {
    int64_t resumeFrom;  // 0: the whole file asked for
    uint64_t sentFrom;
  };
  for (const Case& c :
       std::vector<Case>{{120000, 0}, {120000, 100000}, {120000, 150000}, {0, 100000}}) {
    SCOPED_TRACE(std::to_string(c.resumeFrom) + " " + std::to_string(c.sentFrom));
    server->ClearRequests();
    server->AnswerRangeFrom("/a.bin", c.sentFrom);
    HttpRequest r = Request("a.bin");
    r.resumeFrom = c.resumeFrom;
    r.validator = c.resumeFrom > 0 ? validator : "";
    Sink sink;
    sink.Hold(held);
    client->Start(r, sink);
    const HttpResult result = sink.Wait();
    EXPECT_EQ(result.outcome, HttpOutcome::Other) << result.text;
    EXPECT_EQ(result.status, 206);
    EXPECT_EQ(sink.Heads(), 0);
    EXPECT_EQ(sink.Body(), held);
    EXPECT_EQ(result.bodyBytes, 0);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, c.resumeFrom > 0 ? "bytes=120000-" : "");
  }
  server->ClearAnswers();
  HttpRequest honest = Request("a.bin");
  honest.resumeFrom = 120000;
  honest.validator = validator;
  Sink sink;
  sink.Hold(held);
  client->Start(honest, sink);
  EXPECT_EQ(sink.Wait().outcome, HttpOutcome::Complete);
  EXPECT_TRUE(sink.Head().resumed);
  EXPECT_EQ(sink.Body(), a);
}

TEST_F(HttpClientTest, TransfersShareKeptConnectionsAndWaitTheirTurn) {
  auto client = Client(2);
  // One after the other: one connection for all.
  for (int i = 0; i < 3; ++i) {
    Sink sink;
    client->Start(Request("f" + std::to_string(i) + ".bin"), sink);
    EXPECT_EQ(sink.Wait().outcome, HttpOutcome::Complete);
  }
  std::set<int> ports;
  for (const auto& r : server->Requests()) ports.insert(r.remotePort);
  EXPECT_EQ(ports.size(), 1u);

  // Two held answers fill the client; a third transfer waits until one of them is gone.
  served.Write("held1.bin", a);
  served.Write("held2.bin", a);
  server->AnswerStall("/held1.bin");
  server->AnswerStall("/held2.bin");
  Sink held1, held2, third;
  auto id1 = client->Start(Request("held1.bin"), held1);
  client->Start(Request("held2.bin"), held2);
  client->Start(Request("f7.bin"), third);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (server->StallsHeld() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server->StallsHeld(), 2);
  EXPECT_EQ(server->RequestCount("/f7.bin"), 0);
  client->Cancel(id1);
  EXPECT_EQ(held1.Wait().outcome, HttpOutcome::Cancelled);
  EXPECT_EQ(third.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(third.Body(), Bytes(5007, 7));
  EXPECT_FALSE(held2.Done());
  // Its sinks must outlive the client, which ends the one still held.
  client.reset();
  EXPECT_EQ(held2.Wait().outcome, HttpOutcome::Cancelled);
  server->ReleaseStalls();
  // held2 is still in flight: its sink must outlive the client, which ends it.
  client.reset();
}

// A HEAD brings the head alone, whatever length it announces, and leaves its connection open
// for the transfer after it; a missing file is a status as for a GET.
TEST_F(HttpClientTest, AHeadBringsTheHeadAloneAndKeepsItsConnection) {
  server->AnswerNotFound("/missing.bin");
  auto client = Client();
  Sink head;
  HttpRequest request = Request("a.bin", 10);
  request.headOnly = true;
  client->Start(request, head);
  HttpResult result = head.Wait();
  EXPECT_EQ(result.outcome, HttpOutcome::Complete) << result.text;
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.bodyBytes, 0);
  EXPECT_EQ(head.Heads(), 1);
  EXPECT_EQ(head.Head().contentLength, static_cast<int64_t>(a.size()));
  EXPECT_EQ(head.Body(), "");
  EXPECT_EQ(server->BytesSent("/a.bin"), 0);

  Sink get;
  client->Start(Request("b.bin"), get);
  EXPECT_EQ(get.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(get.Body(), b);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);

  Sink missing;
  request = Request("missing.bin");
  request.headOnly = true;
  client->Start(request, missing);
  result = missing.Wait();
  EXPECT_EQ(result.outcome, HttpOutcome::Status);
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(missing.Heads(), 0);
}

TEST_F(HttpClientTest, ManyAtOnceEachGetItsOwnBody) {
  auto client = Client(4);
  std::vector<std::unique_ptr<Sink>> sinks;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 8; ++i) {
      sinks.push_back(std::make_unique<Sink>());
      client->Start(Request("f" + std::to_string(i) + ".bin"), *sinks.back());
    }
  for (size_t k = 0; k < sinks.size(); ++k) {
    EXPECT_EQ(sinks[k]->Wait().outcome, HttpOutcome::Complete);
    EXPECT_EQ(sinks[k]->Body(), Bytes(5000 + k % 8, k % 8));
    EXPECT_EQ(sinks[k]->Dones(), 1);
  }
  // No more connections than transfers allowed in flight.
  std::set<int> ports;
  for (const auto& r : server->Requests()) ports.insert(r.remotePort);
  EXPECT_LE(ports.size(), 4u);
}

TEST_F(HttpClientTest, StartFromASinkAndCancelAfterTheEnd) {
  auto client = Client();
  Sink second;
  Sink first;
  first.onDone = [&] { client->Start(Request("b.bin"), second); };
  auto id = client->Start(Request("a.bin"), first);
  EXPECT_EQ(first.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(second.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(second.Body(), b);
  client->Cancel(id);  // done already: left alone
  Sink refusing;
  refusing.refuseHead = true;
  client->Start(Request("a.bin"), refusing);
  EXPECT_EQ(refusing.Wait().outcome, HttpOutcome::SinkRefused);
  EXPECT_EQ(refusing.Body(), "");
  client.reset();
  EXPECT_EQ(first.Dones(), 1);
}

TEST_F(HttpClientTest, DestructionEndsEveryTransferAsCancelled) {
  served.Write("held.bin", a);
  server->AnswerStall("/held.bin");
  Sink held, waiting;
  {
    auto client = Client(1);
    client->Start(Request("held.bin"), held);
    client->Start(Request("a.bin"), waiting);
    ASSERT_TRUE(server->WaitForStall(kPatience));
  }
  // The destructor waited for both: no waiting here.
  ASSERT_TRUE(held.Done());
  ASSERT_TRUE(waiting.Done());
  EXPECT_EQ(held.Wait().outcome, HttpOutcome::Cancelled);
  EXPECT_EQ(waiting.Wait().outcome, HttpOutcome::Cancelled);
  EXPECT_EQ(waiting.Body(), "");
  server->ReleaseStalls();
}

TEST_F(HttpClientTest, ASlowServerFailsBelowTheFloor) {
  served.Write("slow.bin", a);
  server->AnswerTrickle("/slow.bin");
  served.Write("silent.bin", a);
  server->AnswerStall("/silent.bin");
  auto client = Client(2, TransferFloor{1024, std::chrono::milliseconds(400)});
  Sink slow, silent;
  client->Start(Request("slow.bin"), slow);
  client->Start(Request("silent.bin"), silent);
  EXPECT_EQ(slow.Wait().outcome, HttpOutcome::TooSlow);
  EXPECT_EQ(silent.Wait().outcome, HttpOutcome::TooSlow);
  EXPECT_LT(slow.Body().size(), a.size());
  server->ReleaseStalls();
}

// Only a lower bound on the time is asserted: a busy machine makes a capped transfer slower, never
// faster. What a client may take at once before the cap holds it back is allowed for: a read
// buffer's worth of each transfer, twice.
TEST_F(HttpClientTest, TheCapHoldsAllTransfersTogetherToItsRate) {
  constexpr int64_t kRate = 512 * 1024;
  constexpr size_t kEach = 768 * 1024;
  constexpr int64_t kAtOnce = 2 * 2 * 128 * 1024;
  served.Write("big1.bin", Bytes(kEach, 3));
  served.Write("big2.bin", Bytes(kEach, 4));
  auto client = Client(2, {}, kRate);
  Sink first, second;
  const auto start = std::chrono::steady_clock::now();
  client->Start(Request("big1.bin"), first);
  client->Start(Request("big2.bin"), second);
  EXPECT_EQ(first.Wait().outcome, HttpOutcome::Complete);
  EXPECT_EQ(second.Wait().outcome, HttpOutcome::Complete);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(first.Body(), Bytes(kEach, 3));
  EXPECT_EQ(second.Body(), Bytes(kEach, 4));
  const double least = static_cast<double>(2 * kEach - kAtOnce) / kRate;
  EXPECT_GE(seconds, least) << "1.5 MiB came in faster than 512 KiB a second allows";
}

}  // namespace
