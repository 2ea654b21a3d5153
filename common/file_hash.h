#pragma once
// Hashing a whole file, the one way both the list's SHA-256 and minisign's BLAKE2b-512 read one.
#include <functional>
#include <stdexcept>
#include <string>

#include "common/platform/crypto.h"

class HashCancelled : public std::runtime_error {
 public:
  HashCancelled() : std::runtime_error("cancelled") {}
};

// Feeds hash with every byte of the file at path, read piece by piece in a fixed block. Throws
// std::system_error naming the file when it cannot be read (EISDIR for a folder).
// cancelRequested, when given, is asked before every block; true abandons the file with
// HashCancelled, so a stop never waits for the rest of a large file.
void HashFile(const std::string& path, platform::Hash& hash,
              const std::function<bool()>& cancelRequested = {});
