#pragma once
// HTTP(S) downloads into files, over the platform's HttpClient. An HttpSession keeps its
// connections alive between downloads; the updater's run has one for the list and its passes.
// The proxy comes from the system (on POSIX
// http_proxy / https_proxy / no_proxy), redirects are followed, certificates are checked, and
// nothing is served from or kept in a cache.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "common/atomic_file.h"
#include "common/sha256.h"
#include "updater/main_window_view.h"
#include "updater/platform/http_client.h"
#include "updater/platform/transfer_floor.h"

class HttpSession {
 public:
  // agentName: the updater program's file name, sent as the User-Agent. Every download of the
  // session fails when it is slower than floor. connections: how many transfers are in flight
  // at once (and connections kept to one server).
  // maxBytesPerSecond: the cap on all its transfers together, 0 for none.
  explicit HttpSession(std::string agentName, TransferFloor floor = {}, int connections = 1,
                       int64_t maxBytesPerSecond = 0);
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  platform::HttpClient& Client() { return *client_; }

  // Whether the session was made with these limits.
  bool HasLimits(const TransferFloor& floor, int connections, int64_t maxBytesPerSecond) const;

  // Once the session's next DownloadFile has sent its request, opens the other connections to
  // url's server the session may keep, each by asking for url's head, so that the transfers which
  // follow find them open instead of each waiting a round trip for its own. Nothing waits for
  // them; the session's end cancels those not done.
  void OpenConnectionsAfterNext(const std::string& url) {
    std::lock_guard lock(toOpenMutex_);
    toOpen_ = url;
  }
  // DownloadFile's, once its transfer is under way.
  void OpenWaitingConnections();

 private:
  // Takes the heads OpenConnections asks for: only their connections are wanted.
  class Opener : public platform::HttpSink {
   public:
    bool OnHead(const platform::HttpHead&) override { return true; }
    bool OnBody(const char*, size_t) override { return false; }
    void OnDone(const platform::HttpResult&) override {}
  };

  TransferFloor floor_;
  int connections_;
  int64_t maxBytesPerSecond_;
  std::mutex toOpenMutex_;  // downloads start from more than one thread
  std::string toOpen_;
  Opener opener_;  // before client_: the client's end tells it of the heads not done
  std::unique_ptr<platform::HttpClient> client_;
};

// A transfer that did not bring the whole answer; the text gives the address and why.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One answer coming into a temporary file beside its target, put in place by Commit only once
// it is whole: what DownloadFile waits for, and what the pass keeps many of in flight. A
// broken-off body stays in its temporary file with the server's validator, so that the next
// Start asks only for the rest.
class FileDownload : public platform::HttpSink {
 public:
  // progress: the bytes of the body so far (a restart goes back to 0), from the client's thread.
  // done: after every transfer's end, from the client's thread.
  FileDownload(std::string url, std::string localPath, int64_t maxBytes,
               const Sha256Digest* expectedSha256, std::function<void(int64_t)> progress,
               std::function<void()> done);
  FileDownload(const FileDownload&) = delete;
  FileDownload& operator=(const FileDownload&) = delete;

  // Starts (or continues) the transfer; not while one is in flight.
  void Start(platform::HttpClient& client);
  void Cancel(platform::HttpClient& client);

  // After done: "" when the body is whole (and has the pinned hash), else why not, the address
  // first. Throws std::system_error when the local file could not be written.
  std::string Failure() const;
  // After done: whether trying again may bring the answer (a connection refused or reset, a
  // body broken off, a slow or busy server), and how long the server asked to be left alone
  // (-1 when it did not say).
  bool Transient() const;
  int RetryAfterSeconds() const { return result_.retryAfterSeconds; }
  // After done: whether the server, rather than the file, is at fault (no connection, a slow
  // answer, status 500 or above); another server may serve the file.
  bool ServerFault() const;
  // The next Start asks this address (another server of the same file).
  void SetUrl(std::string url) { url_ = std::move(url); }
  int64_t Bytes() const { return bytes_; }
  // Puts the whole body in place (an empty answer is an empty file).
  void Commit();
  // Removes the temporary file (and a note Keep left) now.
  void Abandon();
  // Leaves a broken-off body the server vouched for in its temporary file, with the server's
  // validator in a note beside it, so a later download of the same file (also in another run)
  // asks only for the rest; anything else is removed as by Abandon.
  void Keep();
  // Before the first Start: takes up what Keep left, or removes it when its note is missing,
  // damaged or does not match the body held, or when this download hashes its body as it
  // streams in.
  void TakeUpKept();

  bool OnHead(const platform::HttpHead& head) override;
  bool OnBody(const char* data, size_t size) override;
  void OnDone(const platform::HttpResult& result) override;

 private:
  std::string url_;
  std::string localPath_;
  int64_t maxBytes_;
  const Sha256Digest* expected_;
  std::function<void(int64_t)> progress_;
  std::function<void()> done_;
  std::optional<AtomicFileWriter> file_;
  std::optional<Sha256> hash_;
  std::exception_ptr writeError_;
  std::string validator_;
  int64_t bytes_ = 0;
  platform::HttpTransferId id_ = 0;
  platform::HttpResult result_;
};

// Fetches url into localPath. The body goes to a temporary file beside localPath, renamed into
// place only when the transfer completed with a status below 400 and the announced length.
// Throws DownloadError (localPath untouched) when the address cannot be opened, the status is
// 400 or above, the body is (or is announced to be) longer than maxBytes, the transfer breaks
// off, is slower than the session's floor or is stopped; throws std::system_error when the local
// file cannot be written. The file gauge follows the bytes and is 0 again on return. With
// expectedSha256 (what a signed list pins for an archive), the body is hashed as it streams in,
// and one that does not match is never put in place (DownloadError as well).
void DownloadFile(HttpSession& session, const std::string& url, const std::string& localPath,
                  int64_t maxBytes, MainWindowView& view, std::stop_token stop = {},
                  const Sha256Digest* expectedSha256 = nullptr);

// The note beside a kept body: its length and the server's validator.
std::string KeptNotePath(const std::string& localPath);

// Percent-encodes a list path segment by segment for use after UpdatesUrl ("\" becomes "/").
std::string EncodeListPathForUrl(const std::string& relativePath);

// The configured UpdatesUrl as an address: blanks, control characters and bytes outside ASCII
// percent-encoded, and a "%" that begins no "%XX" as well; the rest, "%XX" included, as written.
std::string EncodeUrlPrefix(const std::string& url);
