#include "common/zip_codecs.h"

#ifdef OST_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef OST_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/zip_records.h"

namespace zip_codecs {

namespace {

enum class StepResult { kProgress, kEnd, kBad };

// One decoder step: consumes from in/inLen, produces into out (outLen: room before, bytes
// produced after).
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual StepResult Step(const unsigned char*& in, size_t& inLen, unsigned char* out,
                          size_t& outLen) = 0;
  virtual std::string Detail() const = 0;
};

class InflateDecoder : public Decoder {
 public:
  InflateDecoder() {
    // Negative window bits: the entry holds raw deflate data, without zlib's header or trailer.
    if (inflateInit2(&zs_, -15) != Z_OK) throw std::bad_alloc();
  }
  ~InflateDecoder() override { inflateEnd(&zs_); }

  StepResult Step(const unsigned char*& in, size_t& inLen, unsigned char* out,
                  size_t& outLen) override {
    zs_.next_in = const_cast<Bytef*>(in);
    zs_.avail_in = static_cast<uInt>(inLen);
    zs_.next_out = out;
    zs_.avail_out = static_cast<uInt>(outLen);
    int rc = inflate(&zs_, Z_NO_FLUSH);
    in = zs_.next_in;
    inLen = zs_.avail_in;
    outLen -= zs_.avail_out;
    if (rc == Z_STREAM_END) return StepResult::kEnd;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return StepResult::kProgress;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    detail_ = zs_.msg != nullptr ? zs_.msg : "inflate error " + std::to_string(rc);
    return StepResult::kBad;
  }
  std::string Detail() const override { return detail_; }

 private:
  z_stream zs_{};
  std::string detail_;
};

#ifdef OST_HAVE_BZIP2
class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder() {
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&bz_); }

  StepResult Step(const unsigned char*& in, size_t& inLen, unsigned char* out,
                  size_t& outLen) override {
    bz_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    bz_.avail_in = static_cast<unsigned>(inLen);
    bz_.next_out = reinterpret_cast<char*>(out);
    bz_.avail_out = static_cast<unsigned>(outLen);
    int rc = BZ2_bzDecompress(&bz_);
    in = reinterpret_cast<const unsigned char*>(bz_.next_in);
    inLen = bz_.avail_in;
    outLen -= bz_.avail_out;
    if (rc == BZ_STREAM_END) return StepResult::kEnd;
    if (rc == BZ_OK) return StepResult::kProgress;
    if (rc == BZ_MEM_ERROR) throw std::bad_alloc();
    detail_ = "bzip2 error " + std::to_string(rc);
    return StepResult::kBad;
  }
  std::string Detail() const override { return detail_; }

 private:
  bz_stream bz_{};
  std::string detail_;
};
#endif

void CheckCancel(const CancelCheck& cancel) {
  if (cancel && cancel()) throw ZipCancelled();
}

void CopyStored(const zip_reader::ArchiveReader& in, const EntryData& data, const Sink& sink,
                const CancelCheck& cancel, const std::string& what) {
  // Stored data is its own size; two different sizes mean one of them lies.
  if (data.compressedSize != data.uncompressedSize)
    throw ZipError(what + ": its stored data size differs from its declared size");
  // An archive read whole is copied from where it lies, one on the disk through a buffer.
  const size_t bufferSize =
      static_cast<size_t>(std::min<uint64_t>(kPieceSize, data.uncompressedSize));
  std::unique_ptr<unsigned char[]> buffer;
  if (!in.InMemory()) buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
  uint64_t pos = data.start;
  uint64_t left = data.uncompressedSize;
  while (left > 0) {
    CheckCancel(cancel);
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, bufferSize));
    const unsigned char* piece = in.PieceAt(pos, n, buffer.get());
    if (piece == nullptr) throw ZipError(what + ": its data runs past the end of the archive");
    sink(piece, n);
    pos += n;
    left -= n;
  }
}

