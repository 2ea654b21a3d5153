#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "updater/platform/http_client.h"
#include "updater/platform/rate_cap.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init is not to be raced; the first client of the process runs it once.
void EnsureCurlInitialised() {
  static const bool done = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
    return true;
  }();
  (void)done;
}

bool StartsWithNoCase(const char* text, size_t size, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (size < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string Trimmed(const char* text, size_t size) {
  size_t begin = 0, end = size;
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                         text[end - 1] == '\t'))
    --end;
  return std::string(text + begin, end - begin);
}

struct Transfer {
  HttpTransferId id = 0;
  HttpRequest request;
  HttpSink* sink = nullptr;
  RateCap* cap = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;

  // The headers of the answer being read; a new status line (a redirect, a 100) starts over.
  std::string etag, lastModified, contentRange, retryAfter;

  bool headDelivered = false;
  bool tooLong = false;
  bool sinkRefused = false;
  bool badRange = false;
  bool noSuccess = false;
  int64_t bodyBytes = 0;
  // Held back by the cap; granted: let go by the client, so its next piece is taken whatever the
  // cap says, and each transfer held back gets its turn.
  bool paused = false;
  bool granted = false;

  // The floor is measured over whole windows from the moment the transfer goes out.
  Clock::time_point windowStart;
  int64_t windowBytes = 0;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  void FillResult(HttpResult& result) {
    long status = 0;
    if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.bodyBytes = bodyBytes;
  }

  // The head of the final answer, once its first byte of body is in (or it ended without one).
  bool DeliverHead() {
    headDelivered = true;
    HttpHead head;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head.contentLength = length;
    head.validator = !etag.empty() ? etag : lastModified;
    // Errors stop earlier (FAILONERROR); what is left and no success is a redirect that could
    // not be followed, whose page is not the file.
    if (status < 200 || status >= 300) {
      noSuccess = true;
      return false;
    }
    if (status == 206) {
      // Only the continuation that was asked for may be appended to what is held.
      long long first = -1;
      if (StartsWithNoCase(contentRange.c_str(), contentRange.size(), "bytes "))
        first = std::strtoll(contentRange.c_str() + 6, nullptr, 10);
      if (request.resumeFrom <= 0 || first != request.resumeFrom) {
        badRange = true;
        return false;
      }
      head.resumed = true;
      resumedHead = true;
    }
    const int64_t held = head.resumed ? request.resumeFrom : 0;
    if (!request.headOnly && length >= 0 && length > request.maxBytes - held) {
      tooLong = true;
      return false;
    }
    if (!sink->OnHead(head)) {
      sinkRefused = true;
      return false;
    }
    return true;
  }

