#include "tests/updater/support/http_test_server.h"

#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {
// The few socket calls that differ between the systems. On Windows a blocked call ends only when
// another thread closes its socket; elsewhere shutdown() ends it and the owner closes.
#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr int kSendFlags = 0;
NativeSocket Native(std::intptr_t s) { return static_cast<NativeSocket>(s); }
void Interrupt(std::intptr_t s) {
  ::shutdown(Native(s), SD_BOTH);
  ::closesocket(Native(s));
}
constexpr bool kInterruptCloses = true;
void CloseNative(std::intptr_t s) { ::closesocket(Native(s)); }
bool IsValid(NativeSocket s) { return s != INVALID_SOCKET; }
void SetEnv(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }
struct SocketLibrary {
  SocketLibrary() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
      throw std::runtime_error("test server: no sockets");
  }
  ~SocketLibrary() { ::WSACleanup(); }
};
#else
using NativeSocket = int;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a client gone is an error to see, not a signal
NativeSocket Native(std::intptr_t s) { return static_cast<NativeSocket>(s); }
void Interrupt(std::intptr_t s) { ::shutdown(Native(s), SHUT_RDWR); }
constexpr bool kInterruptCloses = false;
void CloseNative(std::intptr_t s) { ::close(Native(s)); }
bool IsValid(NativeSocket s) { return s >= 0; }
void SetEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
struct SocketLibrary {};
#endif

// A proxy configured in the developer's environment must not stand between the client under
// test and this server; libcurl reads these variables at every transfer, so do programs we start.
void BypassProxiesForLoopback() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* old = std::getenv(name);
    std::string value = old && *old ? std::string(old) + ",127.0.0.1" : "127.0.0.1";
    if (!old || std::string(old).find("127.0.0.1") == std::string::npos) SetEnv(name, value);
  }
}

bool SendAll(std::intptr_t s, const char* data, size_t size) {
  while (size > 0) {
    int n = static_cast<int>(std::min<size_t>(size, 1 << 20));
    int sent = static_cast<int>(::send(Native(s), data, n, kSendFlags));
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

std::string HtmlPage(int status) {
  const std::string reason = Reason(status);
  return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + reason +
         "</title></head>\n<body><h1>" + reason +
         "</h1><p>The server could not serve this "
         "address.</p></body></html>\n";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = 0, lo = 0;
    if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 &&
        (lo = HexDigit(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Hex(uint64_t n) {
  char text[20];
  return std::string(text, std::to_chars(text, text + sizeof text, n, 16).ptr);
}

std::string HttpDate(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto day = floor<days>(t);
  year_month_day date(day);
  hh_mm_ss clock(floor<seconds>(t - day));
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// "bytes=N-" or "bytes=N-M"; anything else (several ranges, suffix ranges) is not parsed and the
// whole file is served, as a server may.
bool ParseRange(const std::string& header, uint64_t& first, uint64_t& last, bool& open) {
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return false;
  std::string bounds = header.substr(prefix.size());
  size_t dash = bounds.find('-');
  if (dash == 0 || dash == std::string::npos || bounds.find(',') != std::string::npos) return false;
  std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(a) || (!b.empty() && !digits(b))) return false;
  first = std::stoull(a);
  open = b.empty();
  last = open ? 0 : std::stoull(b);
  return open || last >= first;
}
}  // namespace

struct HttpTestServer::Request {
  std::string method, target, path, version;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  int remotePort = -1;
};

HttpTestServer::HttpTestServer(std::filesystem::path root, std::chrono::seconds lifetime)
    : root_(std::move(root)), listening_(-1) {
  [[maybe_unused]] static SocketLibrary library;
  BypassProxiesForLoopback();
  NativeSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (!IsValid(s)) throw std::runtime_error("test server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, SOMAXCONN) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseNative(static_cast<std::intptr_t>(s));
    throw std::runtime_error("test server: cannot bind 127.0.0.1");
  }
  listening_ = static_cast<Socket>(s);
  port_ = ntohs(address.sin_port);
  open_.insert(listening_);
  acceptor_ = std::thread([this] { Accept(); });
  watchdog_ = std::thread([this, lifetime] {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, lifetime, [this] { return stopping_.load(); });
    lock.unlock();
    Stop();
  });
}

HttpTestServer::~HttpTestServer() {
  Stop();
  if (watchdog_.joinable()) watchdog_.join();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(connections_);
  }
  for (Connection& c : left) c.thread.join();
}

void HttpTestServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Socket s : open_) Interrupt(s);
    if (kInterruptCloses) open_.clear();
  }
  changed_.notify_all();
}

