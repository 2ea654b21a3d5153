#pragma once
// The file formats of the minisign tool (Ed25519 over BLAKE2b-512, "prehashed"), so a key made
// with "minisign -G" signs our packages and "minisign -V" checks what we sign. The updater
// checks, the builder signs; both read and write the files here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using MinisignKeyId = std::array<uint8_t, 8>;
using MinisignHash = std::array<uint8_t, 64>;       // BLAKE2b-512 of the signed file
using MinisignSignature = std::array<uint8_t, 64>;  // Ed25519

// The base64 line of a public key file ("RW..."); blanks and a line end around it are allowed.
struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<uint8_t, 32> key{};
};
// Throws std::runtime_error when the text is not an Ed25519 minisign public key.
MinisignPublicKey ParseMinisignPublicKey(const std::string& text);
std::string FormatMinisignPublicKey(const MinisignPublicKey& key);

// A .minisig file: four lines.
struct MinisignSignatureFile {
  std::string untrustedComment;  // without "untrusted comment: "
  bool prehashed = true;         // "ED"; false for the legacy "Ed" form
  MinisignKeyId keyId{};
  MinisignSignature signature{};        // over the file's hash (prehashed) or the file itself
  std::string trustedComment;           // without "trusted comment: "
  MinisignSignature globalSignature{};  // over signature || trusted comment
};
// Throws std::runtime_error ("... is not in minisign format") for anything else.
MinisignSignatureFile ParseMinisignSignature(const std::string& text);
// Lines end with "\n", as minisign writes them. Comments holding a line break are refused.
std::string FormatMinisignSignature(const MinisignSignatureFile& file);

// What the global signature covers: the file signature followed by the trusted comment.
std::string MinisignGlobalMessage(const MinisignSignatureFile& file);

// BLAKE2b-512 of a whole file, read piece by piece. Throws std::system_error naming the file
// when it cannot be read.
MinisignHash MinisignFileHash(const std::string& path);
// BLAKE2b-512 of bytes held in memory.
MinisignHash MinisignHashOf(std::string_view bytes);
