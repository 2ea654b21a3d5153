// HTTPS as the player meets it. A man in the middle: a server on 127.0.0.1 that answers every
// request with a list of its own, behind a certificate it made itself for the very address asked
// for; no authority the system trusts signed it, so nothing may be asked of it, nothing taken
// from it, and the player is told. And a server that speaks HTTP/2 behind a certificate the
// system does trust: the whole pass rides on one connection.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/update_site.h"
#include "updater/platform/http_client.h"
#include "updater/updater_logic.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

struct Identity {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

// 127.0.0.1:port (0: any free port, for bind).
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

enum class Role { Authority, Server };

// A P-256 key and its certificate: an authority's, signed by itself, or a server's for 127.0.0.1,
// signed by issuer (by itself when there is none).
Identity MakeIdentity(Role role, const Identity* issuer) {
  const bool authority = role == Role::Authority;
  const std::string subject = authority ? "Ostrivane test authority" : "127.0.0.1";
  Identity made;
  made.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  made.cert.reset(X509_new());
  X509* cert = made.cert.get();
  if (!made.key || cert == nullptr) return made;
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), authority ? 1 : 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
  X509* issuerCert = issuer ? issuer->cert.get() : cert;
  EVP_PKEY* issuerKey = issuer ? issuer->key.get() : made.key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuerCert, cert, nullptr, nullptr, 0);
  const std::vector<std::pair<int, const char*>> extensions =
      authority
          ? std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "critical,CA:TRUE"},
                                                     {NID_key_usage, "critical,keyCertSign"}}
          : std::vector<std::pair<int, const char*>>{
                {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}};
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, e, -1);
    X509_EXTENSION_free(e);
  }
  X509_set_pubkey(cert, made.key.get());
  if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) made.cert.reset();
  return made;
}

// One connection at a time: enough for a client that must give up at the handshake.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    context_ = SSL_CTX_new(TLS_server_method());
    // The address the client asks for, so the only fault is who vouches for it.
    const Identity self = MakeIdentity(Role::Server, nullptr);
    ready_ = self.key && self.cert && SSL_CTX_use_certificate(context_, self.cert.get()) == 1 &&
             SSL_CTX_use_PrivateKey(context_, self.key.get()) == 1;

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ready_ = ready_ && listener_ >= 0 &&
             bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(listener_, 16) == 0 &&
             getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
    if (ready_) thread_ = std::thread([this] { Serve(); });
  }
  ~SelfSignedTlsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    SSL_CTX_free(context_);
  }

  bool Ready() const { return ready_; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  int Connections() const { return connections_; }
  int Requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        // The client went on with a certificate it should not have taken: whatever it asks
        // for, it gets the server's own list.
        char request[4096];
        if (SSL_read(ssl, request, sizeof request) > 0) {
          ++requests_;
          const std::string body = "[self]\r\n[misc]\r\nServer=10.66.66.66\r\nModifyHost=1\r\n";
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        }
        SSL_shutdown(ssl);
      }
      ERR_clear_error();
      SSL_free(ssl);
      close(client);
    }
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class Sink : public platform::HttpSink {
 public:
  bool OnHead(const platform::HttpHead&) override {
    ++heads;
    return true;
  }
  bool OnBody(const char*, size_t size) override {
    bodyBytes += size;
    return true;
  }
  void OnDone(const platform::HttpResult& r) override {
    std::lock_guard lock(mutex_);
    result = r;
    done_ = true;
    finished_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, kPatience, [this] { return done_; });
  }

  std::atomic<int> heads{0};
  std::atomic<size_t> bodyBytes{0};
  platform::HttpResult result;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
};

