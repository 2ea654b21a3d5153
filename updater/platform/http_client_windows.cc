// HTTP transfers on Windows: WinHTTP in its asynchronous mode. WinHTTP calls back on threads of
// its own pool; the callback only queues what happened, and the client's own thread takes each
// transfer from one step to the next, so a sink is called from one thread only and a transfer's
// state is never shared. Proxy settings, the automatic configuration included, and the
// certificate store are the system's.
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/ascii.h"
#include "common/platform/text_windows.h"
#include "updater/platform/http_client.h"
#include "updater/platform/rate_cap.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadSize = 64 * 1024;
constexpr DWORD kMaxRedirects = 20;

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return "no connection could be made to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return "the connection to the server was reset";
    case ERROR_WINHTTP_TIMEOUT:
      return "the server did not answer in time";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate was not accepted";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "the server redirected to an address that cannot be fetched";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer could not be read";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the address is neither http nor https";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "out of memory";
    default:
      return "the transfer failed (WinHTTP error " + std::to_string(error) + ")";
  }
}

// A header of the answer as UTF-8, false when it is absent.
bool QueryHeader(HINTERNET request, DWORD info, std::string& value) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::wstring wide(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, wide.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return false;
  wide.resize(size / sizeof(wchar_t));
  return !Narrow(wide, value);
}

// A decimal count as a header carries it; -1 for anything else.
int64_t ParseCount(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return -1;
  int64_t value = 0;
  for (; i < text.size() && text[i] != ' '; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (text[i] - '0');
  }
  for (; i < text.size(); ++i)
    if (text[i] != ' ') return -1;
  return value;
}

// The first byte's position of "bytes <first>-<last>/<total>"; -1 when it is not that.
int64_t ContentRangeStart(const std::string& text) {
  if (text.rfind("bytes ", 0) != 0) return -1;
  size_t dash = text.find('-', 6);
  if (dash == std::string::npos) return -1;
  return ParseCount(text.substr(6, dash - 6));
}

// Whether a redirect's Location names a scheme of its own other than http or https; one without
// a scheme is relative to the address it came from. Some WinHTTPs (Wine's) take such a Location
// for a path on the same server and follow it: the transfer ends at the redirect instead.
bool NamesAnotherScheme(const std::string& location) {
  size_t i = 0;
  while (i < location.size() &&
         ((location[i] >= 'a' && location[i] <= 'z') ||
          (location[i] >= 'A' && location[i] <= 'Z') ||
          (i > 0 && ((location[i] >= '0' && location[i] <= '9') || location[i] == '+' ||
                     location[i] == '-' || location[i] == '.'))))
    ++i;
  if (i == 0 || i == location.size() || location[i] != ':') return false;
  const std::string scheme = AsciiLower(location.substr(0, i));
  return scheme != "http" && scheme != "https";
}

struct Transfer;

struct Event {
  Transfer* transfer;
  DWORD status;
  DWORD value;  // bytes available or read; the error of a failed call
};

// Paced: between two reads, held back by the cap on the rate.
enum class Phase { Queued, Sending, Receiving, Querying, Reading, Paced, Closing };

