// The build run against two peers over the same corpus, in one go:
//   ours   dravimont-cli (all cores unless --jobs says otherwise)
//   zlib9  a single-threaded build with zlib at level 9: every file deflated into an entry
//          archive of the same layout, the CRC-32 taken in the same pass
//   zip    Info-ZIP's "zip -9 -j", run once per file
// and prints the times, the time ratios and the ratio of the archives' total sizes. Ours and
// zlib9 run R rounds in turn (default 3) and each is judged by its best round. With
// --sign-key FILE (a minisign secret key without a password) every round also makes a signed
// build, and the signed/unsigned time ratio is printed. With --memory it also measures the peak
// memory of dravimont-cli over a folder holding one 3 GiB file (and of zip over the same file).
//
// The corpus comes from bench/gen_corpus.py.
//
//   build_bench CORPUS [--cli PATH] [--jobs N] [--work DIR] [--rounds R] [--sign-key FILE]
//               [--memory] [--memory-only]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SourceFile {
  fs::path path;
  std::string relative;  // "/" between folders
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User plus system time used so far by this process (who == RUSAGE_SELF) or by its waited-for
// children (RUSAGE_CHILDREN). The machine may be shared, so CPU time is printed beside the
// wall time to tell a slow contender from a crowded machine.
double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Runs argv in folder, stdout and stderr to the given files; returns the exit status.
int Run(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& out,
        const fs::path& err) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<SourceFile> ListCorpus(const fs::path& corpus) {
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(corpus); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file())
      files.push_back({it->path(), fs::relative(it->path(), corpus).generic_string()});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return files;
}

uint64_t TotalZipBytes(const fs::path& folder) {
  uint64_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".zip") total += e.file_size();
  return total;
}

// Reads every source once so that every contender starts from the page cache.
void Warm(const std::vector<SourceFile>& files) {
  std::vector<char> buf(1 << 20);
  for (const SourceFile& f : files) {
    std::ifstream in(f.path, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) throw std::runtime_error("write failed");
    p += n;
    size -= static_cast<size_t>(n);
  }
}

std::string LocalHeader(uint16_t method, uint32_t crc, uint32_t csize, uint32_t usize,
                        const std::string& name, uint16_t dosTime, uint16_t dosDate) {
  std::string h;
  Put32(h, 0x04034B50);
  Put16(h, 20);
  Put16(h, 0);
  Put16(h, method);
  Put16(h, dosTime);
  Put16(h, dosDate);
  Put32(h, crc);
  Put32(h, csize);
  Put32(h, usize);
  Put16(h, static_cast<uint16_t>(name.size()));
  Put16(h, 0);
  return h + name;
}

