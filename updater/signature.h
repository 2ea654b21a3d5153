#pragma once
// Signatures in the format of the minisign tool, so an operator signs a published updater with
// "minisign -Sm <archive>" and the updater checks it against the public key it was given.
#include <string>

// Checks that signatureText (the whole .minisig file) is a valid prehashed Ed25519 signature of
// the file at filePath by the key publicKey (the base64 line of a minisign public key file),
// including the signature over its trusted comment. Throws std::runtime_error saying what is
// wrong when it is not.
void VerifyMinisignSignature(const std::string& publicKey, const std::string& signatureText,
                             const std::string& filePath);