  // What the sink already holds of the file: the part a 206 continues.
  int64_t Held() const { return resumedHead ? request.resumeFrom : 0; }
  bool resumedHead = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (StartsWithNoCase(data, n, "http/")) {
    t->etag.clear();
    t->lastModified.clear();
    t->contentRange.clear();
    t->retryAfter.clear();
  } else if (StartsWithNoCase(data, n, "etag:")) {
    t->etag = Trimmed(data + 5, n - 5);
  } else if (StartsWithNoCase(data, n, "last-modified:")) {
    t->lastModified = Trimmed(data + 14, n - 14);
  } else if (StartsWithNoCase(data, n, "content-range:")) {
    t->contentRange = Trimmed(data + 14, n - 14);
  } else if (StartsWithNoCase(data, n, "retry-after:")) {
    t->retryAfter = Trimmed(data + 12, n - 12);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->headDelivered) {
    if (!t->DeliverHead()) return CURL_WRITEFUNC_ERROR;
  }
  // Nothing past the limit reaches the sink, also when the length was not announced.
  if (static_cast<int64_t>(n) > t->request.maxBytes - t->Held() - t->bodyBytes) {
    t->tooLong = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->cap != nullptr && !t->granted && !t->cap->Allows(Clock::now())) {
    // libcurl keeps this piece and reads no more of the connection until it is let go.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->granted = false;
  if (!t->sink->OnBody(data, n)) {
    t->sinkRefused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->bodyBytes += static_cast<int64_t>(n);
  if (t->cap != nullptr) t->cap->Charge(static_cast<int64_t>(n), Clock::now());
  return n;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options)
      : options_(options), cap_(options.maxBytesPerSecond) {
    EnsureCurlInitialised();
    options_.maxInFlight = std::max(1, options_.maxInFlight);
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("libcurl could not create a transfer");
    // HTTP/2 over HTTPS carries many transfers on one connection; over HTTP/1.1 each in flight
    // needs its own, and no more than that are opened to one server.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(options_.maxInFlight));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(options_.maxInFlight + 4));
    thread_ = std::thread([this] { Run(); });
  }

  ~CurlHttpClient() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  HttpTransferId Start(const HttpRequest& request, HttpSink& sink) override {
    HttpTransferId id = nextId_.fetch_add(1) + 1;
    {
      std::lock_guard lock(mutex_);
      auto t = std::make_unique<Transfer>();
      t->id = id;
      t->request = request;
      t->sink = &sink;
      started_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
    return id;
  }

  void Cancel(HttpTransferId id) override {
    {
      std::lock_guard lock(mutex_);
      cancelled_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void Run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> started;
      std::vector<HttpTransferId> cancelled;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        started.swap(started_);
        cancelled.swap(cancelled_);
        stopping = stopping_;
      }
      for (auto& t : started) waiting_.push_back(std::move(t));
      for (HttpTransferId id : cancelled) CancelOne(id);
      if (stopping) break;
      FillSlots();
      int running = 0;
      curl_multi_perform(multi_, &running);
      while (true) {
        int left = 0;
        CURLMsg* msg = curl_multi_info_read(multi_, &left);
        if (msg == nullptr) break;
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        Finish(t->id, msg->data.result);
      }
      CheckFloor();
      FillSlots();
      LetGoWhenTheCapAllows();
      curl_multi_poll(multi_, nullptr, 0, PollMilliseconds(), nullptr);
    }
    // Everything not done ends as cancelled, the ones waiting their turn included.
    while (!active_.empty()) End(active_.begin()->first, HttpOutcome::Cancelled, "cancelled");
    while (!waiting_.empty()) {
      std::unique_ptr<Transfer> t = std::move(waiting_.front());
      waiting_.pop_front();
      Deliver(*t, HttpOutcome::Cancelled, "cancelled");
    }
    // A Start that raced the destruction is ended too.
    std::vector<std::unique_ptr<Transfer>> late;
    {
      std::lock_guard lock(mutex_);
      late.swap(started_);
    }
    for (auto& t : late) Deliver(*t, HttpOutcome::Cancelled, "cancelled");
  }

  int PollMilliseconds() const {
    auto window = std::chrono::duration_cast<std::chrono::milliseconds>(options_.floor.window);
    long long ms = std::clamp<long long>(window.count() / 4, 10, 1000);
    const bool held = std::any_of(active_.begin(), active_.end(),
                                  [](const auto& entry) { return entry.second->paused; });
    if (held) {
      const auto untilFree =
          std::chrono::ceil<std::chrono::milliseconds>(cap_.FreeAt() - Clock::now());
      ms = std::clamp<long long>(untilFree.count(), 1, ms);
    }
    return static_cast<int>(ms);
  }

  void FillSlots() {
    while (!waiting_.empty() && static_cast<int>(active_.size()) < options_.maxInFlight) {
      std::unique_ptr<Transfer> t = std::move(waiting_.front());
      waiting_.pop_front();
      std::string why;
      if (!Prepare(*t, why)) {
        Deliver(*t, HttpOutcome::Other, why);
        continue;
      }
      t->windowStart = Clock::now();
      Transfer& ref = *t;
      active_.emplace(t->id, std::move(t));
      if (curl_multi_add_handle(multi_, ref.easy) != CURLM_OK)
        End(ref.id, HttpOutcome::Other, "the transfer could not start");
    }
  }

  // Each transfer held back takes its next piece, in one turn.
  void LetGoWhenTheCapAllows() {
    if (!cap_.Allows(Clock::now())) return;
    for (auto& [id, t] : active_) {
      if (!t->paused) continue;
      t->paused = false;
      t->granted = true;
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
  }

  bool Prepare(Transfer& t, std::string& why) {
    // libcurl takes an address without a scheme for http, so an empty UpdatesUrl would ask a
    // host named "updates.lst", wherever the resolver or a proxy sends that name.
    const std::string& url = t.request.url;
    if (!StartsWithNoCase(url.data(), url.size(), "http://") &&
        !StartsWithNoCase(url.data(), url.size(), "https://")) {
      why = "the address is neither http nor https";
      return false;
    }
    t.easy = curl_easy_init();
    if (t.easy == nullptr) {
      why = "the transfer could not be created";
      return false;
    }
    if (cap_.Limits()) t.cap = &cap_;
    // Every answer must come from the server itself: a proxy or cache in between must not hand
    // out an older list or archive.
    t.headers = curl_slist_append(t.headers, "Cache-Control: no-cache");
    t.headers = curl_slist_append(t.headers, "Pragma: no-cache");
    if (t.request.resumeFrom > 0 && !t.request.validator.empty())
      t.headers = curl_slist_append(t.headers, ("If-Range: " + t.request.validator).c_str());
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    // A redirect must not lead to a local file or to any other scheme.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An error page must never be taken for a list or an archive.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    if (t.request.headOnly) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    // A new transfer to a server that speaks HTTP/2 rides on its connection instead of opening
    // one more.
    // Over plain HTTP there is nothing to multiplex, and waiting would hold every transfer
    // behind the first.
    if (t.request.url.rfind("https:", 0) == 0) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(cap_.Piece(128 * 1024)));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (t.request.resumeFrom > 0) {
      // Not CURLOPT_RESUME_FROM: a server that sends the whole file again is an answer the
      // sink takes, not an error.
      std::string range = std::to_string(t.request.resumeFrom) + "-";
      curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    }
    return true;
  }

  void CheckFloor() {
    const auto now = Clock::now();
    std::vector<HttpTransferId> slow;
    for (auto& [id, t] : active_) {
      if (now - t->windowStart < options_.floor.window) continue;
      double seconds = std::chrono::duration<double>(now - t->windowStart).count();
      if (static_cast<double>(t->bodyBytes - t->windowBytes) <
          seconds * static_cast<double>(options_.floor.bytesPerSecond)) {
        slow.push_back(id);
        continue;
      }
      t->windowStart = now;
      t->windowBytes = t->bodyBytes;
    }
    for (HttpTransferId id : slow)
      End(id, HttpOutcome::TooSlow,
          "the server sent less than " + std::to_string(options_.floor.bytesPerSecond) +
              " bytes a second");
  }

  void CancelOne(HttpTransferId id) {
    if (active_.count(id) != 0) {
      End(id, HttpOutcome::Cancelled, "the download was stopped");
      return;
    }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if ((*it)->id == id) {
        std::unique_ptr<Transfer> t = std::move(*it);
        waiting_.erase(it);
        Deliver(*t, HttpOutcome::Cancelled, "the download was stopped");
        return;
      }
    }
  }

