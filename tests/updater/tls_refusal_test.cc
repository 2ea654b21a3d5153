// HTTPS as a man in the middle would offer it: a server on 127.0.0.1 that answers every request
// with a list of its own, behind a certificate it made itself for the very address asked for.
// No authority the system trusts signed it, so nothing may be asked of it, nothing taken from
// it, and the player is told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/updater/recording_view.h"
#include "tests/updater/support/update_site.h"
#include "updater/platform/http_client.h"
#include "updater/updater_logic.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// One connection at a time: enough for a client that must give up at the handshake.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    context_ = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // The address the client asks for, so the only fault is who vouches for it.
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    ready_ = key != nullptr && SSL_CTX_use_certificate(context_, cert) == 1 &&
             SSL_CTX_use_PrivateKey(context_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

}  // namespace