struct Transfer {
  class WinHttpClient* client = nullptr;
  HttpTransferId id = 0;
  HttpRequest request;
  HttpSink* sink = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET handle = nullptr;
  Phase phase = Phase::Queued;
  bool headSeen = false;
  int64_t held = 0;  // bytes of the file before this answer's body
  int64_t announced = -1;
  HttpResult result;
  Clock::time_point windowStart;
  int64_t windowBytes = 0;
  std::vector<char> buffer;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const HttpClientOptions& options);
  ~WinHttpClient() override;

  HttpTransferId Start(const HttpRequest& request, HttpSink& sink) override;
  void Cancel(HttpTransferId id) override;

  // From WinHTTP's threads.
  void Post(const Event& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    // Notified under the lock: once the loop has seen the event the client may be gone.
    wake_.notify_one();
  }

 private:
  void Run();
  void Begin(Transfer& t);
  void OnEvent(const Event& e);
  void Finish(Transfer& t, HttpOutcome outcome, std::string text);
  void Fail(Transfer& t, DWORD error);
  void HeadersIn(Transfer& t);
  void AskForData(Transfer& t);
  void ReadOnWhenTheCapAllows(Transfer& t);
  void EndOfBody(Transfer& t);
  void CheckFloor(Transfer& t, Clock::time_point now);
  void ApplyProxy(Transfer& t, const std::wstring& url);
  void Done(Transfer* t);

  HttpClientOptions options_;
  HINTERNET session_ = nullptr;
  // Where the system offers no automatic proxy on the session itself, the user's settings are
  // applied to each request, with a second, blocking session to run the automatic configuration.
  bool proxyPerRequest_ = false;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ieProxy_{};
  HINTERNET proxySession_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Event> events_;
  std::deque<std::unique_ptr<Transfer>> started_;  // from Start, not yet seen by the loop
  std::vector<HttpTransferId> cancels_;
  bool stopping_ = false;
  HttpTransferId nextId_ = 1;

  // The loop's own.
  std::deque<Transfer*> waiting_;
  std::map<HttpTransferId, std::unique_ptr<Transfer>> transfers_;
  int inFlight_ = 0;
  RateCap cap_;

  std::thread thread_;
};

// Transfers whose client is gone while WinHTTP still holds their request: Wine's lets go of one
// only when its pending read ends, at the receive timeout on a silent server, and a client must
// not wait that long to end. They are freed from WinHTTP's closing notice. The lock also keeps a
// client from going while a notice is on its way to it.
std::mutex& OrphansLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: notices may come at exit
  return *lock;
}

void OrphanHeard(Transfer* t, DWORD status) {
  if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) return;
  if (t->connect != nullptr) ::WinHttpCloseHandle(t->connect);
  delete t;
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  // The session's and the connections' own notices carry no transfer.
  auto* t = reinterpret_cast<Transfer*>(context);
  if (t == nullptr) return;
  std::lock_guard orphans(OrphansLock());
  if (t->client == nullptr) return OrphanHeard(t, status);
  Event e{t, status, 0};
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      e.value = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      e.value = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      e.value = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT: {
      // The address to be asked next: resolved, or (Wine's) the Location as the server sent it.
      // The redirecting answer's head cannot be read here on every WinHTTP.
      std::string next;
      if (info == nullptr || Narrow(static_cast<const wchar_t*>(info), next) ||
          !NamesAnotherScheme(next))
        return;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      break;
    default:
      return;
  }
  t->client->Post(e);
}

WinHttpClient::WinHttpClient(const HttpClientOptions& options)
    : options_(options), cap_(options.maxBytesPerSecond) {
  std::wstring agent;
  if (Widen(options_.userAgent, agent)) throw std::runtime_error("The User-Agent is no UTF-8");
  session_ = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session_ == nullptr) {
    // Before Windows 8.1 the session cannot follow the system's settings by itself.
    session_ = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session_ == nullptr) throw std::runtime_error("WinHTTP could not be set up");
    if (::WinHttpGetIEProxyConfigForCurrentUser(&ieProxy_)) {
      proxyPerRequest_ = true;
      if (ieProxy_.fAutoDetect || ieProxy_.lpszAutoConfigUrl != nullptr)
        proxySession_ = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
  }
  DWORD conns = static_cast<DWORD>(std::max(1, options_.maxInFlight));
  ::WinHttpSetOption(session_, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof conns);
  DWORD redirects = kMaxRedirects;
  ::WinHttpSetOption(session_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);
  // The floor decides when a server is too slow; WinHTTP's own limits only stand in for it, two
  // windows late, should the floor ever not be looked at.
  const int window =
      static_cast<int>(std::min<int64_t>(options_.floor.window.count() * 2, INT32_MAX));
  ::WinHttpSetTimeouts(session_, 0, window, window, window);
  if (::WinHttpSetStatusCallback(session_, &OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_REDIRECT,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    ::WinHttpCloseHandle(session_);
    throw std::runtime_error("WinHTTP could not be set up");
  }
  thread_ = std::thread([this] { Run(); });
}

