#include "updater/signature.h"

#include <functional>
#include <stdexcept>
#include <system_error>

#include "common/minisign.h"
#include "common/platform/crypto.h"

namespace {
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }
}  // namespace

namespace {

// Everything but the hash of the signed bytes: the key, the form, the key id, both signatures.
std::string Verify(const std::string& publicKey, const std::string& signatureText,
                   const std::function<MinisignHash()>& hashSigned) {
  const MinisignPublicKey key = ParseMinisignPublicKey(publicKey);
  const MinisignSignatureFile sig = ParseMinisignSignature(signatureText);

  // Only the prehashed form: the legacy one would have us hold the whole file in memory.
  if (!sig.prehashed) Fail("the signature is not a prehashed Ed25519 signature");
  if (sig.keyId != key.keyId) Fail("the file was signed with another key");

  const MinisignHash hash = hashSigned();
  if (!platform::Ed25519Verify(
          sig.signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()),
          key.key))
    Fail("the signature does not match the file");
  if (!platform::Ed25519Verify(sig.globalSignature, MinisignGlobalMessage(sig), key.key))
    Fail("the signature's trusted comment has been altered");
  return sig.trustedComment;
}

}  // namespace

std::string VerifyMinisignSignature(const std::string& publicKey, const std::string& signatureText,
                                    const std::string& filePath) {
  return Verify(publicKey, signatureText, [&filePath] {
    try {
      return MinisignFileHash(filePath);
    } catch (const std::system_error&) {
      Fail("the signed file \"" + filePath + "\" cannot be read");
    }
  });
}

std::string VerifyMinisignSignatureOfBytes(const std::string& publicKey,
                                           const std::string& signatureText,
                                           std::string_view signedBytes) {
  return Verify(publicKey, signatureText, [signedBytes] { return MinisignHashOf(signedBytes); });
}
