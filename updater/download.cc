#include "updater/download.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "common/platform/file.h"

HttpSession::HttpSession(std::string agentName, TransferFloor floor, int connections,
                         int64_t maxBytesPerSecond)
    : floor_(floor), connections_(connections), maxBytesPerSecond_(maxBytesPerSecond) {
  platform::HttpClientOptions options;
  options.userAgent = std::move(agentName);
  options.floor = floor;
  options.maxInFlight = connections;
  options.maxBytesPerSecond = maxBytesPerSecond;
  client_ = platform::HttpClient::Create(options);
}

bool HttpSession::HasLimits(const TransferFloor& floor, int connections,
                            int64_t maxBytesPerSecond) const {
  return floor.bytesPerSecond == floor_.bytesPerSecond && floor.window == floor_.window &&
         connections == connections_ && maxBytesPerSecond == maxBytesPerSecond_;
}

void HttpSession::OpenWaitingConnections() {
  platform::HttpRequest request;
  {
    std::lock_guard lock(toOpenMutex_);
    request.url = std::exchange(toOpen_, std::string());
  }
  if (request.url.empty()) return;
  request.headOnly = true;
  for (int i = 1; i < connections_; ++i) client_->Start(request, opener_);
}

FileDownload::FileDownload(std::string url, std::string localPath, int64_t maxBytes,
                           const Sha256Digest* expectedSha256,
                           std::function<void(int64_t)> progress, std::function<void()> done)
    : url_(std::move(url)),
      localPath_(std::move(localPath)),
      maxBytes_(maxBytes),
      expected_(expectedSha256),
      progress_(std::move(progress)),
      done_(std::move(done)) {}

void FileDownload::Start(platform::HttpClient& client) {
  platform::HttpRequest request;
  request.url = url_;
  request.maxBytes = maxBytes_;
  // Only a body the server can vouch for is continued; anything else starts over.
  if (file_ && bytes_ > 0 && !validator_.empty() && !writeError_) {
    request.resumeFrom = bytes_;
    request.validator = validator_;
  } else {
    file_.reset();
    bytes_ = 0;
  }
  writeError_ = nullptr;
  result_ = {};
  id_ = client.Start(request, *this);
}

void FileDownload::Cancel(platform::HttpClient& client) { client.Cancel(id_); }

bool FileDownload::OnHead(const platform::HttpHead& head) {
  if (!head.resumed) {
    // The whole file again: what was held is not part of it.
    file_.reset();
    bytes_ = 0;
    if (progress_) progress_(0);
  }
  if (bytes_ == 0) hash_.reset();
  if (expected_ != nullptr && !hash_) hash_.emplace();
  validator_ = head.validator;
  return true;
}

bool FileDownload::OnBody(const char* data, size_t size) {
  try {
    // The temporary file appears only once the server delivers, so an address that cannot be
    // opened leaves the folder as it was.
    if (!file_) file_.emplace(localPath_);
    file_->Write(data, size);
    if (hash_) hash_->Update(data, size);
  } catch (...) {
    writeError_ = std::current_exception();
    return false;
  }
  bytes_ += static_cast<int64_t>(size);
  if (progress_) progress_(bytes_);
  return true;
}

void FileDownload::OnDone(const platform::HttpResult& result) {
  result_ = result;
  if (result_.outcome == platform::HttpOutcome::Complete && expected_ != nullptr) {
    if (!hash_) hash_.emplace();  // an empty body
    if (hash_->Final() != *expected_) {
      result_.outcome = platform::HttpOutcome::Other;
      result_.text = "the answer is not the one expected (its SHA-256 differs)";
      file_.reset();
      bytes_ = 0;
    }
  }
  // A body that cannot be continued is of no use; one broken off (or stopped) is kept for the
  // next try.
  if (result_.outcome != platform::HttpOutcome::Complete && !Transient() &&
      result_.outcome != platform::HttpOutcome::Cancelled) {
    file_.reset();
    bytes_ = 0;
  }
  if (done_) done_();
}

std::string FileDownload::Failure() const {
  // A local file that cannot be written is the problem, not the transfer.
  if (writeError_) std::rethrow_exception(writeError_);
  if (result_.outcome == platform::HttpOutcome::Complete) return "";
  return url_ + ": " + (result_.text.empty() ? "the download failed" : result_.text);
}

bool FileDownload::Transient() const {
  using platform::HttpOutcome;
  if (writeError_) return false;
  switch (result_.outcome) {
    case HttpOutcome::ConnectFailed:
    case HttpOutcome::BrokeOff:
    case HttpOutcome::TooSlow:
      return true;
    case HttpOutcome::Status:
      return result_.status >= 500 || result_.status == 429 || result_.status == 408;
    default:
      return false;
  }
}

bool FileDownload::ServerFault() const {
  using platform::HttpOutcome;
  if (writeError_) return false;
  return result_.outcome == HttpOutcome::ConnectFailed || result_.outcome == HttpOutcome::TooSlow ||
         (result_.outcome == HttpOutcome::Status && result_.status >= 500);
}