WinHttpClient::~WinHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  thread_.join();
  {
    // Every sink has heard its end; what WinHTTP still holds becomes an orphan. Notices posted
    // but not seen by the loop are looked at here, the closing one among them.
    std::lock_guard orphans(OrphansLock());
    for (const Event& e : events_) {
      if (e.status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) continue;
      // The event's transfer may be gone already: found by address, not read through it.
      for (auto& [id, t] : transfers_) {
        if (t.get() != e.transfer) continue;
        t->handle = nullptr;
        if (t->connect != nullptr) ::WinHttpCloseHandle(t->connect);
        t->connect = nullptr;
      }
    }
    for (auto& [id, t] : transfers_) {
      if (t->handle == nullptr) {
        if (t->connect != nullptr) ::WinHttpCloseHandle(t->connect);
        continue;
      }
      t->client = nullptr;
      t.release();
    }
    transfers_.clear();
  }
  ::WinHttpSetStatusCallback(session_, nullptr, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
  ::WinHttpCloseHandle(session_);
  if (proxySession_ != nullptr) ::WinHttpCloseHandle(proxySession_);
  ::GlobalFree(ieProxy_.lpszAutoConfigUrl);
  ::GlobalFree(ieProxy_.lpszProxy);
  ::GlobalFree(ieProxy_.lpszProxyBypass);
}

HttpTransferId WinHttpClient::Start(const HttpRequest& request, HttpSink& sink) {
  auto t = std::make_unique<Transfer>();
  t->client = this;
  t->request = request;
  t->sink = &sink;
  std::lock_guard lock(mutex_);
  t->id = nextId_++;
  HttpTransferId id = t->id;
  started_.push_back(std::move(t));
  wake_.notify_one();
  return id;
}

void WinHttpClient::Cancel(HttpTransferId id) {
  std::lock_guard lock(mutex_);
  cancels_.push_back(id);
  wake_.notify_one();
}

void WinHttpClient::Run() {
  bool stopping = false;
  for (;;) {
    std::deque<Event> events;
    std::deque<std::unique_ptr<Transfer>> started;
    std::vector<HttpTransferId> cancels;
    {
      std::unique_lock lock(mutex_);
      // Wake for news, or when the next floor window of a transfer in flight ends.
      Clock::time_point until = Clock::time_point::max();
      for (auto& [id, t] : transfers_) {
        if (t->phase != Phase::Queued && t->phase != Phase::Closing)
          until = std::min(until, t->windowStart + options_.floor.window);
        if (t->phase == Phase::Paced) until = std::min(until, cap_.FreeAt());
      }
      auto news = [this, stopping] {
        return !events_.empty() || !started_.empty() || !cancels_.empty() || stopping_ != stopping;
      };
      if (until == Clock::time_point::max())
        wake_.wait(lock, news);
      else
        wake_.wait_until(lock, until, news);
      events.swap(events_);
      started.swap(started_);
      cancels.swap(cancels_);
      stopping = stopping_;
    }
    for (auto& t : started) {
      Transfer* raw = t.get();
      transfers_.emplace(raw->id, std::move(t));
      waiting_.push_back(raw);
    }
    for (const Event& e : events) OnEvent(e);
    for (HttpTransferId id : cancels) {
      auto it = transfers_.find(id);
      if (it != transfers_.end())
        Finish(*it->second, HttpOutcome::Cancelled, "the transfer was cancelled");
    }
    if (stopping) {
      for (auto& [id, t] : transfers_)
        Finish(*t, HttpOutcome::Cancelled, "the transfer was cancelled");
    }
    Clock::time_point now = Clock::now();
    for (auto& [id, t] : transfers_) CheckFloor(*t, now);
    // Each transfer held back takes its next piece, in one turn.
    if (cap_.Limits() && cap_.Allows(now)) {
      for (auto& [id, t] : transfers_)
        if (t->phase == Phase::Paced) AskForData(*t);
    }
    while (!stopping && inFlight_ < std::max(1, options_.maxInFlight) && !waiting_.empty()) {
      Transfer* t = waiting_.front();
      waiting_.pop_front();
      Begin(*t);
    }
    // Transfers that were never begun are done at once; the others once WinHTTP lets go of
    // their handles.
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      Transfer* t = it->second.get();
      ++it;
      if (t->phase == Phase::Closing) Done(t);
    }
    // Once every sink has heard its end, the destructor hands what WinHTTP still holds over.
    const bool allDone = std::all_of(transfers_.begin(), transfers_.end(), [](const auto& entry) {
      return entry.second->sink == nullptr;
    });
    if (stopping && allDone) {
      std::lock_guard lock(mutex_);
      // A Start that raced the destruction is refused as cancelled, as the contract has it.
      if (started_.empty()) return;
    }
  }
}