void HttpTestServer::Release(Socket socket) {
  std::lock_guard lock(mutex_);
  if (open_.erase(socket) > 0) CloseNative(socket);
}

void HttpTestServer::JoinFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

void HttpTestServer::Accept() {
  while (!stopping_) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    NativeSocket s = ::accept(Native(listening_), reinterpret_cast<sockaddr*>(&peer), &length);
    if (!IsValid(s)) {
      if (stopping_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    JoinFinished();
    // Answers go out in small writes (headers, two-byte trickles) that must not wait for the
    // client's delayed acknowledgement.
    int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const Socket socket = static_cast<Socket>(s);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      CloseNative(socket);
      break;
    }
    open_.insert(socket);
    Connection& c = connections_.emplace_back();
    c.thread = std::thread([this, socket, self = &c] { Serve(socket, self); });
  }
  Release(listening_);
}

void HttpTestServer::Serve(Socket socket, Connection* self) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int remotePort = ::getpeername(Native(socket), reinterpret_cast<sockaddr*>(&peer), &length) == 0
                       ? ntohs(peer.sin_port)
                       : -1;
  std::string buffer;
  char chunk[16384];
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > 65536 || stopping_) break;
      int n = static_cast<int>(::recv(Native(socket), chunk, sizeof chunk, 0));
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (end == std::string::npos || stopping_) break;
    Request request;
    request.remotePort = remotePort;
    std::istringstream head(buffer.substr(0, end + 2));
    buffer.erase(0, end + 4);
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream first(line);
    first >> request.method >> request.target >> request.version;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    // A request in a proxy's form names the whole address; the path is what follows the host.
    std::string origin = request.target;
    if (origin.starts_with("http://")) {
      const size_t slash = origin.find('/', 7);
      origin = slash == std::string::npos ? "/" : origin.substr(slash);
    }
    request.path = PercentDecode(origin.substr(0, origin.find('?')));
    // A GET or HEAD carries no body; one announced anyway is read past.
    if (std::string n = request.Header("content-length"); !n.empty()) {
      size_t skip = static_cast<size_t>(std::strtoull(n.c_str(), nullptr, 10));
      while (buffer.size() < skip) {
        int got = static_cast<int>(::recv(Native(socket), chunk, sizeof chunk, 0));
        if (got <= 0) break;
        buffer.append(chunk, static_cast<size_t>(got));
      }
      buffer.erase(0, std::min(skip, buffer.size()));
    }
    if (!Handle(socket, request)) break;
  }
  Release(socket);
  std::lock_guard lock(mutex_);
  self->done = true;
}

bool HttpTestServer::SendBody(Socket socket, const std::string& path, const char* data,
                              size_t size) {
  // Piece by piece, so that the count follows what reached the connection and a stop is seen
  // between pieces.
  constexpr size_t kPiece = 65536;
  while (size > 0) {
    if (stopping_) return false;
    size_t n = std::min(size, kPiece);
    if (!SendAll(socket, data, n)) return false;
    {
      std::lock_guard lock(mutex_);
      bytesSent_[path] += static_cast<int64_t>(n);
    }
    data += n;
    size -= n;
  }
  return true;
}

