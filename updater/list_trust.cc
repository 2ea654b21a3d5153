#include "updater/list_trust.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/update_list.h"
#include "updater/run_state.h"
#include "updater/signature.h"
#include "updater/windowless_view.h"

namespace {

// A signature file is a few hundred bytes. Far larger downloads are cut off, so a server cannot
// fill the disk; one between the two is still told apart from a failed download.
constexpr size_t kMaxSignatureBytes = 64 * 1024;
constexpr int64_t kMaxSignatureDownload = 1024 * 1024;
constexpr const char* kSerialSection = "serials";

std::string KeyIdText(const MinisignKeyId& keyId) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // minisign shows a key id as the hex of its bytes from last to first.
  for (auto b = keyId.rbegin(); b != keyId.rend(); ++b) {
    text += kDigits[*b >> 4];
    text += kDigits[*b & 0x0F];
  }
  return text;
}

}  // namespace

std::string ListRefusedText(const std::string& reason) {
  return "The update list was refused: " + reason + "; nothing was updated";
}

const Sha256Digest* TrustedList::HashFor(const std::string& value) const {
  auto it = fileHashes.find(value);
  return it == fileHashes.end() ? nullptr : &it->second;
}

TrustedList CheckSignedList(const std::string& publicKey, const std::string& signatureText,
                            const std::string& listPath, uint64_t highestSerial, int64_t now) {
  // The text is read once: what the signature is checked over is what is read from it.
  std::string text;
  try {
    text = ReadWholeFile(listPath, static_cast<size_t>(kMaxListBytes));
  } catch (const std::system_error& e) {
    throw ListRefused("it cannot be read: " + e.code().message());
  }
  try {
    VerifyMinisignSignatureOfBytes(publicKey, signatureText, text);
  } catch (const std::runtime_error& e) {
    throw ListRefused(std::string("its signature is not valid: ") + e.what());
  }
  SignedSections sections = ReadSignedSections(text);
  // A list signed by hand, without what a signing build adds, pins nothing.
  if (!sections.release) throw ListRefused("it carries no serial of a signed build");
  const ListRelease& release = *sections.release;
  if (release.expires && *release.expires <= now)
    throw ListRefused("it expired on " + FormatUtcTime(*release.expires) +
                      "; the operator has not published a newer one");
  if (release.serial < highestSerial)
    throw ListRefused("it is older than the list accepted before (serial " +
                      std::to_string(release.serial) + ", accepted " +
                      std::to_string(highestSerial) + ")");

  TrustedList trust;
  trust.release = release;
  trust.hasIamHash = sections.iamHash.has_value();
  if (sections.iamHash) trust.iamHash = *sections.iamHash;
  trust.fileHashes.reserve(sections.fileHashes.size());
  for (auto& [value, digest] : sections.fileHashes)
    trust.fileHashes.emplace(std::move(value), digest);
  return trust;
}

uint64_t HighestAcceptedSerial(const std::string& baseFolder, const MinisignKeyId& keyId) {
  uint64_t serial = 0;
  const IniFile state(JoinPath(baseFolder, kTrustStateFileName));
  return ParseSerial(state.ReadString(kSerialSection, KeyIdText(keyId), ""), serial) ? serial : 0;
}

void RememberAcceptedSerial(const std::string& baseFolder, const MinisignKeyId& keyId,
                            uint64_t serial) {
  if (serial <= HighestAcceptedSerial(baseFolder, keyId)) return;
  IniFile(JoinPath(baseFolder, kTrustStateFileName))
      .WriteString(kSerialSection, KeyIdText(keyId), std::to_string(serial));
}

std::optional<std::string> FetchSignatureText(HttpSession& session, const std::string& url,
                                              const std::string& tempPath, MainWindowView& view,
                                              std::stop_token stop) {
  struct Remove {
    const std::string& path;
    ~Remove() { (void)platform::RemoveFile(path); }
  } remove{tempPath};
  try {
    DownloadFile(session, url, tempPath, kMaxSignatureDownload, view, stop);
  } catch (const DownloadError&) {
    return std::nullopt;
  }
  try {
    return ReadWholeFile(tempPath, kMaxSignatureBytes);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_too_large)
      throw std::runtime_error("the signature file is far too large");
    throw;
  }
}

EarlySignature::EarlySignature(HttpSession& session, std::string server,
                               const std::string& baseFolder, std::stop_token stop)
    : server_(std::move(server)), forward_(stop, Forward{&stop_}) {
  text_ = std::async(std::launch::async,
                     [&session, url = server_ + kListSignatureName,
                      path = JoinPath(baseFolder, kListSignatureName), token = stop_.get_token()] {
                       SilentView view;
                       return FetchSignatureText(session, url, path, view, token);
                     });
}

void EarlySignature::Abandon() {
  stop_.request_stop();
  if (text_.valid()) text_.wait();
}

void AcceptFetchedList(RunState& state, HttpSession& session, MainWindowView& view,
                       std::stop_token stop, EarlySignature* early) {
  state.trustedList.reset();
  const std::string& base = state.BaseFolder();
  const std::string url = state.ListServer() + kListSignatureName;
  MinisignPublicKey key;
  try {
    key = ParseMinisignPublicKey(state.publicKey);
  } catch (const std::runtime_error& e) {
    throw ListRefused(std::string("PublicKey in updater.ini cannot be used: ") + e.what());
  }
  std::optional<std::string> signature;
  try {
    if (early != nullptr && early->Server() == state.ListServer()) {
      signature = early->Text();
    } else {
      // Its transfer writes where this one does.
      if (early != nullptr) early->Abandon();
      signature = FetchSignatureText(session, url, JoinPath(base, kListSignatureName), view, stop);
    }
  } catch (const std::exception& e) {
    throw ListRefused(std::string("its signature is not valid: ") + e.what());
  }
  if (!signature) throw ListRefused("it is not signed (" + url + " could not be fetched)");
  TrustedList trust = CheckSignedList(state.publicKey, *signature, JoinPath(base, "updates.lst"),
                                      HighestAcceptedSerial(base, key.keyId),
                                      static_cast<int64_t>(std::time(nullptr)));
  try {
    RememberAcceptedSerial(base, key.keyId, trust.release.serial);
  } catch (const std::exception& e) {
    // Unremembered, a later replay of an older list could not be told apart.
    throw ListRefused(std::string("its serial cannot be remembered: ") + e.what());
  }
  state.trustedList = std::make_shared<const TrustedList>(std::move(trust));
}
