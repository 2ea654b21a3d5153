#pragma once
// HTTP(S) transfers, many at once, for the update pass. This is the one place the updater
// speaks to the network; DownloadFile and the parallel pass are built on it. POSIX drives
// libcurl's multi interface (keep-alive, HTTP/2 multiplexing over HTTPS) from one thread of
// its own; Windows drives WinHTTP in its asynchronous mode (the system's proxy settings, the
// automatic configuration included, and its certificate store). Both builds keep the same
// contract, and the same contract test runs against both.
//
// What every transfer does on both systems: GET only, http and https only (a redirect to any
// other scheme fails), redirects followed (at most 20), certificates checked, "Cache-Control:
// no-cache" and "Pragma: no-cache" sent so no cache in between answers for the server, the
// User-Agent given, an answer of status 400 or above (or any other that is no success, such
// as a redirect without a place to go) never delivered as a body.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "updater/platform/transfer_floor.h"

namespace platform {

struct HttpRequest {
  std::string url;
  // A body (or an announced length) beyond this fails the transfer with TooLong before any
  // byte past the limit reaches the sink. Counts the whole file: with resumeFrom, the bytes
  // already held count too.
  int64_t maxBytes = 0;
  // Resume: when above 0, "Range: bytes=<resumeFrom>-" is asked, with "If-Range: <validator>"
  // when a validator is given (an ETag, or a Last-Modified date, as the server sent it). A 206
  // whose Content-Range starts at resumeFrom continues the file; a 200 is the whole file again
  // (the sink's OnHead sees which, and must start over); any other 206 fails as Other.
  int64_t resumeFrom = 0;
  std::string validator;
  // HEAD instead of GET: the answer's head alone (OnHead, then OnDone, no body); the length it
  // announces is not held against maxBytes. What it is for is the connection it leaves open.
  bool headOnly = false;
};

// What the final answer (after redirects) says before its body.
struct HttpHead {
  int status = 0;
  bool resumed = false;        // 206 continuing at resumeFrom
  int64_t contentLength = -1;  // of this answer's body; -1 when not announced
  std::string validator;       // the ETag if any, else Last-Modified, else ""
};

enum class HttpOutcome {
  Complete,       // the whole answer arrived (the announced length, when one was announced)
  Status,         // the server answered 400 or above, or a redirect it could not follow; no
                  // body was delivered
  TooLong,        // longer than maxBytes, announced or counted
  BrokeOff,       // the connection ended before the announced length (or mid-chunk)
  TooSlow,        // below the client's TransferFloor over a whole window, or no answer at all
  ConnectFailed,  // no connection: the name did not resolve, refused, reset before an answer
  SinkRefused,    // OnHead or OnBody returned false
  Cancelled,      // Cancel or the client's destruction
  Other,          // anything else (TLS, a bad redirect, a malformed answer, out of memory)
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::Other;
  int status = 0;              // the last status seen, 0 when none
  int64_t bodyBytes = 0;       // delivered to OnBody by this transfer
  int retryAfterSeconds = -1;  // from a 429 or 503 Retry-After given in seconds; -1 otherwise
  std::string text;  // why, for the player, in English, without the address; "" when Complete
};

// Receives one transfer's answer. All three calls come from the client's own thread, one at a
// time for a given transfer, and never after OnDone. They must not block for long: a sink
// that writes to disk is fine, one that waits for the window is not.
class HttpSink {
 public:
  virtual ~HttpSink() = default;
  // Once, when the final answer's head is in and its status is below 400.
  virtual bool OnHead(const HttpHead& head) = 0;
  virtual bool OnBody(const char* data, size_t size) = 0;
  // Exactly once for every transfer Start accepted, whatever happened.
  virtual void OnDone(const HttpResult& result) = 0;
};

using HttpTransferId = uint64_t;

struct HttpClientOptions {
  std::string userAgent;  // the updater program's file name
  TransferFloor floor;    // the slowest transfer waited for
  // How many transfers are in flight at once and how many connections are kept to one host;
  // transfers started beyond it wait their turn, in the order started.
  int maxInFlight = 1;
  // The most all transfers together may bring in a second, shared among those in flight; 0: as
  // fast as the line goes.
  int64_t maxBytesPerSecond = 0;
};

class HttpClient {
 public:
  // The client of this system. Throws std::runtime_error when the system's HTTP service cannot
  // be set up.
  static std::unique_ptr<HttpClient> Create(const HttpClientOptions& options);
  // Cancels every transfer not done and waits until each one's OnDone has run.
  virtual ~HttpClient() = default;

  // Queues a transfer; sink must outlive its OnDone. Safe to call from any thread, the sink's
  // own calls included.
  virtual HttpTransferId Start(const HttpRequest& request, HttpSink& sink) = 0;
  // Ends a transfer as Cancelled (its OnDone follows soon, on the client's thread). A transfer
  // already done is left alone. Safe from any thread.
  virtual void Cancel(HttpTransferId id) = 0;
};

}  // namespace platform
