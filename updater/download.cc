#include "updater/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/atomic_file.h"

namespace {

// curl_global_init is not to be raced; the first session of the process runs it once.
void EnsureCurlInitialised() {
  static const bool done = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
    return true;
  }();
  (void)done;
}

constexpr int64_t kGaugeStepBytes = 64 * 1024;
constexpr auto kGaugeStepTime = std::chrono::milliseconds(50);

// What one transfer needs inside the libcurl callbacks.
struct Transfer {
  const std::string& localPath;
  int64_t maxBytes;
  MainWindowView& view;
  std::stop_token stop;
  std::optional<AtomicFileWriter> file;
  std::optional<Sha256> hash;  // only when the body has a hash to match
  std::exception_ptr writeError;
  bool tooLong = false;  // the body went past maxBytes
  int64_t bytes = 0;
  int64_t reportedBytes = 0;
  std::chrono::steady_clock::time_point reportedAt = std::chrono::steady_clock::now();

  void ReportProgress(bool force) {
    if (bytes == reportedBytes) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && bytes - reportedBytes < kGaugeStepBytes && now - reportedAt < kGaugeStepTime)
      return;
    reportedBytes = bytes;
    reportedAt = now;
    view.SetGaugeProgress(Gauge::File, static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->stop.stop_requested()) return CURL_WRITEFUNC_ERROR;
  // More than we were told to expect is not what was published; nothing of it is kept.
  if (static_cast<int64_t>(n) > t->maxBytes - t->bytes) {
    t->tooLong = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    // The temporary file appears only once the server delivers, so an address that cannot be
    // opened leaves the folder as it was.
    if (!t->file) t->file.emplace(t->localPath);
    t->file->Write(data, n);
    if (t->hash) t->hash->Update(data, n);
  } catch (...) {
    t->writeError = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  t->bytes += static_cast<int64_t>(n);
  t->ReportProgress(false);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop.stop_requested() ? 1 : 0;
}

// Why a transfer that ran to its end did not bring the whole answer; empty when it did.
std::string WhyIncomplete(Transfer& t, bool stopped, CURLcode result, long status,
                          curl_off_t announced, const Sha256Digest* expectedSha256) {
  if (stopped) return "the download was stopped";
  if (t.tooLong || result == CURLE_FILESIZE_EXCEEDED)
    return "the answer is longer than the " + std::to_string(t.maxBytes) + " bytes expected";
  if (status >= 400) return "the server answered with status " + std::to_string(status);
  if (result != CURLE_OK && result != CURLE_PARTIAL_FILE) return curl_easy_strerror(result);
  if (status <= 0) return "no answer came";
  if (result == CURLE_PARTIAL_FILE || (announced >= 0 && announced != t.bytes)) {
    std::string text = "the answer broke off after " + std::to_string(t.bytes);
    if (announced >= 0) text += " of " + std::to_string(announced);
    return text + " bytes";
  }
  if (expectedSha256 != nullptr && t.hash->Final() != *expectedSha256)
    return "the answer is not the one expected (its SHA-256 differs)";
  return {};
}

}  // namespace

struct HttpSession::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string agent;
  TransferFloor floor;
};

HttpSession::HttpSession(std::string agentName, TransferFloor floor)
    : impl_(std::make_unique<Impl>()) {
  EnsureCurlInitialised();
  Impl& s = *impl_;
  s.agent = std::move(agentName);
  s.floor = floor;
  s.multi = curl_multi_init();
  s.easy = curl_easy_init();
  if (s.multi == nullptr || s.easy == nullptr) {
    if (s.easy) curl_easy_cleanup(s.easy);
    if (s.multi) curl_multi_cleanup(s.multi);
    throw std::runtime_error("libcurl could not create a transfer");
  }
  // Every answer must come from the server itself: a proxy or cache in between must not hand
  // out an older list or archive.
  s.headers = curl_slist_append(s.headers, "Cache-Control: no-cache");
  s.headers = curl_slist_append(s.headers, "Pragma: no-cache");

  CURL* e = s.easy;
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headers);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
  // The list and the archives are fetched by HTTP GET; a redirect must not lead to a local file
  // or to any other scheme.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An error page must never be taken for a list or an archive.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

HttpSession::~HttpSession() {
  curl_easy_cleanup(impl_->easy);
  curl_multi_cleanup(impl_->multi);
  curl_slist_free_all(impl_->headers);
}

void DownloadFile(HttpSession& session, const std::string& url, const std::string& localPath,
                  int64_t maxBytes, MainWindowView& view, std::stop_token stop,
                  const Sha256Digest* expectedSha256) {
  HttpSession::Impl& s = session.impl();
  Transfer t{localPath, maxBytes, view, stop, std::nullopt, std::nullopt, nullptr};
  if (expectedSha256 != nullptr) t.hash.emplace();

  curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
  // An announced length beyond the limit is refused before any of the body is taken.
  curl_easy_setopt(s.easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(s.easy, CURLOPT_XFERINFODATA, &t);

  // The multi interface lets a stop request wake the wait at once instead of at the next byte
  // or progress tick, so closing the window never waits on a silent server.
  std::string failure;  // why the answer is not whole, once that is known
  if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK) failure = "the transfer could not start";
  CURLcode result = CURLE_FAILED_INIT;
  long status = 0;
  curl_off_t announced = -1;
  {
    // Whatever happens in the loop, the handle goes back out of the multi handle and forgets
    // this call's state, so the session stays usable.
    struct Detach {
      HttpSession::Impl& s;
      ~Detach() {
        curl_multi_remove_handle(s.multi, s.easy);
        curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(s.easy, CURLOPT_XFERINFODATA, nullptr);
      }
    } detach{s};
    std::stop_callback wake(stop, [&s] { curl_multi_wakeup(s.multi); });
    // The floor is measured over whole windows, from the request on: a server that answers
    // nothing, stops sending or sends only a trickle fails alike.
    auto windowStart = std::chrono::steady_clock::now();
    int64_t windowBytes = 0;
    int running = 1;
    while (failure.empty()) {
      if (curl_multi_perform(s.multi, &running) != CURLM_OK) {
        failure = "the transfer failed";
        break;
      }
      if (running == 0 || stop.stop_requested()) break;
      auto now = std::chrono::steady_clock::now();
      if (now - windowStart >= s.floor.window) {
        double seconds = std::chrono::duration<double>(now - windowStart).count();
        if (static_cast<double>(t.bytes - windowBytes) <
            seconds * static_cast<double>(s.floor.bytesPerSecond)) {
          failure = "the server sent less than " + std::to_string(s.floor.bytesPerSecond) +
                    " bytes a second";
          break;
        }
        windowStart = now;
        windowBytes = t.bytes;
      }
      if (curl_multi_poll(s.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        failure = "the transfer failed";
        break;
      }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == s.easy) result = msg->data.result;
    }
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  }

  if (failure.empty() && !t.writeError)
    failure = WhyIncomplete(t, stop.stop_requested(), result, status, announced, expectedSha256);
  try {
    // A local file that cannot be written is the problem, not the transfer.
    if (t.writeError) std::rethrow_exception(t.writeError);
    if (!failure.empty()) throw DownloadError(url + ": " + failure);
    t.ReportProgress(true);
    if (!t.file) t.file.emplace(localPath);  // an empty answer is an empty file
    t.file->Commit();
  } catch (...) {
    // The temporary file of a failed answer goes with the transfer.
    view.SetGaugeProgress(Gauge::File, 0);
    throw;
  }
  view.SetGaugeProgress(Gauge::File, 0);
}
