#pragma once
// HTTP(S) downloads over libcurl. One HttpSession per pass keeps its connection alive between
// downloads. The proxy comes from http_proxy / https_proxy / no_proxy, redirects are followed,
// certificates are checked, and nothing is served from or kept in a cache.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "common/sha256.h"
#include "updater/main_window_view.h"
#include "updater/platform/transfer_floor.h"

class HttpSession {
 public:
  // agentName: the updater program's file name, sent as the User-Agent. Every download of the
  // session fails when it is slower than floor.
  explicit HttpSession(std::string agentName, TransferFloor floor = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A transfer that did not bring the whole answer; the text gives the address and why.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// Percent-encodes a list path segment by segment for use after UpdatesUrl ("\" becomes "/").
std::string EncodeListPathForUrl(const std::string& relativePath);

// The configured UpdatesUrl as an address: blanks, control characters and bytes outside ASCII
// percent-encoded, and a "%" that begins no "%XX" as well; the rest, "%XX" included, as written.
std::string EncodeUrlPrefix(const std::string& url);