bool HttpTestServer::Handle(Socket socket, const Request& request) {
  const std::string& path = request.path;
  std::optional<Answer> answer;
  std::optional<FirstAnswer> firstAnswer;
  bool ranges = true;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({path, request.target, request.Header("user-agent"),
                         request.Header("cache-control"), request.Header("pragma"),
                         request.remotePort, request.Header("range"), request.Header("if-range")});
    if (auto it = firsts_.find(path); it != firsts_.end() && it->second.remaining > 0) {
      --it->second.remaining;
      firstAnswer = it->second;
    } else if (auto a = answers_.find(path); a != answers_.end()) {
      answer = a->second;
    }
    ranges = noRanges_.count(path) == 0;
  }
  const bool head = request.method == "HEAD";
  const std::string connection = Lower(request.Header("connection"));
  const bool keepAlive =
      request.version == "HTTP/1.0" ? connection == "keep-alive" : connection != "close";

  auto sendHead = [&](int status, const std::string& headers) {
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + headers +
        (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n";
    return SendAll(socket, text.data(), text.size());
  };
  auto sendWhole = [&](int status, const std::string& type, const std::string& body,
                       const std::string& extra = {}) {
    if (!sendHead(status, "Content-Type: " + type + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extra))
      return false;
    return (head || SendBody(socket, path, body.data(), body.size())) && keepAlive;
  };

  if (request.method != "GET" && !head)
    return sendWhole(405, "text/html", HtmlPage(405), "Allow: GET, HEAD\r\n");
  if (firstAnswer && firstAnswer->kind == FirstKind::Reset) {
    // An abortive close: the client sees its connection reset with nothing answered.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    return false;
  }
  if (firstAnswer && firstAnswer->kind == FirstKind::Failure) {
    std::string extra = firstAnswer->retryAfter >= 0
                            ? "Retry-After: " + std::to_string(firstAnswer->retryAfter) + "\r\n"
                            : std::string();
    return sendWhole(firstAnswer->status, "text/html", HtmlPage(firstAnswer->status), extra);
  }
  if (answer && answer->kind == Kind::NotFound) return sendWhole(404, "text/html", HtmlPage(404));
  if (answer && answer->kind == Kind::ServerError)
    return sendWhole(500, "text/html", HtmlPage(500));
  if (answer && answer->kind == Kind::Body) return sendWhole(200, "text/html", answer->text);
  if (answer && answer->kind == Kind::Redirect)
    return sendWhole(302, "text/plain", {}, "Location: " + answer->text + "\r\n");
  if (answer && answer->kind == Kind::Blank) {
    static const std::string kLines = [] {
      std::string s;
      for (int i = 0; i < 32768; ++i) s += "\r\n";
      return s;
    }();
    if (!sendHead(
            200, "Content-Type: text/plain\r\n" +
                     (answer->announced ? "Content-Length: " + std::to_string(answer->size) + "\r\n"
                                        : std::string("Transfer-Encoding: chunked\r\n"))))
      return false;
    if (head) return keepAlive;
    for (uint64_t left = answer->size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kLines.size()));
      if (!answer->announced) {
        const std::string size = Hex(n) + "\r\n";
        if (!SendAll(socket, size.data(), size.size())) return false;
      }
      if (!SendBody(socket, path, kLines.data(), n)) return false;
      if (!answer->announced && !SendAll(socket, "\r\n", 2)) return false;
      left -= n;
    }
    if (!answer->announced && !SendAll(socket, "0\r\n\r\n", 5)) return false;
    return keepAlive;
  }

  bool found = false;
  std::filesystem::file_time_type modified;
  const std::string body = FileFor(path, found, modified);
  if (!found) return sendWhole(404, "text/html", HtmlPage(404));
  const std::string type = "Content-Type: application/octet-stream\r\n";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";

  if (answer && answer->kind == Kind::Chunked) {
    if (!sendHead(200, type + "Transfer-Encoding: chunked\r\n")) return false;
    if (head) return keepAlive;
    constexpr size_t kChunk = 65536;
    for (size_t offset = 0; offset < body.size(); offset += kChunk) {
      size_t n = std::min(kChunk, body.size() - offset);
      const std::string size = Hex(n) + "\r\n";
      if (!SendAll(socket, size.data(), size.size()) ||
          !SendBody(socket, path, body.data() + offset, n) || !SendAll(socket, "\r\n", 2))
        return false;
    }
    return SendAll(socket, "0\r\n\r\n", 5) && keepAlive;
  }
  if (answer && answer->kind == Kind::Trickle) {
    if (!sendHead(200, type + length)) return false;
    if (head || body.empty()) return keepAlive;
    std::unique_lock lock(mutex_);
    ++stallsHeld_;
    ++stallsEntered_;
    changed_.notify_all();
    for (size_t offset = 0;;) {
      if (changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return Released(path); })) {
        --stallsHeld_;
        return false;
      }
      lock.unlock();
      size_t n = std::min<size_t>(2, body.size() - offset);
      bool sent = SendBody(socket, path, body.data() + offset, n);
      lock.lock();
      if (!sent) {
        WaitForRelease(lock, path);
        return false;
      }
      offset += n;
      if (offset == body.size()) {
        --stallsHeld_;
        return keepAlive;
      }
    }
  }
  // Every answer of the served file carries its validators, a broken-off one too: a client
  // resumes from what that answer held.
  const auto since =
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
  const std::string etag =
      "\"" + Hex(body.size()) + "-" + Hex(static_cast<uint64_t>(since.count())) + "\"";
  const std::string lastModified =
      HttpDate(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(modified)));
  std::string validators = "ETag: " + etag + "\r\nLast-Modified: " + lastModified + "\r\n";
  if (ranges) validators += "Accept-Ranges: bytes\r\n";
  const bool cutOnce = firstAnswer && firstAnswer->kind == FirstKind::Cut;
  if (cutOnce || (answer && (answer->kind == Kind::CutBody || answer->kind == Kind::Stall))) {
    // Announce everything, deliver half, then hold (a stall) or close before the announced end.
    if (!sendHead(200, type + length + validators)) return false;
    if (head || body.empty()) return keepAlive;
    if (!SendBody(socket, path, body.data(), body.size() / 2)) return false;
    if (answer && answer->kind == Kind::Stall && !cutOnce) {
      std::unique_lock lock(mutex_);
      ++stallsHeld_;
      ++stallsEntered_;
      changed_.notify_all();
      WaitForRelease(lock, path);
    }
    return false;
  }

  // The served file, whole or from a range.

  uint64_t first = 0, last = 0;
  bool open = false;
  const std::string ifRange = request.Header("if-range");
  const bool useRange = (answer && answer->kind == Kind::RangeFrom) ||
                        (ranges && ParseRange(request.Header("range"), first, last, open) &&
                         (ifRange.empty() || ifRange == etag || ifRange == lastModified));
  if (!useRange) {
    if (!sendHead(200, type + length + validators)) return false;
    return (head || SendBody(socket, path, body.data(), body.size())) && keepAlive;
  }
  const uint64_t total = body.size();
  if (answer && answer->kind == Kind::RangeFrom) {
    first = answer->size;
    open = true;
  }
  if (first >= total)
    return sendWhole(416, "text/html", HtmlPage(416),
                     "Content-Range: bytes */" + std::to_string(total) + "\r\n" + validators);
  if (open || last >= total) last = total - 1;
  const size_t count = static_cast<size_t>(last - first + 1);
  if (!sendHead(206, type + "Content-Length: " + std::to_string(count) +
                         "\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                         std::to_string(last) + "/" + std::to_string(total) + "\r\n" + validators))
    return false;
  return (head || SendBody(socket, path, body.data() + first, count)) && keepAlive;
}

std::string HttpTestServer::RawExchange(const std::string& request, bool& reset) const {
  reset = false;
  NativeSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (!IsValid(s)) throw std::runtime_error("test client: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      SendAll(static_cast<std::intptr_t>(s), request.data(), request.size())) {
    char chunk[16384];
    int n;
    while ((n = static_cast<int>(::recv(s, chunk, sizeof chunk, 0))) > 0)
      answer.append(chunk, static_cast<size_t>(n));
    reset = n < 0;
  }
  CloseNative(static_cast<std::intptr_t>(s));
  return answer;
}

void HttpTestServer::DisableRanges(const std::string& path) {
  std::lock_guard lock(mutex_);
  noRanges_.insert(path);
}

std::string HttpTestServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void HttpTestServer::AnswerNotFound(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::NotFound, {}};
}
void HttpTestServer::AnswerServerError(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::ServerError, {}};
}
void HttpTestServer::AnswerBody(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Body, std::move(body)};
}
void HttpTestServer::AnswerCutBody(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::CutBody, {}};
}
void HttpTestServer::AnswerRedirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Redirect, location};
}
void HttpTestServer::AnswerRangeFrom(const std::string& path, uint64_t first) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::RangeFrom, {}, first};
}
void HttpTestServer::AnswerStall(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Stall, {}};
}
void HttpTestServer::AnswerTrickle(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Trickle, {}};
}
void HttpTestServer::AnswerChunked(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Chunked, {}};
}
void HttpTestServer::AnswerBlankLines(const std::string& path, uint64_t size, bool announced) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Blank, {}, size, announced};
}
void HttpTestServer::AnswerFailures(const std::string& path, int times, int status,
                                    int retryAfterSeconds) {
  std::lock_guard lock(mutex_);
  firsts_[path] = {FirstKind::Failure, times, status, retryAfterSeconds};
}
void HttpTestServer::AnswerResets(const std::string& path, int times) {
  std::lock_guard lock(mutex_);
  firsts_[path] = {FirstKind::Reset, times};
}
void HttpTestServer::AnswerCutOnce(const std::string& path) {
  std::lock_guard lock(mutex_);
  firsts_[path] = {FirstKind::Cut, 1};
}
void HttpTestServer::ClearAnswers() {
  std::lock_guard lock(mutex_);
  answers_.clear();
  firsts_.clear();
  noRanges_.clear();
}

