#pragma once
// A small web server on 127.0.0.1 for tests: serves the files of one folder and, for chosen
// paths, answers the way broken or slow servers do. It stops by itself after its lifetime, and
// a stalled answer never outlives the server. HTTP/1.1 with keep-alive, GET and HEAD, one thread
// a connection, over the system's own sockets so that it runs wherever the updater does. A
// request in a proxy's form (the whole address as its target) is answered from the same folder,
// so a second server on that folder stands in for a proxy in front of the first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
 public:
  struct RequestRecord {
    std::string path;    // decoded request path, "/" first
    std::string target;  // the request target as sent
    std::string userAgent;
    std::string cacheControl;
    std::string pragma;
    int remotePort = -1;  // equal ports: one kept-alive connection
    std::string range;    // the Range header as sent
    std::string ifRange;  // the If-Range header as sent
  };

  explicit HttpTestServer(std::filesystem::path root,
                          std::chrono::seconds lifetime = std::chrono::seconds(120));
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"

  // Served files carry an ETag and a Last-Modified date, and honour "Range: bytes=N-" (or N-M)
  // with 206; an If-Range that matches neither validator gets the whole file with 200.
  // A path given here ignores Range and always gets the whole file.
  void DisableRanges(const std::string& path);

  // Answers for one decoded path ("/a/b.zip") instead of the served file.
  void AnswerNotFound(const std::string& path);                // 404 with an HTML page
  void AnswerServerError(const std::string& path);             // 500 with an HTML page
  void AnswerBody(const std::string& path, std::string body);  // 200 with this body
  // Announces the served file's full length, sends its first half and closes the connection.
  void AnswerCutBody(const std::string& path);
  // 302 with this Location as it stands: a path of this server or any address at all.
  void AnswerRedirect(const std::string& path, const std::string& location);
  // Announces the file's length, sends its first half and then holds the connection until
  // ReleaseStalls(), Stop() or the end of the server's lifetime.
  void AnswerStall(const std::string& path);
  // Announces the file's length and sends two bytes of it every 100 ms, holding the connection
  // like a stall (counted in StallsHeld) until ReleaseStalls(), Stop() or the end of the
  // server's lifetime, also when the client has gone.
  void AnswerTrickle(const std::string& path);
  // Answers every request, with a Range or without, with 206 and the served file from byte
  // `first` on, whatever was asked: a server that resumes at another place.
  void AnswerRangeFrom(const std::string& path, uint64_t first);
  // Sends the served file without announcing its length (chunked).
  void AnswerChunked(const std::string& path);
  // A body of size bytes of blank lines (CR LF), made as it is sent, with or without its length
  // announced.
  void AnswerBlankLines(const std::string& path, uint64_t size, bool announced);

  // Answers for the first requests of a path only; after them the path is answered as it would
  // be without (the served file, or an answer given above). Every request counts, also one a
  // client repeats by itself on a fresh connection after a kept-alive one was closed under it.
  // The first `times` requests get `status` with a small HTML page, and "Retry-After: N" when
  // retryAfterSeconds >= 0.
  void AnswerFailures(const std::string& path, int times, int status, int retryAfterSeconds = -1);
  // The first `times` requests have their connection reset without any answer.
  void AnswerResets(const std::string& path, int times);
  // The first request gets the whole file announced (200, whatever its Range), its first half,
  // and the connection closed, with the file's validators; later ones are served normally, so a
  // resume can be seen.
  void AnswerCutOnce(const std::string& path);
  // Forgets every answer above, the first-requests answers and DisableRanges.
  void ClearAnswers();

  // Blocks until a stalled answer has sent its first half, at most for timeout; true when one
  // has.
  bool WaitForStall(std::chrono::milliseconds timeout);
  // Number of stalled answers that are holding their connection right now.
  int StallsHeld() const;
  void ReleaseStalls();
  // Ends the stalls of this path alone, now and from now on.
  void ReleaseStalls(const std::string& path);

  std::vector<RequestRecord> Requests() const;
  int RequestCount(const std::string& path) const;
  // Body bytes the server has handed to the connection for this path, over all its requests
  // (the pages of error answers included).
  int64_t BytesSent(const std::string& path) const;
  // Forgets the requests and the bytes sent.
  void ClearRequests();

  void Stop();

  // For tests of this server itself: sends request as it stands on a fresh connection and
  // returns all the server sent until it closed the connection; reset tells whether it ended
  // with a reset rather than an orderly close.
  std::string RawExchange(const std::string& request, bool& reset) const;

 private:
  enum class Kind {
    NotFound,
    ServerError,
    Body,
    CutBody,
    Redirect,
    Stall,
    Trickle,
    Chunked,
    Blank,
    RangeFrom
  };
  struct Answer {
    Kind kind;
    std::string text;   // body or redirect target
    uint64_t size = 0;  // Blank: the body's length; RangeFrom: the first byte sent
    bool announced = true;
  };
  enum class FirstKind { Failure, Reset, Cut };
  struct FirstAnswer {
    FirstKind kind;
    int remaining = 0;
    int status = 0;
    int retryAfter = -1;
  };
  struct Request;
  struct Connection {
    std::thread thread;
    bool done = false;
  };
  // A socket handle of the system, wide enough for either kind.
  using Socket = std::intptr_t;

  void Accept();
  void Serve(Socket socket, Connection* self);
  // Answers one request; false when the connection is to be closed after it.
  bool Handle(Socket socket, const Request& request);
  bool SendBody(Socket socket, const std::string& path, const char* data, size_t size);
  // Holds the calling answer until the stalls are released or the server stops.
  // Whether the stalls of path may end; the mutex is held.
  bool Released(const std::string& path) const;
  void WaitForRelease(std::unique_lock<std::mutex>& lock, const std::string& path);
  std::string FileFor(const std::string& path, bool& found,
                      std::filesystem::file_time_type& modified) const;
  // Closes a socket unless Stop() already has.
  void Release(Socket socket);
  void JoinFinished();

  std::filesystem::path root_;
  Socket listening_;
  int port_ = -1;
  std::thread acceptor_;
  std::thread watchdog_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, FirstAnswer> firsts_;
  std::set<std::string> noRanges_;
  std::vector<RequestRecord> requests_;
  std::map<std::string, int64_t> bytesSent_;
  std::set<Socket> open_;
  std::list<Connection> connections_;
  int stallsHeld_ = 0;
  int stallsEntered_ = 0;
  bool releaseStalls_ = false;
  std::set<std::string> released_;  // paths whose stalls end, now and from now on
  std::atomic<bool> stopping_ = false;
};
