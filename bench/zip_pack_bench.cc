// Packing and unpacking one entry archive, against zlib at level 9 on the same bytes in the same
// run: the whole-file path (libdeflate) should beat it, the streamed path (zlib itself) should
// match it, and extraction (streamed to disk, CRC as it goes) should stay near in-memory inflate.
// Game clients are mostly binaries and packed assets, so the main data set is the machine's own
// shared libraries; a highly repetitive text-and-noise set shows the other end.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/zip_archive.h"

namespace {

std::string SyntheticContent(size_t size) {
  static const char* const kWords[] = {"alder", "birch", "cedar", "dune",  "ember", "fjord",
                                       "grove", "heath", "inlet", "jetty", "knoll", "lagoon"};
  std::string out;
  out.reserve(size + 8192);
  uint32_t x = 2024;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  while (out.size() < size) {
    if ((next() & 3) == 0) {
      for (int i = 0; i < 4096; ++i) out += static_cast<char>(next() & 0xFF);
    } else {
      for (int line = 0; line < 64; ++line) {
        out += std::to_string(next() % 100000);
        for (int w = 0; w < 8; ++w) (out += ' ') += kWords[next() % 12];
        out += '\n';
      }
    }
  }
  out.resize(size);
  return out;
}

// The first regular files of the library folder in name order, up to size bytes (topped up
// with synthetic bytes on a machine that has fewer).
std::string LibraryContent(size_t size) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string out;
  for (const auto& f : files) {
    if (out.size() >= size) break;
    std::ifstream in(f, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (out.size() < size) out += SyntheticContent(size - out.size());
  out.resize(size);
  return out;
}

double BestSeconds(int runs, const std::function<void()>& job) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    job();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

size_t ZlibRawDeflate9(const std::string& in, std::string& out) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  out.resize(deflateBound(&zs, in.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  size_t n = zs.total_out;
  deflateEnd(&zs);
  return n;
}

void ZlibRawInflate(const std::string& in, size_t size, std::string& out) {
  z_stream zs{};
  inflateInit2(&zs, -15);
  out.resize(size);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
}

void Measure(const std::string& folder, const char* label, const std::string& content, int runs) {
  const std::string source = folder + "/source.bin";
  const std::string archive = folder + "/source.zip";
  std::ofstream(source, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));

  TZipArchive zip;
  zip.StoreRelativePath = false;
  uint32_t ourSize = 0;
  double ours = BestSeconds(runs, [&] {
    TZipArchive::CreateArchive(archive);
    zip.OpenArchive(archive);
    ourSize = zip.AddSourceFile(source)->central.header.compressedSize;
    zip.CloseArchive();
  });
  std::string peerOut;
  size_t peerSize = 0;
  double peer = BestSeconds(runs, [&] { peerSize = ZlibRawDeflate9(content, peerOut); });
  std::printf("%-8s %-30s ours %.3f s, zlib-9 %.3f s: %.2fx the speed of zlib-9, size %.4f of it\n",
              "pack", label, ours, peer, peer / ours, static_cast<double>(ourSize) / peerSize);

  peerOut.resize(peerSize);
  std::string inflated;
  zip.OpenArchive(archive);
  double extract = BestSeconds(runs, [&] { zip.ExtractEntryToFile(0, folder + "/back.bin"); });
  zip.CloseArchive();
  double inflate = BestSeconds(runs, [&] { ZlibRawInflate(peerOut, content.size(), inflated); });
  std::printf("%-8s %-30s ours %.3f s, in-memory inflate %.3f s: %.2fx its speed\n", "extract",
              label, extract, inflate, inflate / extract);
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "zip-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  Measure(folder, "24 MiB libraries (in memory)", LibraryContent(24u << 20), 2);
  Measure(folder, "40 MiB libraries (streamed)", LibraryContent(40u << 20), 1);
  Measure(folder, "24 MiB text+noise (in memory)", SyntheticContent(24u << 20), 1);
  std::filesystem::remove_all(folder);
  return 0;
}