bool HttpTestServer::WaitForStall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return stallsEntered_ > 0; });
}

int HttpTestServer::StallsHeld() const {
  std::lock_guard lock(mutex_);
  return stallsHeld_;
}

bool HttpTestServer::Released(const std::string& path) const {
  return releaseStalls_ || stopping_ || released_.count(path) > 0;
}

void HttpTestServer::WaitForRelease(std::unique_lock<std::mutex>& lock, const std::string& path) {
  changed_.wait(lock, [&] { return Released(path); });
  --stallsHeld_;
}

void HttpTestServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    releaseStalls_ = true;
  }
  changed_.notify_all();
}

void HttpTestServer::ReleaseStalls(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    released_.insert(path);
  }
  changed_.notify_all();
}

std::vector<HttpTestServer::RequestRecord> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int HttpTestServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const RequestRecord& r : requests_) n += r.path == path ? 1 : 0;
  return n;
}

int64_t HttpTestServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = bytesSent_.find(path);
  return it == bytesSent_.end() ? 0 : it->second;
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  bytesSent_.clear();
}

std::string HttpTestServer::FileFor(const std::string& path, bool& found,
                                    std::filesystem::file_time_type& modified) const {
  found = false;
  std::filesystem::path rel = PathOf(path).relative_path();
  if (rel.has_root_name()) return {};
  for (const auto& part : rel)
    if (part == "..") return {};
  std::filesystem::path file = root_ / rel;
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  if (!in || std::filesystem::is_directory(file, error)) return {};
  modified = std::filesystem::last_write_time(file, error);
  std::ostringstream s;
  s << in.rdbuf();
  found = true;
  return s.str();
}