  void Finish(HttpTransferId id, CURLcode code) {
    Transfer& t = *active_.at(id);
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && !t.headDelivered && !t.DeliverHead()) code = CURLE_WRITE_ERROR;
    HttpOutcome outcome = HttpOutcome::Other;
    std::string why;
    if (t.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
      outcome = HttpOutcome::TooLong;
      why =
          "the answer is longer than the " + std::to_string(t.request.maxBytes) + " bytes expected";
    } else if (t.noSuccess) {
      outcome = HttpOutcome::Status;
      why = "the server answered with status " + std::to_string(status);
    } else if (t.sinkRefused) {
      outcome = HttpOutcome::SinkRefused;
      why = "the answer was not taken";
    } else if (t.badRange) {
      outcome = HttpOutcome::Other;
      why = "the server sent another part of the file than the one asked for";
    } else if (code == CURLE_OK) {
      outcome = HttpOutcome::Complete;
    } else if (code == CURLE_HTTP_RETURNED_ERROR) {
      outcome = HttpOutcome::Status;
      why = "the server answered with status " + std::to_string(status);
    } else if (code == CURLE_PARTIAL_FILE ||
               (t.headDelivered && (code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING))) {
      outcome = HttpOutcome::BrokeOff;
      curl_off_t announced = -1;
      curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      why = "the answer broke off after " + std::to_string(t.bodyBytes);
      if (announced >= 0) why += " of " + std::to_string(announced);
      why += " bytes";
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
               code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_RECV_ERROR ||
               code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING) {
      outcome = HttpOutcome::ConnectFailed;
      why = curl_easy_strerror(code);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      outcome = HttpOutcome::TooSlow;
      why = curl_easy_strerror(code);
    } else {
      why = curl_easy_strerror(code);
    }
    End(id, outcome, why);
  }

  // Takes a transfer out of flight and tells its sink.
  void End(HttpTransferId id, HttpOutcome outcome, const std::string& why) {
    auto it = active_.find(id);
    std::unique_ptr<Transfer> t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, t->easy);
    Deliver(*t, outcome, why);
  }

  void Deliver(Transfer& t, HttpOutcome outcome, const std::string& why) {
    HttpResult result;
    result.outcome = outcome;
    if (t.easy != nullptr) t.FillResult(result);
    if (outcome != HttpOutcome::Complete) result.text = why;
    if (outcome == HttpOutcome::Status && (result.status == 429 || result.status == 503) &&
        !t.retryAfter.empty() &&
        t.retryAfter.find_first_not_of("0123456789") == std::string::npos &&
        t.retryAfter.size() < 9)
      result.retryAfterSeconds = std::atoi(t.retryAfter.c_str());
    t.sink->OnDone(result);
  }

  HttpClientOptions options_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::atomic<HttpTransferId> nextId_{0};

  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> started_;
  std::vector<HttpTransferId> cancelled_;
  bool stopping_ = false;

  // The client thread's own.
  RateCap cap_;
  std::deque<std::unique_ptr<Transfer>> waiting_;
  std::map<HttpTransferId, std::unique_ptr<Transfer>> active_;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Create(const HttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace platform