void WinHttpClient::Begin(Transfer& t) {
  ++inFlight_;
  t.phase = Phase::Sending;
  t.windowStart = Clock::now();
  t.windowBytes = 0;
  std::wstring url;
  if (Widen(t.request.url, url)) return Finish(t, HttpOutcome::Other, "the address is no UTF-8");
  // WinHTTP speaks nothing else, but would call any other address unreadable.
  const std::string scheme = t.request.url.substr(0, t.request.url.find(':'));
  if (AsciiLower(scheme) != "http" && AsciiLower(scheme) != "https")
    return Finish(t, HttpOutcome::Other, "the address is neither http nor https");
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return Finish(t, HttpOutcome::Other, "the address cannot be read");
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Finish(t, HttpOutcome::Other, "the address is neither http nor https");
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  t.connect = ::WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
  if (t.connect == nullptr) return Fail(t, ::GetLastError());
  // Nothing may come from a cache on the way: the list and archives change under one address.
  DWORD flags = WINHTTP_FLAG_REFRESH;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
  t.handle = ::WinHttpOpenRequest(t.connect, t.request.headOnly ? L"HEAD" : L"GET", path.c_str(),
                                  nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (t.handle == nullptr) return Fail(t, ::GetLastError());
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&t);
  ::WinHttpSetOption(t.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  if (proxyPerRequest_) ApplyProxy(t, url);

  std::wstring headers = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
  if (t.request.resumeFrom > 0) {
    headers += L"Range: bytes=" + std::to_wstring(t.request.resumeFrom) + L"-\r\n";
    std::wstring validator;
    if (!t.request.validator.empty() && !Widen(t.request.validator, validator))
      headers += L"If-Range: " + validator + L"\r\n";
  }
  ::WinHttpAddRequestHeaders(t.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  if (!::WinHttpSendRequest(t.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, context))
    return Fail(t, ::GetLastError());
}

void WinHttpClient::ApplyProxy(Transfer& t, const std::wstring& url) {
  WINHTTP_PROXY_INFO info{};
  bool found = false;
  if (proxySession_ != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS autoProxy{};
    if (ieProxy_.lpszAutoConfigUrl != nullptr) {
      autoProxy.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      autoProxy.lpszAutoConfigUrl = ieProxy_.lpszAutoConfigUrl;
    } else {
      autoProxy.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      autoProxy.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    autoProxy.fAutoLogonIfChallenged = TRUE;
    found = ::WinHttpGetProxyForUrl(proxySession_, url.c_str(), &autoProxy, &info);
  }
  if (found) {
    ::WinHttpSetOption(t.handle, WINHTTP_OPTION_PROXY, &info, sizeof info);
    ::GlobalFree(info.lpszProxy);
    ::GlobalFree(info.lpszProxyBypass);
  } else if (ieProxy_.lpszProxy != nullptr) {
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = ieProxy_.lpszProxy;
    info.lpszProxyBypass = ieProxy_.lpszProxyBypass;
    ::WinHttpSetOption(t.handle, WINHTTP_OPTION_PROXY, &info, sizeof info);
  }
}

void WinHttpClient::OnEvent(const Event& e) {
  Transfer& t = *e.transfer;
  if (e.status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    t.handle = nullptr;
    if (t.connect != nullptr) ::WinHttpCloseHandle(t.connect);
    t.connect = nullptr;
    return;
  }
  // What a closed transfer still hears is the echo of its closing.
  if (t.phase == Phase::Closing) return;
  switch (e.status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      t.phase = Phase::Receiving;
      if (!::WinHttpReceiveResponse(t.handle, nullptr)) Fail(t, ::GetLastError());
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      HeadersIn(t);
      break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT:
      Finish(t, HttpOutcome::Other, ErrorText(ERROR_WINHTTP_REDIRECT_FAILED));
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      if (e.value == 0) return EndOfBody(t);
      t.phase = Phase::Reading;
      t.buffer.resize(static_cast<size_t>(cap_.Piece(std::min(e.value, kReadSize))));
      if (!::WinHttpReadData(t.handle, t.buffer.data(), static_cast<DWORD>(t.buffer.size()),
                             nullptr))
        Fail(t, ::GetLastError());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      const int64_t n = e.value;
      if (n == 0) return EndOfBody(t);
      if (n > t.request.maxBytes - t.held - t.result.bodyBytes)
        return Finish(t, HttpOutcome::TooLong,
                      "the answer is longer than the " + std::to_string(t.request.maxBytes) +
                          " bytes expected");
      if (!t.sink->OnBody(t.buffer.data(), static_cast<size_t>(n)))
        return Finish(t, HttpOutcome::SinkRefused, "the answer could not be kept");
      t.result.bodyBytes += n;
      cap_.Charge(n, Clock::now());
      ReadOnWhenTheCapAllows(t);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      Fail(t, e.value);
      break;
    default:
      break;
  }
}

void WinHttpClient::HeadersIn(Transfer& t) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(t.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return Finish(t, HttpOutcome::Other, "the server's answer could not be read");
  t.result.status = static_cast<int>(status);
  // What is no success and was not followed (a redirect without a place to go) is not the file.
  if (status < 200 || status >= 300) {
    std::string retry;
    if ((status == 429 || status == 503) &&
        QueryHeader(t.handle, WINHTTP_QUERY_RETRY_AFTER, retry)) {
      int64_t seconds = ParseCount(retry);
      if (seconds >= 0)
        t.result.retryAfterSeconds = static_cast<int>(std::min<int64_t>(seconds, INT32_MAX));
    }
    return Finish(t, HttpOutcome::Status,
                  "the server answered with status " + std::to_string(status));
  }
  HttpHead head;
  head.status = static_cast<int>(status);
  std::string text;
  if (QueryHeader(t.handle, WINHTTP_QUERY_CONTENT_LENGTH, text))
    head.contentLength = ParseCount(text);
  if (QueryHeader(t.handle, WINHTTP_QUERY_ETAG, text) ||
      QueryHeader(t.handle, WINHTTP_QUERY_LAST_MODIFIED, text))
    head.validator = text;
  // Only the continuation that was asked for may be appended to what the sink holds.
  if (status == 206) {
    if (t.request.resumeFrom <= 0 || !QueryHeader(t.handle, WINHTTP_QUERY_CONTENT_RANGE, text) ||
        ContentRangeStart(text) != t.request.resumeFrom)
      return Finish(t, HttpOutcome::Other, "the server resumed at another place than asked");
    head.resumed = true;
    t.held = t.request.resumeFrom;
  }
  // A HEAD's length is that of a body it does not carry.
  t.announced = t.request.headOnly ? -1 : head.contentLength;
  if (t.announced >= 0 && t.announced > t.request.maxBytes - t.held)
    return Finish(
        t, HttpOutcome::TooLong,
        "the answer is longer than the " + std::to_string(t.request.maxBytes) + " bytes expected");
  t.headSeen = true;
  if (!t.sink->OnHead(head))
    return Finish(t, HttpOutcome::SinkRefused, "the answer could not be kept");
  if (t.request.headOnly) {
    // Its empty body is read all the same: WinHTTP keeps a connection for the next request only
    // once a read has found the answer's end.
    t.phase = Phase::Reading;
    t.buffer.resize(1);
    if (!::WinHttpReadData(t.handle, t.buffer.data(), 1, nullptr)) Fail(t, ::GetLastError());
    return;
  }
  ReadOnWhenTheCapAllows(t);
}

void WinHttpClient::EndOfBody(Transfer& t) {
  // WinHTTP ends a body quietly when the connection closes early; only the count tells.
  if (t.announced >= 0 && t.result.bodyBytes != t.announced)
    return Finish(t, HttpOutcome::BrokeOff,
                  "the answer broke off after " + std::to_string(t.result.bodyBytes) + " of " +
                      std::to_string(t.announced) + " bytes");
  Finish(t, HttpOutcome::Complete, "");
}

void WinHttpClient::AskForData(Transfer& t) {
  t.phase = Phase::Querying;
  if (!::WinHttpQueryDataAvailable(t.handle, nullptr)) Fail(t, ::GetLastError());
}

// WinHTTP has no cap of its own. Reads are held back instead: what is not read fills the
// connection's window, and the server waits.
void WinHttpClient::ReadOnWhenTheCapAllows(Transfer& t) {
  if (!cap_.Allows(Clock::now())) {
    t.phase = Phase::Paced;
    return;
  }
  AskForData(t);
}

void WinHttpClient::Fail(Transfer& t, DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return Finish(t, HttpOutcome::Cancelled, "the transfer was cancelled");
    // Some WinHTTPs (Wine's) pass the socket's own error on.
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return Finish(t, HttpOutcome::TooSlow, ErrorText(ERROR_WINHTTP_TIMEOUT));
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return Finish(t, HttpOutcome::ConnectFailed, ErrorText(error));
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      // Before an answer the server was never there; within one, the body broke off.
      if (!t.headSeen) return Finish(t, HttpOutcome::ConnectFailed, ErrorText(error));
      return Finish(t, HttpOutcome::BrokeOff,
                    "the answer broke off after " + std::to_string(t.result.bodyBytes) + " bytes");
    default:
      return Finish(t, HttpOutcome::Other, ErrorText(error));
  }
}

void WinHttpClient::CheckFloor(Transfer& t, Clock::time_point now) {
  if (t.phase == Phase::Queued || t.phase == Phase::Closing) return;
  if (now - t.windowStart < options_.floor.window) return;
  const double seconds = std::chrono::duration<double>(now - t.windowStart).count();
  const int64_t bytes = t.result.bodyBytes - t.windowBytes;
  if (static_cast<double>(bytes) < seconds * static_cast<double>(options_.floor.bytesPerSecond))
    return Finish(t, HttpOutcome::TooSlow,
                  "the server sent less than " + std::to_string(options_.floor.bytesPerSecond) +
                      " bytes a second");
  t.windowStart = now;
  t.windowBytes = t.result.bodyBytes;
}

void WinHttpClient::Finish(Transfer& t, HttpOutcome outcome, std::string text) {
  if (t.phase == Phase::Closing) return;
  const bool begun = t.phase != Phase::Queued;
  if (!begun) waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &t));
  t.phase = Phase::Closing;
  t.result.outcome = outcome;
  t.result.text = outcome == HttpOutcome::Complete ? std::string() : std::move(text);
  if (begun) --inFlight_;
  // A request's handle goes first; its connection follows when WinHTTP says it has let go.
  if (t.handle != nullptr) {
    ::WinHttpCloseHandle(t.handle);
  } else if (t.connect != nullptr) {
    ::WinHttpCloseHandle(t.connect);
    t.connect = nullptr;
  }
}

void WinHttpClient::Done(Transfer* t) {
  // The sink hears the end at once; a WinHTTP that lets go of a request only once its pending
  // read is over (Wine's, on a silent server) must not keep a cancelled transfer from ending.
  // The transfer itself stays until WinHTTP is done with it, since its callbacks carry it.
  if (t->sink != nullptr) {
    HttpSink* sink = std::exchange(t->sink, nullptr);
    sink->OnDone(t->result);
  }
  if (t->handle == nullptr && t->connect == nullptr) transfers_.erase(t->id);
}

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Create(const HttpClientOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}

}  // namespace platform
