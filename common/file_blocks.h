#pragma once
// Reading a whole file front to back in large blocks: the one loop behind every checksum and
// hash of a file.
#include <cstddef>
#include <functional>
#include <string>

// Hands every byte of the file at path to take, in order, at most blockSize bytes a call, from
// a buffer aligned to 64 bytes. Throws std::system_error naming the file when it cannot be read
// (EISDIR for a folder). stop, when given, is asked before every block: true returns false with
// the rest unread, so a stop never waits for the rest of a large file.
bool ReadFileBlocks(const std::string& path, size_t blockSize, const std::function<bool()>& stop,
                    const std::function<void(const unsigned char*, size_t)>& take);