// The peer: one file into one entry archive with zlib level 9, streamed, CRC in the same pass.
void Zlib9Archive(const fs::path& source, const fs::path& archive) {
  int in = ::open(source.c_str(), O_RDONLY);
  int out = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot open " + source.string());
  struct stat st {};
  ::fstat(in, &st);
  struct tm lt {};
  localtime_r(&st.st_mtime, &lt);
  auto dosTime = static_cast<uint16_t>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
  auto dosDate =
      static_cast<uint16_t>(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  std::string name = source.filename().string();
  uint16_t method = st.st_size > 0 ? 8 : 0;
  std::string header = LocalHeader(method, 0, 0, 0, name, dosTime, dosDate);
  WriteAll(out, header.data(), header.size());

  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  uint64_t csize = 0;
  uint64_t usize = 0;
  if (method == 8) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> inBuf(1 << 20), outBuf(1 << 20);
    bool end = false;
    while (!end) {
      ssize_t n = ::read(in, inBuf.data(), inBuf.size());
      if (n < 0) throw std::runtime_error("read failed");
      end = n == 0;
      crc = static_cast<uint32_t>(crc32(crc, inBuf.data(), static_cast<uInt>(n)));
      usize += static_cast<uint64_t>(n);
      z.next_in = inBuf.data();
      z.avail_in = static_cast<uInt>(n);
      do {
        z.next_out = outBuf.data();
        z.avail_out = static_cast<uInt>(outBuf.size());
        deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
        size_t have = outBuf.size() - z.avail_out;
        WriteAll(out, outBuf.data(), have);
        csize += have;
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  header = LocalHeader(method, crc, static_cast<uint32_t>(csize), static_cast<uint32_t>(usize),
                       name, dosTime, dosDate);
  ::pwrite(out, header.data(), header.size(), 0);
  std::string central;
  Put32(central, 0x02014B50);
  Put16(central, 20);
  central += header.substr(4, 26);  // version needed .. extra length, as in the local header
  Put16(central, 0);                // comment length
  Put16(central, 0);                // disk number start
  Put16(central, 0);                // internal attributes
  Put32(central, 0x20);             // external attributes: the archive bit
  Put32(central, 0);                // local header offset
  central += name;
  std::string end;
  Put32(end, 0x06054B50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, 1);
  Put16(end, 1);
  Put32(end, static_cast<uint32_t>(central.size()));
  Put32(end, static_cast<uint32_t>(header.size() + csize));
  Put16(end, 0);
  WriteAll(out, central.data(), central.size());
  WriteAll(out, end.data(), end.size());
  ::close(in);
  ::close(out);
}

struct Contender {
  const char* label;
  double seconds = 0;
  double cpu = 0;
  uint64_t bytes = 0;
};

long PeakKiB(const fs::path& timeOutput) {
  std::string text = Slurp(timeOutput);
  const char* key = "Maximum resident set size (kbytes):";
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(key));
}

void MakeBigFile(const fs::path& path, uint64_t size) {
  // Mostly noise (as packed textures and audio are), with every eighth block made of text
  // lines, so the compressor meets both kinds. Memory use does not depend on the mix.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  std::vector<uint64_t> block((8u << 20) / 8);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  uint64_t record = 0;
  for (uint64_t done = 0, n = 0; done < size; ++n) {
    if (n % 8 == 7) {
      std::string text;
      while (text.size() < block.size() * 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        text += "record " + std::to_string(record++) + " value " + std::to_string(x % 10000) +
                " zone " + std::to_string((x >> 20) % 64) + "\n";
      }
      std::memcpy(block.data(), text.data(), block.size() * 8);
    } else {
      for (uint64_t& v : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
      }
    }
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(block.size() * 8, size - done));
    WriteAll(fd, block.data(), chunk);
    done += chunk;
  }
  ::close(fd);
}

int MemoryBench(const std::string& cli, unsigned jobs, const fs::path& work) {
  fs::path clean = work / "mem-clean";
  fs::path ours = work / "mem-ours";
  fs::path zipDir = work / "mem-zip";
  fs::create_directories(clean);
  fs::create_directories(ours);
  fs::create_directories(zipDir);
  std::ofstream(clean / "Ostrivane.exe") << "stand-in updater";
  const uint64_t size = uint64_t{3} << 30;
  std::printf("memory: writing a %llu-byte file...\n", static_cast<unsigned long long>(size));
  std::fflush(stdout);
  MakeBigFile(clean / "big.bin", size);

  std::vector<std::string> ourArgs = {"/usr/bin/time", "-v", cli, clean.string()};
  if (jobs != 0) {
    ourArgs.push_back("--jobs");
    ourArgs.push_back(std::to_string(jobs));
  }
  auto t0 = std::chrono::steady_clock::now();
  int rc = Run(ourArgs, ours, work / "mem-ours.out", work / "mem-ours.time");
  double oursSeconds = Seconds(std::chrono::steady_clock::now() - t0);
  long oursKiB = PeakKiB(work / "mem-ours.time");
  std::string said = Slurp(work / "mem-ours.out");
  if (!said.empty() && said.back() == '\n') said.pop_back();
  t0 = std::chrono::steady_clock::now();
  int zrc = Run({"/usr/bin/time", "-v", "zip", "-q", "-9", "-j", "-X",
                 (zipDir / "big.bin.zip").string(), (clean / "big.bin").string()},
                zipDir, work / "mem-zip.out", work / "mem-zip.time");
  double zipSeconds = Seconds(std::chrono::steady_clock::now() - t0);
  long zipKiB = PeakKiB(work / "mem-zip.time");
  std::printf("memory: dravimont-cli exit %d, \"%s\", %.1f s, peak RSS %ld KiB (%.3f GiB)\n", rc,
              said.c_str(), oursSeconds, oursKiB, oursKiB / (1024.0 * 1024.0));
  std::printf("memory: zip -9 -j exit %d, %.1f s, peak RSS %ld KiB\n", zrc, zipSeconds, zipKiB);
  std::printf("memory: peak RSS ratio ours/zip = %.2f; ours %s the 1.5 GiB goal\n",
              zipKiB > 0 ? static_cast<double>(oursKiB) / zipKiB : 0.0,
              oursKiB >= 0 && oursKiB <= 1536L * 1024 ? "meets" : "misses");
  fs::remove_all(clean);
  fs::remove_all(ours);
  fs::remove_all(zipDir);
  return rc == 0 && zrc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: build_bench CORPUS [--cli PATH] [--jobs N] [--work DIR] [--rounds R] "
                 "[--sign-key FILE] [--memory] [--memory-only]\n");
    return 2;
  }
  fs::path corpus = fs::absolute(argv[1]);
  fs::path self = fs::read_symlink("/proc/self/exe");
  std::string cli = (self.parent_path().parent_path() / "builder" / "dravimont-cli").string();
  unsigned jobs = 0;
  fs::path work = fs::temp_directory_path() / ("build-bench-" + std::to_string(::getpid()));
  bool memory = false;
  bool memoryOnly = false;
  int rounds = 3;
  std::string signKey;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cli" && i + 1 < argc) {
      // The builds run in folders of their own, so a path from here must not stay relative.
      cli = argv[++i];
      if (cli.find('/') != std::string::npos) cli = fs::absolute(cli).string();
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--sign-key" && i + 1 < argc) {
      signKey = fs::absolute(argv[++i]).string();
    } else if (a == "--memory") {
      memory = true;
    } else if (a == "--memory-only") {
      memory = memoryOnly = true;
    } else {
      std::fprintf(stderr, "build_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  fs::create_directories(work);
  int status = 0;

  if (!memoryOnly) {
    std::vector<SourceFile> files = ListCorpus(corpus);
    uint64_t sourceBytes = 0;
    for (const SourceFile& f : files) sourceBytes += fs::file_size(f.path);
    std::printf("corpus: %zu files, %llu bytes; %u cores\n", files.size(),
                static_cast<unsigned long long>(sourceBytes), std::thread::hardware_concurrency());
    Warm(files);

    std::vector<std::string> args = {cli, corpus.string()};
    if (jobs != 0) {
      args.push_back("--jobs");
      args.push_back(std::to_string(jobs));
    }
    std::vector<std::string> signedArgs = args;
    signedArgs.insert(signedArgs.end(), {"--sign-key", signKey});
    fs::path oursDir = work / "ours", zlibDir = work / "zlib9", zipDir = work / "zip";
    fs::path signedDir = work / "signed";
    auto fresh = [](const fs::path& d) {
      fs::remove_all(d);
      fs::create_directories(d);
    };

    // Ours and zlib9 take turns for several rounds and each keeps its best round: on a shared
    // machine the fastest round is the one least disturbed by others.
    Contender ours{"dravimont-cli"}, zlib9{"zlib level 9, one thread"}, zip{"zip -9 -j per file"};
    Contender signedOurs{"dravimont-cli --sign-key"};
    ours.seconds = zlib9.seconds = signedOurs.seconds = 1e300;
    for (int round = 1; round <= rounds; ++round) {
      fresh(oursDir);
      double c0 = CpuSeconds(RUSAGE_CHILDREN);
      auto t0 = std::chrono::steady_clock::now();
      int rc = Run(args, oursDir, work / "ours.out", work / "ours.err");
      double wall = Seconds(std::chrono::steady_clock::now() - t0);
      double cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
      std::string said = Slurp(work / "ours.out");
      if (!said.empty() && said.back() == '\n') said.pop_back();
      if (rc != 0) {
        // Timing a build that did not happen would print figures of nothing.
        std::fprintf(stderr, "build_bench: dravimont-cli failed (exit %d): %s%s\n", rc,
                     said.c_str(), Slurp(work / "ours.err").c_str());
        return 1;
      }
      if (wall < ours.seconds) ours = {ours.label, wall, cpu, TotalZipBytes(oursDir / "Upload")};
      std::printf("round %d: dravimont-cli %.2f s wall %.2f s cpu, said \"%s\" (exit %d)\n", round,
                  wall, cpu, said.c_str(), rc);

      if (!signKey.empty()) {
        // The same build signed: every archive hashed, the list and the updater signed.
        fresh(signedDir);
        c0 = CpuSeconds(RUSAGE_CHILDREN);
        t0 = std::chrono::steady_clock::now();
        rc = Run(signedArgs, signedDir, work / "signed.out", work / "signed.err");
        wall = Seconds(std::chrono::steady_clock::now() - t0);
        cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
        if (rc != 0 || !fs::exists(signedDir / "Upload" / "updates.lst.minisig")) {
          std::fprintf(stderr, "build_bench: the signed build failed (exit %d): %s%s\n", rc,
                       Slurp(work / "signed.out").c_str(), Slurp(work / "signed.err").c_str());
          return 1;
        }
        if (wall < signedOurs.seconds)
          signedOurs = {signedOurs.label, wall, cpu, TotalZipBytes(signedDir / "Upload")};
        std::printf("round %d: signed build  %.2f s wall %.2f s cpu (exit %d)\n", round, wall, cpu,
                    rc);
      }

      fresh(zlibDir);
      c0 = CpuSeconds(RUSAGE_SELF);
      t0 = std::chrono::steady_clock::now();
      for (const SourceFile& f : files) {
        fs::path archive = zlibDir / (f.relative + ".zip");
        fs::create_directories(archive.parent_path());
        Zlib9Archive(f.path, archive);
      }
      wall = Seconds(std::chrono::steady_clock::now() - t0);
      cpu = CpuSeconds(RUSAGE_SELF) - c0;
      if (wall < zlib9.seconds) zlib9 = {zlib9.label, wall, cpu, TotalZipBytes(zlibDir)};
      std::printf("round %d: zlib level 9   %.2f s wall %.2f s cpu\n", round, wall, cpu);
      std::fflush(stdout);
    }

    fresh(zipDir);
    double c0 = CpuSeconds(RUSAGE_CHILDREN);
    auto t0 = std::chrono::steady_clock::now();
    for (const SourceFile& f : files) {
      fs::path archive = zipDir / (f.relative + ".zip");
      fs::create_directories(archive.parent_path());
      if (Run({"zip", "-q", "-9", "-j", "-X", archive.string(), f.path.string()}, zipDir,
              "/dev/null", "/dev/null") != 0)
        status = 1;
    }
    zip.seconds = Seconds(std::chrono::steady_clock::now() - t0);
    zip.cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
    zip.bytes = TotalZipBytes(zipDir);

    std::printf("best of %d rounds (zip: one round):\n", rounds);
    for (const Contender& c : {ours, zlib9, zip})
      std::printf("%-26s %8.2f s wall %8.2f s cpu   archives %llu bytes\n", c.label, c.seconds,
                  c.cpu, static_cast<unsigned long long>(c.bytes));
    std::printf("time ratio ours/zlib9 = %.3f (goal <= 0.30)\n", ours.seconds / zlib9.seconds);
    std::printf("time ratio ours/zip   = %.3f\n", ours.seconds / zip.seconds);
    std::printf("cpu ratio  ours/zlib9 = %.3f, ours/zip = %.3f\n", ours.cpu / zlib9.cpu,
                ours.cpu / zip.cpu);
    std::printf("size ratio ours/zlib9 = %.5f (goal <= 1.001)\n",
                static_cast<double>(ours.bytes) / static_cast<double>(zlib9.bytes));
    std::printf("size ratio ours/zip   = %.5f\n",
                static_cast<double>(ours.bytes) / static_cast<double>(zip.bytes));
    if (!signKey.empty()) {
      std::printf("%-26s %8.2f s wall %8.2f s cpu\n", signedOurs.label, signedOurs.seconds,
                  signedOurs.cpu);
      std::printf("time ratio signed/unsigned = %.3f (goal <= 1.05), cpu ratio %.3f\n",
                  signedOurs.seconds / ours.seconds, signedOurs.cpu / ours.cpu);
    }
    for (const fs::path& d : {oursDir, zlibDir, zipDir, signedDir}) fs::remove_all(d);
  }

  if (memory) status |= MemoryBench(cli, jobs, work);
  fs::remove_all(work);
  return status;
}
