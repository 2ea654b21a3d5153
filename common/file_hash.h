#pragma once
// Hashing a whole file, the one way both the list's SHA-256 and minisign's BLAKE2b-512 read one.
#include <string>

#include "common/platform/crypto.h"

// Feeds hash with every byte of the file at path, read piece by piece in a fixed block. Throws
// std::system_error naming the file when it cannot be read (EISDIR for a folder).
void HashFile(const std::string& path, platform::Hash& hash);
