// How fast FileCrc32 checksums a client folder, against the same files read the same way and
// checksummed by libdeflate, and by the plain table loop; then the same functions on a buffer in
// memory, where reading costs nothing. Every figure is the best of three rounds of this run.
//
//   crc32_bench [folder]
//
// Without a folder the corpus is made in a temporary folder and removed afterwards; a folder
// given is filled (files already of the right size are kept) and left in place.
#include <fcntl.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/crc32.h"
#include "common/crc32_kernels.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

struct CorpusFile {
  std::string path;
  uint64_t size;
};

// xorshift64*: the same corpus on every machine and every run.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

 private:
  uint64_t state_;
};

// Settings texts, packed pictures and sounds, big archives and programs, in roughly the mix a
// game client has.
struct Kind {
  const char* folder;
  const char* extension;
  int count;
  uint64_t minSize;
  uint64_t maxSize;
  bool text;
};

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr Kind kKinds[] = {
    {"system", "ini", 60, 2 * kKiB, 24 * kKiB, true},
    {"data/texture", "dds", 150, 16 * kKiB, 1 * kMiB, false},
    {"data/model", "mdl", 50, 100 * kKiB, 3 * kMiB, false},
    {"sound", "ogg", 30, 500 * kKiB, 6 * kMiB, false},
    {"data", "pak", 5, 8 * kMiB, 40 * kMiB, false},
    {"bin", "dll", 6, 1 * kMiB, 12 * kMiB, false},
};

void FillContent(std::string& out, uint64_t size, bool text, Random& random) {
  out.clear();
  out.reserve(size);
  static const char* const kWords[] = {"Width",  "Height", "Gamma",  "Party",  "Sound", "Music",
                                       "Shadow", "Detail", "Server", "Window", "Bright"};
  while (out.size() < size) {
    if (text) {
      out += kWords[random.Next() % std::size(kWords)];
      out += '=';
      out += std::to_string(random.Next() % 100000);
      out += "\r\n";
    } else if (random.Next() % 8 == 0) {
      out.append(random.Between(16, 4096), '\0');  // padding, as packed formats have
    } else {
      for (int i = 0; i < 512; ++i) {
        uint64_t word = random.Next();
        out.append(reinterpret_cast<const char*>(&word), sizeof word);
      }
    }
  }
  out.resize(size);
}

std::vector<CorpusFile> MakeCorpus(const fs::path& root) {
  Random random(20241216);
  std::vector<CorpusFile> files;
  std::string content;
  for (const Kind& kind : kKinds) {
    for (int i = 0; i < kind.count; ++i) {
      const uint64_t size = random.Between(kind.minSize, kind.maxSize);
      const fs::path path =
          root / kind.folder / ("file" + std::to_string(i) + "." + kind.extension);
      // Drawn even when the file is kept, so the rest of the corpus stays the same.
      FillContent(content, size, kind.text, random);
      std::error_code ec;
      if (fs::file_size(path, ec) != size || ec) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
      }
      files.push_back({path.string(), size});
    }
  }
  return files;
}

// The same reading as FileCrc32: one descriptor, sequential advice, the same aligned block.
struct alignas(64) Block {
  unsigned char bytes[kFileCrc32Block];
};

uint32_t ReadAndChecksum(const std::string& path,
                         const std::function<uint32_t(uint32_t, const void*, size_t)>& update,
                         uint32_t start) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto block = std::make_unique_for_overwrite<Block>();
  uint32_t value = start;
  for (;;) {
    ssize_t got = ::read(fd, block->bytes, sizeof block->bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    if (got == 0) break;
    value = update(value, block->bytes, static_cast<size_t>(got));
  }
  ::close(fd);
  return value;
}

