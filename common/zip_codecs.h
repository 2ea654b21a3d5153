#pragma once
// The entry codecs: decoding stored, deflate and bzip2 data in pieces, and raw deflate
// encoding (whole buffers with libdeflate, long streams with zlib).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/zip_reader.h"
#include "common/zip_types.h"

namespace zip_codecs {

// Input and output move in pieces of this size, so memory stays flat whatever the entry size.
constexpr size_t kPieceSize = 256 * 1024;

using Sink = std::function<void(const unsigned char* data, size_t len)>;
using CancelCheck = std::function<bool()>;  // may be empty

struct EntryData {
  uint64_t start;  // file offset of the first data byte
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t method;  // 0, 8 or 12
};

// True for the methods this build decodes: stored and deflate, and bzip2 where the build has
// the library for it.
bool Decodes(uint16_t method);

// Hands exactly data.uncompressedSize decoded bytes to sink, piece by piece, or throws:
// ZipError (its text starts with what) when the data is damaged, ends early or decodes to more
// or fewer bytes than declared; ZipCancelled when cancel says so. Output never grows past one
// byte more than declared, so a lying archive cannot fill the disk.
void DecodeEntryData(const zip_reader::ArchiveReader& in, const EntryData& data, const Sink& sink,
                     const CancelCheck& cancel, const std::string& what);

// Raw deflate of a whole buffer at a zlib-like level (-1 is zlib's default, 6), with libdeflate
// where the build has it and zlib otherwise.
std::string DeflateWhole(const unsigned char* data, size_t len, int level);
// The most bytes DeflateWhole can make of len bytes, at any level and whatever they hold.
uint64_t DeflateWholeBound(uint64_t len);

// Raw deflate of a stream that does not fit in memory.
class DeflateStream {
 public:
  explicit DeflateStream(int level);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  // Compresses len bytes; with finish set, also flushes the end of the stream.
  void Feed(const unsigned char* data, size_t len, bool finish, const Sink& sink);
  // The most bytes a stream of len bytes in all can come to, whatever they hold.
  static uint64_t Bound(uint64_t len);

 private:
  z_stream zs_{};
  std::string out_;
};

}  // namespace zip_codecs
