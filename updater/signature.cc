#include "updater/signature.h"

#include <sodium.h>

#include <stdexcept>
#include <system_error>

#include "common/minisign.h"

namespace {
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }
}  // namespace

std::string VerifyMinisignSignature(const std::string& publicKey, const std::string& signatureText,
                                    const std::string& filePath) {
  const MinisignPublicKey key = ParseMinisignPublicKey(publicKey);
  const MinisignSignatureFile sig = ParseMinisignSignature(signatureText);

  // Only the prehashed form: the legacy one would have us hold the whole file in memory.
  if (!sig.prehashed) Fail("the signature is not a prehashed Ed25519 signature");
  if (sig.keyId != key.keyId) Fail("the file was signed with another key");

  MinisignHash hash{};
  try {
    hash = MinisignFileHash(filePath);
  } catch (const std::system_error&) {
    Fail("the signed file \"" + filePath + "\" cannot be read");
  }
  if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data()) !=
      0)
    Fail("the signature does not match the file");

  const std::string global = MinisignGlobalMessage(sig);
  if (crypto_sign_verify_detached(sig.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    Fail("the signature's trusted comment has been altered");
  return sig.trustedComment;
}