struct Method {
  const char* name;
  std::function<uint32_t(const std::string&)> fileCrc;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double MegabytesPerSecond(uint64_t bytes, double seconds) { return bytes / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [corpus folder]\n", argv[0]);
    return 2;
  }
  fs::path root;
  bool temporary = argc < 2;
  if (temporary) {
    std::string pattern = (fs::temp_directory_path() / "crc32-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    root = pattern;
  } else {
    root = argv[1];
  }

  int exitCode = 0;
  try {
    std::printf("making the corpus in %s ...\n", root.c_str());
    std::fflush(stdout);
    const std::vector<CorpusFile> files = MakeCorpus(root);
    uint64_t totalBytes = 0;
    uint64_t smallest = UINT64_MAX;
    uint64_t largest = 0;
    for (const CorpusFile& f : files) {
      totalBytes += f.size;
      smallest = std::min(smallest, f.size);
      largest = std::max(largest, f.size);
    }
    std::printf("corpus: %zu files, %.1f MB, %.1f KB to %.1f MB each\n", files.size(),
                totalBytes / 1e6, smallest / 1e3, largest / 1e6);
    std::printf("read block %zu bytes; UpdateCrc32 runs the %s kernel; best of %d rounds\n",
                kFileCrc32Block, Crc32Implementation(), kRounds);

    const Method fileMethods[] = {
        {"FileCrc32 (ours)", [](const std::string& p) { return FileCrc32(p); }},
        {"libdeflate_crc32",
         [](const std::string& p) {
           return ReadAndChecksum(
               p, [](uint32_t v, const void* b, size_t n) { return libdeflate_crc32(v, b, n); }, 0);
         }},
        {"table loop",
         [](const std::string& p) { return ~ReadAndChecksum(p, UpdateCrc32Table, 0xFFFFFFFFu); }},
    };
    constexpr size_t kFileMethods = std::size(fileMethods);

    // Warm the page cache so every method reads from memory alone.
    for (const CorpusFile& f : files) ReadAndChecksum(f.path, UpdateCrc32, 0);

    std::vector<std::vector<uint32_t>> sums(kFileMethods);
    double best[kFileMethods];
    std::fill(std::begin(best), std::end(best), 1e300);
    for (int round = 0; round < kRounds; ++round) {
      // Taking turns within each round spreads any change in the machine's load over all.
      for (size_t m = 0; m < kFileMethods; ++m) {
        std::vector<uint32_t> crcs;
        crcs.reserve(files.size());
        auto start = std::chrono::steady_clock::now();
        for (const CorpusFile& f : files) crcs.push_back(fileMethods[m].fileCrc(f.path));
        best[m] = std::min(best[m], Seconds(std::chrono::steady_clock::now() - start));
        sums[m] = std::move(crcs);
      }
    }
    for (size_t m = 1; m < kFileMethods; ++m) {
      if (sums[m] != sums[0]) {
        std::printf("MISMATCH: %s disagrees with %s\n", fileMethods[m].name, fileMethods[0].name);
        exitCode = 1;
      }
    }

    std::printf("\nfiles, page cache warm:\n");
    double rate[kFileMethods];
    for (size_t m = 0; m < kFileMethods; ++m) {
      rate[m] = MegabytesPerSecond(totalBytes, best[m]);
      std::printf("  %-28s %9.1f MB/s\n", fileMethods[m].name, rate[m]);
    }
    std::printf("  ratio ours/libdeflate        %9.2fx  (goal >= 0.90x: %s)\n", rate[0] / rate[1],
                rate[0] / rate[1] >= 0.9 ? "met" : "NOT met");
    std::printf("  ratio ours/table loop        %9.2fx\n", rate[0] / rate[2]);

    // The checksum alone, over one read block in memory again and again.
    struct MemoryMethod {
      std::string name;
      std::function<uint32_t(uint32_t, const void*, size_t)> update;
      uint64_t bytes;
    };
    constexpr uint64_t kFastBytes = 2048 * kMiB;
    constexpr uint64_t kSlowBytes = 128 * kMiB;  // the table loop would take minutes otherwise
    std::vector<MemoryMethod> memoryMethods{
        {"UpdateCrc32 (ours)", UpdateCrc32, kFastBytes},
        {"libdeflate_crc32",
         [](uint32_t v, const void* b, size_t n) { return libdeflate_crc32(v, b, n); }, kFastBytes},
        {"zlib crc32",
         [](uint32_t v, const void* b, size_t n) {
           return static_cast<uint32_t>(
               crc32(v, static_cast<const Bytef*>(b), static_cast<uInt>(n)));
         },
         kSlowBytes * 4},
    };
    for (const Crc32Kernel& k : Crc32Kernels()) {
      if (!k.supported()) continue;
      const bool table = k.update == UpdateCrc32Table;
      memoryMethods.push_back(
          {std::string(k.name) + " kernel", k.update, table ? kSlowBytes : kFastBytes});
    }
    auto block = std::make_unique_for_overwrite<Block>();
    Random random(7);
    for (unsigned char& b : block->bytes) b = static_cast<unsigned char>(random.Next());
    std::vector<double> memoryBest(memoryMethods.size(), 1e300);
    uint32_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (size_t m = 0; m < memoryMethods.size(); ++m) {
        const uint64_t passes = memoryMethods[m].bytes / kFileCrc32Block;
        auto start = std::chrono::steady_clock::now();
        uint32_t value = 0;
        for (uint64_t i = 0; i < passes; ++i)
          value = memoryMethods[m].update(value, block->bytes, kFileCrc32Block);
        memoryBest[m] = std::min(memoryBest[m], Seconds(std::chrono::steady_clock::now() - start));
        sink ^= value;
      }
    }
    std::printf("\nmemory, one %zu-byte block over and over (no reading):\n", kFileCrc32Block);
    std::vector<double> memoryRate(memoryMethods.size());
    for (size_t m = 0; m < memoryMethods.size(); ++m) {
      memoryRate[m] = MegabytesPerSecond(memoryMethods[m].bytes, memoryBest[m]);
      std::printf("  %-28s %9.1f MB/s\n", memoryMethods[m].name.c_str(), memoryRate[m]);
    }
    std::printf("  ratio ours/libdeflate        %9.2fx\n", memoryRate[0] / memoryRate[1]);
    std::printf("  (checksum of the last passes, to keep them from being optimised away: %u)\n",
                sink);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crc32_bench: %s\n", e.what());
    exitCode = 1;
  }

  if (temporary) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return exitCode;
}
