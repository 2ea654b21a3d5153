#pragma once
// A small web server on 127.0.0.1 for tests: serves the files of one folder and, for chosen
// paths, answers the way broken or slow servers do. It stops by itself after its lifetime, and
// a stalled answer never outlives the server.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class HttpTestServer {
 public:
  struct RequestRecord {
    std::string path;    // decoded request path, "/" first
    std::string target;  // the request target as sent
    std::string userAgent;
    std::string cacheControl;
    std::string pragma;
    int remotePort = -1;  // equal ports: one kept-alive connection
  };

  explicit HttpTestServer(std::filesystem::path root,
                          std::chrono::seconds lifetime = std::chrono::seconds(120));
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"

  // Answers for one decoded path ("/a/b.zip") instead of the served file.
  void AnswerNotFound(const std::string& path);                // 404 with an HTML page
  void AnswerServerError(const std::string& path);             // 500 with an HTML page
  void AnswerBody(const std::string& path, std::string body);  // 200 with this body
  // Announces the served file's full length, sends its first half and closes the connection.
  void AnswerCutBody(const std::string& path);
  void AnswerRedirect(const std::string& path, const std::string& targetPath);  // 302
  // Announces the file's length, sends its first half and then holds the connection until
  // ReleaseStalls(), Stop() or the end of the server's lifetime.
  void AnswerStall(const std::string& path);
  // Announces the file's length and sends two bytes of it every 100 ms, holding the connection
  // like a stall (counted in StallsHeld) until ReleaseStalls(), Stop() or the end of the
  // server's lifetime, also when the client has gone.
  void AnswerTrickle(const std::string& path);
  // Sends the served file without announcing its length (chunked).
  void AnswerChunked(const std::string& path);
  // A body of size bytes of blank lines (CR LF), made as it is sent, with or without its length
  // announced.
  void AnswerBlankLines(const std::string& path, uint64_t size, bool announced);
  void ClearAnswers();

  // Blocks until a stalled answer has sent its first half, at most for timeout; true when one
  // has.
  bool WaitForStall(std::chrono::milliseconds timeout);
  // Number of stalled answers that are holding their connection right now.
  int StallsHeld() const;
  void ReleaseStalls();

  std::vector<RequestRecord> Requests() const;
  int RequestCount(const std::string& path) const;
  void ClearRequests();

  void Stop();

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
    Blank
  };
  struct Answer {
    Kind kind;
    std::string text;   // body or redirect target
    uint64_t size = 0;  // Blank: the body's length
    bool announced = true;
  };
  // Holds the calling answer until the stalls are released or the server stops.
  void WaitForRelease(std::unique_lock<std::mutex>& lock);
  void Handle(const void* request, void* response);
  std::string FileFor(const std::string& path, bool& found) const;

  std::filesystem::path root_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread listener_;
  std::thread watchdog_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<RequestRecord> requests_;
  int stallsHeld_ = 0;
  int stallsEntered_ = 0;
  bool releaseStalls_ = false;
  bool stopping_ = false;
};