TEST(UntrustedCertificate, EndsTheTransferAtTheHandshakeWithNothingAskedOrDelivered) {
  SelfSignedTlsServer server;
  ASSERT_TRUE(server.Ready());
  platform::HttpClientOptions options;
  options.userAgent = "Ostrivane.exe";
  auto client = platform::HttpClient::Create(options);
  Sink sink;
  platform::HttpRequest request;
  request.url = server.BaseUrl() + "updates.lst";
  request.maxBytes = 1 << 20;
  client->Start(request, sink);
  ASSERT_TRUE(sink.Wait());
  EXPECT_EQ(sink.result.outcome, platform::HttpOutcome::Other) << sink.result.text;
  EXPECT_FALSE(sink.result.text.empty());
  EXPECT_EQ(sink.heads, 0);
  EXPECT_EQ(sink.bodyBytes, 0u);
  EXPECT_GE(server.Connections(), 1);  // it was reached, and refused
  EXPECT_EQ(server.Requests(), 0);
}

TEST(UntrustedCertificate, LeavesThePlayersFolderAsItWasAndSaysSo) {
  SelfSignedTlsServer server;
  ASSERT_TRUE(server.Ready());
  UpdateSite site;
  site.WriteClean("game.exe", TestBytes(3000, 1));
  site.Publish();
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + server.BaseUrl() +
                     "\r\n[edit]\r\nEXEPath=game.exe\r\n");
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(logic.FormCreate());
  view.Clear();
  logic.FormShow();
  logic.WaitForPass();
  logic.FormClose();
  EXPECT_FALSE(logic.ListFetched());
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{"ERROR: LST file not found"});
  EXPECT_FALSE(player.Exists("updates.lst"));
  EXPECT_FALSE(player.Exists("game.exe"));
  EXPECT_TRUE(player.Leftovers().empty());
  EXPECT_GE(server.Connections(), 1);
  EXPECT_EQ(server.Requests(), 0);
}

// The HTTP/2 server and the player's trust, from here on.

bool WritePem(const fs::path& file, const Identity& id, bool withKey) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(file.c_str(), "w"), BIO_free);
  return out && PEM_write_bio_X509(out.get(), id.cert.get()) == 1 &&
         (!withKey || PEM_write_bio_PrivateKey(out.get(), id.key.get(), nullptr, nullptr, 0,
                                               nullptr, nullptr) == 1);
}