void FileDownload::Commit() {
  if (!file_) file_.emplace(localPath_);  // an empty answer is an empty file
  file_->Commit();
  file_.reset();
}

void FileDownload::Abandon() {
  file_.reset();
  bytes_ = 0;
  (void)platform::RemoveFile(KeptNotePath(localPath_));
}

namespace {
constexpr size_t kMaxNoteBytes = 4096;

bool ReadsAsValidator(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}
}  // namespace

void FileDownload::Keep() {
  // Nothing held: already put in place, removed or kept.
  if (!file_) return;
  if (bytes_ <= 0 || !ReadsAsValidator(validator_) || writeError_) {
    Abandon();
    return;
  }
  try {
    file_->Keep();
    file_.reset();
    // The note is written after the body is closed, so a note never stands for more than the
    // body holds.
    AtomicFileWriter note(KeptNotePath(localPath_));
    const std::string text = std::to_string(bytes_) + "\n" + validator_;
    note.Write(text.data(), text.size());
    note.Commit();
  } catch (...) {
    (void)platform::RemoveFile(TempPathFor(localPath_));
    Abandon();
  }
}

void FileDownload::TakeUpKept() {
  const std::string notePath = KeptNotePath(localPath_);
  const std::string bodyPath = TempPathFor(localPath_);
  // The note goes at once: while the body grows again it no longer describes it.
  std::string note;
  bool noted = true;
  try {
    note = ReadWholeFile(notePath, kMaxNoteBytes);
  } catch (const std::system_error& e) {
    noted = e.code() != std::errc::no_such_file_or_directory;
  } catch (...) {
  }
  if (noted) (void)platform::RemoveFile(notePath);
  try {
    size_t newline = note.find('\n');
    if (newline == std::string::npos) throw std::runtime_error("no note");
    const std::string count = note.substr(0, newline);
    std::string validator = note.substr(newline + 1);
    if (count.empty() || count.size() > 18 ||
        count.find_first_not_of("0123456789") != std::string::npos || !ReadsAsValidator(validator))
      throw std::runtime_error("damaged note");
    const int64_t held = std::stoll(count);
    platform::PathInfo info;
    // A hash checked as the body streams in would miss the bytes held: such a download starts
    // over.
    if (expected_ != nullptr || held <= 0 || held >= maxBytes_ ||
        platform::QueryPath(bodyPath, info, false) || info.kind != platform::PathKind::kFile ||
        info.size != static_cast<uint64_t>(held))
      throw std::runtime_error("body differs");
    file_.emplace(localPath_, AtomicFileWriter::Continue{});
    bytes_ = held;
    validator_ = std::move(validator);
  } catch (...) {
    file_.reset();
    bytes_ = 0;
    validator_.clear();
    (void)platform::RemoveFile(bodyPath);
  }
}

std::string KeptNotePath(const std::string& localPath) {
  return TempPathFor(localPath) + ".resume";
}

namespace {
constexpr int64_t kGaugeStepBytes = 64 * 1024;
constexpr auto kGaugeStepTime = std::chrono::milliseconds(50);
}  // namespace

void DownloadFile(HttpSession& session, const std::string& url, const std::string& localPath,
                  int64_t maxBytes, MainWindowView& view, std::stop_token stop,
                  const Sha256Digest* expectedSha256) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int64_t reported = 0;
  auto reportedAt = std::chrono::steady_clock::now();
  auto report = [&](int64_t bytes) {
    auto now = std::chrono::steady_clock::now();
    if (bytes == reported || (bytes > reported && bytes - reported < kGaugeStepBytes &&
                              now - reportedAt < kGaugeStepTime))
      return;
    reported = bytes;
    reportedAt = now;
    view.SetGaugeProgress(Gauge::File, static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
  };
  FileDownload download(url, localPath, maxBytes, expectedSha256, report, [&] {
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
  });
  platform::HttpClient& client = session.Client();
  download.Start(client);
  session.OpenWaitingConnections();
  {
    // A stop request ends the transfer at once, so closing the window never waits on a silent
    // server.
    std::stop_callback cancel(stop, [&] { download.Cancel(client); });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
  }
  try {
    std::string failure = download.Failure();
    if (!failure.empty()) {
      if (stop.stop_requested()) failure = url + ": the download was stopped";
      throw DownloadError(failure);
    }
    if (download.Bytes() != reported) {
      view.SetGaugeProgress(Gauge::File,
                            static_cast<int32_t>(std::min<int64_t>(download.Bytes(), INT32_MAX)));
    }
    download.Commit();
  } catch (...) {
    // The temporary file of a failed answer goes with the transfer.
    download.Abandon();
    view.SetGaugeProgress(Gauge::File, 0);
    throw;
  }
  view.SetGaugeProgress(Gauge::File, 0);
}
