#pragma once
// Signatures in the format of the minisign tool. The one check for everything the operator's
// key vouches for: the update list and the updater's own archive.
#include <string>
#include <string_view>

// Checks that signatureText (the whole .minisig file) is a valid prehashed Ed25519 signature of
// the file at filePath by the key publicKey (the base64 line of a minisign public key file),
// including the signature over its trusted comment, and returns that trusted comment. Throws
// std::runtime_error saying what is wrong when it is not.
std::string VerifyMinisignSignature(const std::string& publicKey, const std::string& signatureText,
                                    const std::string& filePath);
// The same check of bytes already in memory, so what is checked is exactly what is then read.
std::string VerifyMinisignSignatureOfBytes(const std::string& publicKey,
                                           const std::string& signatureText,
                                           std::string_view signedBytes);