// name found on PATH or in the folders of system programs; "" when it is nowhere.
std::string Program(const std::string& name) {
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin";
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The file of authorities libcurl trusts when a program sets none of its own.
std::string TrustedAuthoritiesFile() {
  CURL* e = curl_easy_init();
  char* path = nullptr;
  curl_easy_getinfo(e, CURLINFO_CAINFO, &path);
  std::string file = path ? path : "";
  curl_easy_cleanup(e);
  return file;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

struct LoggedRequest {
  std::string connection;  // the server's serial number of the connection it came on
  std::string protocol;
  std::string method;
  std::string path;
};

// nginx serving root over HTTPS and HTTP/2, logging the connection and protocol of every request.
class Http2Server {
 public:
  Http2Server(const std::string& nginx, const fs::path& root, const fs::path& folder,
              const fs::path& certificate) {
    log_ = folder / "access.log";
    // A port found free can be taken before nginx binds it; then another is tried.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = FreePort();
      const fs::path conf = folder / "nginx.conf";
      std::ofstream(conf)
          << (geteuid() == 0 ? "user root root;\n" : "") << "worker_processes 1;\ndaemon off;\npid "
          << (folder / "nginx.pid").string() << ";\nevents { worker_connections 64; }\nhttp {\n"
          << "  log_format conn '$connection $server_protocol $request_method $uri';\n"
          << "  access_log " << log_.string() << " conn;\n"
          << "  client_body_temp_path " << (folder / "body").string() << ";\n"
          << "  server {\n    listen 127.0.0.1:" << port_ << " ssl http2;\n"
          << "    ssl_certificate " << certificate.string() << ";\n"
          << "    ssl_certificate_key " << certificate.string() << ";\n"
          << "    root " << root.string() << ";\n  }\n}\n";
      const pid_t pid = testproc::Start({nginx, "-p", folder.string(), "-e",
                                         (folder / "error.log").string(), "-c", conf.string()},
                                        folder.string());
      bool ended = false;  // reaped already: its number may belong to another process now
      const bool up = pid > 0 &&
                      testproc::WaitUntil(
                          [&] {
                            ended = ended || waitpid(pid, nullptr, WNOHANG) == pid;
                            return ended || Accepts(port_);
                          },
                          200) &&
                      !ended;
      if (up) {
        pid_ = pid;
      } else if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~Http2Server() { Stop(); }

  bool Ready() const { return pid_ > 0; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Every request served, once the server has ended (and so has written them all).
  std::vector<LoggedRequest> Requests() {
    Stop();
    std::vector<LoggedRequest> requests;
    std::ifstream log(log_);
    for (LoggedRequest r; log >> r.connection >> r.protocol >> r.method >> r.path;) {
      requests.push_back(r);
    }
    return requests;
  }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGQUIT);  // nginx's own graceful end: answers finish, the log is written
    testproc::Wait(pid_);
    pid_ = -1;
  }

  fs::path log_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(Http2Server, CarriesTheWholePassOverOneConnection) {
  const std::string nginx = Program("nginx");
  const std::string unshare = Program("unshare");
  if (nginx.empty() || unshare.empty()) GTEST_SKIP() << "needs nginx and unshare";
  // The player's trust is changed for the updater alone: in a mount namespace of its own, the
  // file of authorities holds only the test's.
  if (testproc::Run({unshare, "--user", "--map-root-user", "--mount", "/bin/true"}, "/") != 0) {
    GTEST_SKIP() << "this system gives its users no namespaces of their own";
  }
  const std::string authorities = TrustedAuthoritiesFile();
  ASSERT_FALSE(authorities.empty());

  TempDir dir;
  const Identity authority = MakeIdentity(Role::Authority, nullptr);
  const Identity server = MakeIdentity(Role::Server, &authority);
  ASSERT_TRUE(authority.cert && server.cert);
  ASSERT_TRUE(WritePem(dir.path() / "authority.pem", authority, false));
  ASSERT_TRUE(WritePem(dir.path() / "server.pem", server, true));

  UpdateSite site;
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) {
    site.WriteClean("data/part" + std::to_string(i) + ".bin", TestBytes(2000 + 9000 * i, i));
  }
  site.Publish();
  Http2Server https(nginx, site.Upload(), dir.path(), dir.path() / "server.pem");
  ASSERT_TRUE(https.Ready()) << dir.Read("error.log");

  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + https.BaseUrl() + "\r\n");
  const std::string binaryDir = std::getenv("OST_BINARY_DIR") ? std::getenv("OST_BINARY_DIR") : ".";
  const int exitCode = testproc::Run({unshare, "--user", "--map-root-user", "--mount", "/bin/sh",
                                      "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                      "sh", (dir.path() / "authority.pem").string(), authorities,
                                      binaryDir + "/updater/cli/ostrivane-cli", "--full-check"},
                                     player.Str(), {}, (dir.path() / "output.txt").string());
  ASSERT_EQ(exitCode, 0) << dir.Read("output.txt");

  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "data/part" + std::to_string(i) + ".bin";
    EXPECT_EQ(player.Read(name), site.ReadClean(name)) << name;
  }
  std::set<std::string> connections;
  int archives = 0;
  const std::vector<LoggedRequest> requests = https.Requests();
  for (const LoggedRequest& r : requests) {
    EXPECT_EQ(r.protocol, "HTTP/2.0") << r.method << " " << r.path;
    connections.insert(r.connection);
    archives += r.method == "GET" && r.path.ends_with(".zip");
  }
  EXPECT_EQ(archives, kFiles);
  EXPECT_EQ(connections.size(), 1u) << requests.size() << " requests";
}

}  // namespace
