#pragma once
// With a public key in updater.ini, the update list is used only once the operator's signature
// vouches for it, it has not expired, and it is no older than a list accepted before. What it
// pins then (every archive's SHA-256, the hosts patch's server) is what the updater trusts.
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "common/minisign.h"
#include "common/sha256.h"
#include "common/signed_list.h"
#include "updater/download.h"
#include "updater/main_window_view.h"

struct RunState;

// What the player is told when the list was refused for reason.
std::string ListRefusedText(const std::string& reason);

// Why a list was refused; the text says it for the player.
class ListRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TrustedList {
  ListRelease release;
  bool hasIamHash = false;
  Sha256Digest iamHash{};
  // Each [files] value (as the list gives it) and the SHA-256 its archive must have.
  std::unordered_map<std::string, Sha256Digest> fileHashes;

  // The hash pinned for a work list value; nullptr when the list pins none.
  const Sha256Digest* HashFor(const std::string& value) const;
};

// Checks the list at listPath against signatureText (the .minisig file) with publicKey, then its
// [release]: refused when it expired before now (seconds since 1970) or its serial is below
// highestSerial. Throws ListRefused with the reason.
TrustedList CheckSignedList(const std::string& publicKey, const std::string& signatureText,
                            const std::string& listPath, uint64_t highestSerial, int64_t now);

// The highest serial accepted so far from lists signed by keyId; 0 when there is none.
uint64_t HighestAcceptedSerial(const std::string& baseFolder, const MinisignKeyId& keyId);
// Raises the remembered serial for keyId to serial (never lowers it).
void RememberAcceptedSerial(const std::string& baseFolder, const MinisignKeyId& keyId,
                            uint64_t serial);

// The list's signature, fetched from one server while the list comes from it, so that a keyed
// start waits a round trip less. Its transfer reports to no window.
class EarlySignature {
 public:
  EarlySignature(HttpSession& session, std::string server, const std::string& baseFolder,
                 std::stop_token stop);
  ~EarlySignature() { Abandon(); }
  EarlySignature(const EarlySignature&) = delete;
  EarlySignature& operator=(const EarlySignature&) = delete;

  const std::string& Server() const { return server_; }
  // What FetchSignatureText gave; waits for it and throws as it does.
  std::optional<std::string> Text() { return text_.get(); }
  // Stops the transfer and waits for it.
  void Abandon();

 private:
  struct Forward {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };
  std::string server_;
  std::stop_source stop_;
  std::stop_callback<Forward> forward_;
  std::future<std::optional<std::string>> text_;
};

// The start-up's step for a keyed updater, after updates.lst was fetched into the base folder:
// fetches updates.lst.minisig (or takes early's, when it came from the list's server), checks
// the list, remembers its serial and leaves the result in state.trustedList. Throws ListRefused;
// nothing is remembered then.
void AcceptFetchedList(RunState& state, HttpSession& session, MainWindowView& view,
                       std::stop_token stop, EarlySignature* early = nullptr);

// A signature file from url, fetched by way of tempPath (removed again); nullopt when it could
// not be fetched. Throws std::runtime_error when it is far too large to be one.
std::optional<std::string> FetchSignatureText(HttpSession& session, const std::string& url,
                                              const std::string& tempPath, MainWindowView& view,
                                              std::stop_token stop);
