#include "tests/updater/support/http_test_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// A proxy configured in the developer's environment must not stand between the client under
// test and this server; libcurl reads these variables at every transfer, so do programs we start.
void BypassProxiesForLoopback() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* old = std::getenv(name);
    std::string value = old && *old ? std::string(old) + ",127.0.0.1" : "127.0.0.1";
    if (!old || std::string(old).find("127.0.0.1") == std::string::npos)
      ::setenv(name, value.c_str(), 1);
  }
}

std::string HtmlPage(int status, const std::string& reason) {
  return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + reason +
         "</title></head>\n<body><h1>" + reason +
         "</h1><p>The server could not serve this "
         "address.</p></body></html>\n";
}
}  // namespace

HttpTestServer::HttpTestServer(std::filesystem::path root, std::chrono::seconds lifetime)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
  BypassProxiesForLoopback();
  // Keep-alive is part of what the client is tested for; do not let the server cut it short.
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(30);
  server_->Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { Handle(&req, &res); });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  watchdog_ = std::thread([this, lifetime] {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, lifetime, [this] { return stopping_; });
    lock.unlock();
    Stop();
  });
}

HttpTestServer::~HttpTestServer() {
  Stop();
  if (watchdog_.joinable()) watchdog_.join();
  if (listener_.joinable()) listener_.join();
}

void HttpTestServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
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
void HttpTestServer::AnswerRedirect(const std::string& path, const std::string& targetPath) {
  std::lock_guard lock(mutex_);
  answers_[path] = {Kind::Redirect, targetPath};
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
void HttpTestServer::ClearAnswers() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

bool HttpTestServer::WaitForStall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return stallsEntered_ > 0; });
}

int HttpTestServer::StallsHeld() const {
  std::lock_guard lock(mutex_);
  return stallsHeld_;
}

void HttpTestServer::WaitForRelease(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return releaseStalls_ || stopping_; });
  --stallsHeld_;
}

void HttpTestServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    releaseStalls_ = true;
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

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::string HttpTestServer::FileFor(const std::string& path, bool& found) const {
  found = false;
  std::filesystem::path rel = std::filesystem::path(path).relative_path();
  for (const auto& part : rel)
    if (part == "..") return {};
  std::filesystem::path file = root_ / rel;
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file)) return {};
  std::ostringstream s;
  s << in.rdbuf();
  found = true;
  return s.str();
}

void HttpTestServer::Handle(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  Answer answer{Kind::Body, {}};
  bool special = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.path, req.target, req.get_header_value("User-Agent"),
                         req.get_header_value("Cache-Control"), req.get_header_value("Pragma"),
                         req.remote_port});
    auto it = answers_.find(req.path);
    if (it != answers_.end()) {
      answer = it->second;
      special = true;
    }
  }
  if (special && answer.kind == Kind::NotFound) {
    res.status = 404;
    res.set_content(HtmlPage(404, "Not Found"), "text/html");
    return;
  }
  if (special && answer.kind == Kind::ServerError) {
    res.status = 500;
    res.set_content(HtmlPage(500, "Internal Server Error"), "text/html");
    return;
  }
  if (special && answer.kind == Kind::Body) {
    res.status = 200;
    res.set_content(answer.text, "text/html");
    return;
  }
  if (special && answer.kind == Kind::Redirect) {
    res.set_redirect(answer.text, 302);
    return;
  }
  if (special && answer.kind == Kind::Blank) {
    res.status = 200;
    auto provide = [size = answer.size](size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      static const std::string kLines = [] {
        std::string s;
        for (int i = 0; i < 32768; ++i) s += "\r\n";
        return s;
      }();
      return sink.write(kLines.data(), std::min<uint64_t>(kLines.size(), size - offset));
    };
    if (answer.announced)
      res.set_content_provider(answer.size, "text/plain",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    else
      res.set_chunked_content_provider("text/plain", provide);
    return;
  }
  bool found = false;
  auto body = std::make_shared<std::string>(FileFor(req.path, found));
  if (!found) {
    res.status = 404;
    res.set_content(HtmlPage(404, "Not Found"), "text/html");
    return;
  }
  if (!special) {
    res.status = 200;
    res.set_content(*body, "application/octet-stream");
    return;
  }
  if (answer.kind == Kind::Chunked) {
    res.status = 200;
    res.set_chunked_content_provider(
        "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          if (offset < body->size())
            return sink.write(body->data() + offset, body->size() - offset);
          sink.done();
          return true;
        });
    return;
  }
  if (answer.kind == Kind::Trickle) {
    res.status = 200;
    auto entered = std::make_shared<bool>(false);
    res.set_content_provider(body->size(), "application/octet-stream",
                             [this, body, entered](size_t offset, size_t, httplib::DataSink& sink) {
                               std::unique_lock lock(mutex_);
                               if (!*entered) {
                                 *entered = true;
                                 ++stallsHeld_;
                                 ++stallsEntered_;
                                 changed_.notify_all();
                               }
                               if (changed_.wait_for(lock, std::chrono::milliseconds(100), [this] {
                                     return releaseStalls_ || stopping_;
                                   })) {
                                 --stallsHeld_;
                                 return false;
                               }
                               lock.unlock();
                               size_t n = std::min<size_t>(2, body->size() - offset);
                               bool sent = sink.write(body->data() + offset, n);
                               lock.lock();
                               if (!sent) {
                                 WaitForRelease(lock);
                                 return false;
                               }
                               if (offset + n == body->size()) --stallsHeld_;
                               return true;
                             });
    return;
  }
  // Cut or stalled: announce everything, deliver half.
  const bool stall = answer.kind == Kind::Stall;
  res.status = 200;
  res.set_content_provider(body->size(), "application/octet-stream",
                           [this, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                             size_t half = body->size() / 2;
                             if (offset < half) {
                               sink.write(body->data() + offset, half - offset);
                               return true;
                             }
                             if (stall) {
                               std::unique_lock lock(mutex_);
                               ++stallsHeld_;
                               ++stallsEntered_;
                               changed_.notify_all();
                               WaitForRelease(lock);
                             }
                             return false;  // closes the connection before the announced length
                           });
}