void PumpDecoder(Decoder& decoder, const zip_reader::ArchiveReader& in, const EntryData& data,
                 const Sink& sink, const CancelCheck& cancel, const std::string& what) {
  const uint64_t declared = data.uncompressedSize;
  // An archive read whole is decoded from where it lies, one on the disk through a buffer.
  const size_t inputSize = static_cast<size_t>(std::min<uint64_t>(kPieceSize, data.compressedSize));
  std::unique_ptr<unsigned char[]> input;
  if (!in.InMemory()) input = std::make_unique_for_overwrite<unsigned char[]>(inputSize);
  // Room for one byte more than declared: enough to catch an entry that holds more.
  const size_t outputSize = static_cast<size_t>(std::min<uint64_t>(kPieceSize, declared + 1));
  auto output = std::make_unique_for_overwrite<unsigned char[]>(outputSize);
  const unsigned char* next = nullptr;
  size_t available = 0;
  uint64_t pos = data.start;
  uint64_t unread = data.compressedSize;
  uint64_t produced = 0;
  for (;;) {
    if (available == 0 && unread > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(unread, inputSize));
      next = in.PieceAt(pos, n, input.get());
      if (next == nullptr) throw ZipError(what + ": its data runs past the end of the archive");
      pos += n;
      unread -= n;
      available = n;
    }
    CheckCancel(cancel);
    size_t room = static_cast<size_t>(std::min<uint64_t>(outputSize, declared + 1 - produced));
    size_t before = available;
    size_t got = room;
    StepResult result = decoder.Step(next, available, output.get(), got);
    if (result == StepResult::kBad)
      throw ZipError(what + ": its compressed data is damaged (" + decoder.Detail() + ")");
    produced += got;
    if (produced > declared)
      throw ZipError(what + ": it holds more data than its declared size of " +
                     std::to_string(declared) + " bytes");
    if (got > 0) sink(output.get(), got);
    if (result == StepResult::kEnd) break;
    if (got == 0 && available == before) throw ZipError(what + ": its compressed data ends early");
  }
  if (produced != declared)
    throw ZipError(what + ": it holds " + std::to_string(produced) +
                   " bytes instead of its declared " + std::to_string(declared));
}

}  // namespace

bool Decodes(uint16_t method) {
#ifdef OST_HAVE_BZIP2
  if (method == zip_records::kMethodBzip2) return true;
#endif
  return method == zip_records::kMethodStored || method == zip_records::kMethodDeflate;
}

void DecodeEntryData(const zip_reader::ArchiveReader& in, const EntryData& data, const Sink& sink,
                     const CancelCheck& cancel, const std::string& what) {
  if (data.start > in.Size() || data.compressedSize > in.Size() - data.start)
    throw ZipError(what + ": its data runs past the end of the archive");
  // Some writers mark an empty entry as compressed without giving it any data at all.
  if (data.compressedSize == 0 && data.uncompressedSize == 0) return;
  switch (data.method) {
    case zip_records::kMethodStored:
      CopyStored(in, data, sink, cancel, what);
      return;
    case zip_records::kMethodDeflate: {
      InflateDecoder decoder;
      PumpDecoder(decoder, in, data, sink, cancel, what);
      return;
    }
#ifdef OST_HAVE_BZIP2
    case zip_records::kMethodBzip2: {
      Bzip2Decoder decoder;
      PumpDecoder(decoder, in, data, sink, cancel, what);
      return;
    }
#endif
    default:
      throw ZipError(what + ": unsupported method " + std::to_string(data.method));
  }
}

std::string DeflateWhole(const unsigned char* data, size_t len, int level) {
#ifdef OST_HAVE_LIBDEFLATE
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level < 0 ? 6 : level), &libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  std::string out(libdeflate_deflate_compress_bound(compressor.get(), len), '\0');
  size_t n = libdeflate_deflate_compress(compressor.get(), data, len, out.data(), out.size());
  // The buffer has the room the compressor itself asked for, so it never runs out.
  if (n == 0) throw ZipError("deflate output exceeded its bound");
  out.resize(n);
  return out;
#else
  std::string out;
  DeflateStream(level).Feed(data, len, true, [&out](const unsigned char* p, size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
  });
  return out;
#endif
}

uint64_t DeflateWholeBound(uint64_t len) {
#ifdef OST_HAVE_LIBDEFLATE
  // Without a compressor the library gives the bound that holds for every level.
  return libdeflate_deflate_compress_bound(nullptr, static_cast<size_t>(len));
#else
  return DeflateStream::Bound(len);
#endif
}

uint64_t DeflateStream::Bound(uint64_t len) {
  // zlib's deflateBound for a raw stream with a 32 KiB window and memory level 8, fed with
  // Z_NO_FLUSH and ended with Z_FINISH as Feed does, worked out in 64 bits: zlib's own uLong is
  // 32 bits wide on Windows.
  return len + (len >> 12) + (len >> 14) + (len >> 25) + 7;
}

DeflateStream::DeflateStream(int level) : out_(kPieceSize, '\0') {
  if (deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

DeflateStream::~DeflateStream() { deflateEnd(&zs_); }

void DeflateStream::Feed(const unsigned char* data, size_t len, bool finish, const Sink& sink) {
  zs_.next_in = const_cast<Bytef*>(data);
  zs_.avail_in = static_cast<uInt>(len);
  const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
    zs_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) throw ZipError("deflate failed");
    size_t got = out_.size() - zs_.avail_out;
    if (got > 0) sink(reinterpret_cast<const unsigned char*>(out_.data()), got);
    if (finish ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) return;
  }
}

}  // namespace zip_codecs
