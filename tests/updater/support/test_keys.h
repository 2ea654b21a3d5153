#pragma once
// The operator's keys for the updater's tests, on every system: minisign's own keys stored in
// tests/support/minisign_fixtures.h, written to files as "minisign -G -W" leaves them, and
// signatures made by the builder's signing code, as dravimont-cli --sign-key makes them. The
// tests that run where minisign does check its signatures against ours as well.
#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "builder/signing_key.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/minisign.h"
#include "common/platform/crypto.h"
#include "tests/support/minisign_fixtures.h"
#include "tests/support/temp_dir.h"

namespace testkeys {

struct Key {
  std::string publicKey;             // the base64 line of the public key file
  std::filesystem::path secretFile;  // the unencrypted secret key
};

// The first stored key, or the second (unrelated) one, in folder/<name>.key.
inline Key WriteKey(const std::filesystem::path& folder, const std::string& name,
                    bool second = false) {
  Key key{std::string(second ? minisignfixture::kOtherPublicKey : minisignfixture::kPublicKey),
          folder / PathOf(name + ".key")};
  std::filesystem::create_directories(folder);
  std::ofstream(key.secretFile, std::ios::binary)
      << (second ? minisignfixture::kOtherSecretKey : minisignfixture::kSecretKey);
  return key;
}

// The trusted comment minisign gives a signature of the file named name.
inline std::string DefaultTrustedComment(const std::string& name, bool legacy) {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name +
         (legacy ? "" : "\thashed");
}

// The whole-file ("Ed") form that "minisign -S -l" makes and no keyed updater accepts. The
// builder never signs so; it is made here from the key's bytes.
inline std::string LegacySignature(const Key& key, const std::string& bytes,
                                   const std::string& trustedComment) {
  std::ifstream in(key.secretFile, std::ios::binary);
  std::string comment, line;
  std::getline(in, comment);
  std::getline(in, line);
  std::array<uint8_t, 158> blob{};
  if (!DecodeBase64(line, blob)) return {};
  // Unencrypted: the key id at 54 and the secret key (seed and public half) at 62.
  MinisignSignatureFile sig;
  sig.untrustedComment = "signature from minisign secret key";
  sig.prehashed = false;
  std::copy_n(blob.begin() + 54, sig.keyId.size(), sig.keyId.begin());
  sig.trustedComment = trustedComment;
  const std::span<const uint8_t, platform::kEd25519SecretKeySize> secret(blob.data() + 62, 64);
  platform::Ed25519Sign(secret, bytes, sig.signature);
  platform::Ed25519Sign(secret, MinisignGlobalMessage(sig), sig.globalSignature);
  platform::WipeSecret(blob.data(), blob.size());
  return FormatMinisignSignature(sig);
}

// Signs file into file + ".minisig" (or signatureFile) with minisign's default trusted comment;
// legacy makes the whole-file form. False when the key or the file cannot be read.
inline bool Sign(const Key& key, const std::filesystem::path& file, bool legacy = false,
                 const std::filesystem::path& signatureFile = {}) {
  try {
    const std::string comment = DefaultTrustedComment(Utf8Of(file.filename()), legacy);
    const std::string text =
        legacy ? LegacySignature(key, ReadWholeFile(Utf8Of(file)), comment)
               : SigningKey::Load(Utf8Of(key.secretFile), {}).SignFile(Utf8Of(file), comment);
    if (text.empty()) return false;
    const std::filesystem::path out =
        signatureFile.empty() ? PathOf(Utf8Of(file) + ".minisig") : signatureFile;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace testkeys
