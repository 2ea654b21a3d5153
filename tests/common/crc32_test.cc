#include "common/crc32.h"

#include <gtest/gtest.h>
#include <stdio.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/crc32_kernels.h"
#include "tests/support/temp_dir.h"

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

uint32_t TableCrcOf(const std::string& bytes) {
  return ~UpdateCrc32Table(0xFFFFFFFFu, bytes.data(), bytes.size());
}

#ifndef _WIN32
// Runs a shell command and returns what it printed; the test fails when the command does.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << command << " failed (status " << status << "), printed:\n"
      << out;
  return out;
}
#endif

// ---- the table and the text form

TEST(Crc32Table, HasTheStandardEntries) {
  const struct {
    int index;
    uint32_t entry;
  } known[] = {{0, 0x00000000u},   {1, 0x77073096u},   {2, 0xEE0E612Cu},   {8, 0x0EDB8832u},
               {128, 0xEDB88320u}, {200, 0x95BF4A82u}, {254, 0x5A05DF1Bu}, {255, 0x2D02EF8Du}};
  for (const auto& k : known) EXPECT_EQ(Crc32Table()[k.index], k.entry) << "entry " << k.index;
}

TEST(Crc32Of, GivesTheKnownChecksums) {
  const struct {
    std::string text;
    uint32_t crc;
  } known[] = {{"", 0x00000000u},
               {"a", 0xE8B7BE43u},
               {"123456789", 0xCBF43926u},
               {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
               {std::string(1000, 'x'), 0x3B41C9E6u}};
  for (const auto& k : known) EXPECT_EQ(Crc32Of(k.text.data(), k.text.size()), k.crc) << k.text;
}

TEST(Crc32Text, IsUnsignedDecimalWithoutSignOrPadding) {
  const struct {
    uint32_t value;
    const char* text;
  } known[] = {{0, "0"},
               {7, "7"},
               {1000000000u, "1000000000"},
               {0x7FFFFFFFu, "2147483647"},
               {0x80000000u, "2147483648"},
               {0xCBF43926u, "3421780262"},
               {0xFFFFFFFFu, "4294967295"}};
  for (const auto& k : known) EXPECT_EQ(Crc32Text(k.value), k.text);
}

// ---- the raw register

TEST(UpdateCrc32, LeavesTheValueAloneForNoBufferOrNoBytes) {
  const char bytes[] = "abc";
  for (uint32_t value : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(UpdateCrc32(value, nullptr, 0), value);
    EXPECT_EQ(UpdateCrc32(value, nullptr, 4096), value);
    EXPECT_EQ(UpdateCrc32(value, bytes, 0), value);
    EXPECT_EQ(UpdateCrc32Table(value, nullptr, 4096), value);
  }
}

TEST(UpdateCrc32, NeitherPresetsNorComplements) {
  // Over "123456789" from zero the register is the checksum without preset and complement.
  EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0x2DFD2D88u);
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
}

// The dispatcher must take the fastest kernel the CPU offers; the kernel's own CPU check is not
// asked here, the flags the system reports are.
TEST(UpdateCrc32, UsesTheFastestKernelTheCpuOffers) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  std::set<std::string> flags;
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string flag; words >> flag;) flags.insert(flag);
    break;
  }
  auto has = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (!flags.count(n)) return false;
    return true;
  };
  std::string expected = "table";
#if defined(__x86_64__)
  if (has({"sse4_1", "pclmulqdq", "avx512f", "avx512vl", "vpclmulqdq"}))
    expected = "vpclmulqdq";
  else if (has({"sse4_1", "pclmulqdq"}))
    expected = "pclmulqdq";
#endif
  EXPECT_EQ(Crc32Implementation(), expected);
}

// ---- every kernel against the table

struct KernelCase {
  std::string name;
  Crc32Kernel kernel;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// The dispatched UpdateCrc32 and every kernel but the table itself.
std::vector<KernelCase> KernelsToCheck() {
  std::vector<KernelCase> cases{{"UpdateCrc32", {"UpdateCrc32", UpdateCrc32, [] { return true; }}}};
  for (const Crc32Kernel& k : Crc32Kernels())
    if (k.update != UpdateCrc32Table) cases.push_back({k.name, k});
  return cases;
}

// A buffer that ends exactly where the bytes under test end, so a kernel reading past the end
// is caught by the address sanitizer, and whose start lies at a chosen distance from a 64-byte
// boundary.
class ExactBuffer {
 public:
  ExactBuffer(size_t offset, const std::string& bytes)
      : size_(offset + bytes.size()),
        base_(static_cast<unsigned char*>(::operator new (size_, std::align_val_t{64}))) {
    std::memset(base_, 0xA5, offset);  // stray reads before the start change the result
    std::memcpy(base_ + offset, bytes.data(), bytes.size());
    data_ = base_ + offset;
  }
  ~ExactBuffer() { ::operator delete (base_, std::align_val_t{64}); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  const unsigned char* data() const { return data_; }

 private:
  size_t size_;
  unsigned char* base_;
  unsigned char* data_;
};

class Crc32KernelTest : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    if (!GetParam().kernel.supported())
      GTEST_SKIP() << GetParam().name << " cannot run on this CPU";
  }
  uint32_t Update(uint32_t value, const void* buffer, size_t len) const {
    return GetParam().kernel.update(value, buffer, len);
  }
};

TEST_P(Crc32KernelTest, MatchesTheTableAtEveryLengthAndAlignment) {
  const std::string source = RandomBytes(600, 1);
  std::mt19937 gen(2);
  int mismatches = 0;
  for (size_t offset = 0; offset < 64; ++offset) {
    for (size_t len = 0; len <= 600; ++len) {
      const std::string bytes = source.substr(0, len);
      ExactBuffer buffer(offset, bytes);
      const uint32_t start = gen();
      const uint32_t expected = UpdateCrc32Table(start, bytes.data(), len);
      const uint32_t got = Update(start, buffer.data(), len);
      if (got != expected && mismatches++ < 5)
        ADD_FAILURE() << "length " << len << ", offset " << offset << ", start " << start
                      << ": got " << got << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_P(Crc32KernelTest, MatchesTheTableOnLargeBuffers) {
  for (size_t len : {size_t{4096}, size_t{65536 + 7}, kFileCrc32Block, kFileCrc32Block + 255,
                     3 * kFileCrc32Block + 13}) {
    const std::string bytes = RandomBytes(len, static_cast<uint32_t>(len));
    for (size_t offset : {0, 1, 37}) {
      ExactBuffer buffer(offset, bytes);
      EXPECT_EQ(Update(0xFFFFFFFFu, buffer.data(), len),
                UpdateCrc32Table(0xFFFFFFFFu, bytes.data(), len))
          << "length " << len << ", offset " << offset;
    }
  }
}

TEST_P(Crc32KernelTest, ChainsOverTwoPartsAsOverTheWhole) {
  const std::string bytes = RandomBytes(5000, 3);
  const uint32_t whole = Update(0xFFFFFFFFu, bytes.data(), bytes.size());
  EXPECT_EQ(whole, UpdateCrc32Table(0xFFFFFFFFu, bytes.data(), bytes.size()));
  for (size_t split : {0, 1, 15, 16, 17, 63, 64, 255, 256, 257, 511, 1000, 2500, 4999, 5000}) {
    const uint32_t first = Update(0xFFFFFFFFu, bytes.data(), split);
    EXPECT_EQ(Update(first, bytes.data() + split, bytes.size() - split), whole)
        << "split at " << split;
  }
}

TEST_P(Crc32KernelTest, PassesANullBufferThrough) {
  for (size_t len : {0, 1, 64, 256, 4096})
    EXPECT_EQ(Update(0x9ABCDEF0u, nullptr, len), 0x9ABCDEF0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Crc32KernelTest, ::testing::ValuesIn(KernelsToCheck()),
                         [](const auto& info) { return info.param.name; });

// ---- files

TEST(FileCrc32, IsTheChecksumOfTheWholeFileAroundBlockBoundaries) {
  TempDir dir;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, kFileCrc32Block - 1,
        kFileCrc32Block, kFileCrc32Block + 1, 2 * kFileCrc32Block + 100}) {
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size) + 7);
    const auto path = dir.Write("f" + std::to_string(size), bytes);
    EXPECT_EQ(FileCrc32(path.string()), TableCrcOf(bytes)) << size << " bytes";
  }
}

TEST(FileCrc32, OfAnEmptyFileIsZero) {
  TempDir dir;
  EXPECT_EQ(Crc32Text(FileCrc32(dir.Write("empty", "").string())), "0");
}

TEST(FileCrc32, WithTheTopBitSetIsTenDigitsWithoutSign) {
  TempDir dir;
  EXPECT_EQ(Crc32Text(FileCrc32(dir.Write("digits", "123456789").string())), "3421780262");
}

TEST(FileCrc32, ThrowsForAMissingFileOrAFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  const struct {
    std::string name;
    std::errc error;
  } cases[] = {{"missing.bin", std::errc::no_such_file_or_directory},
               {"folder", std::errc::is_a_directory},
               {"no/such/folder/file", std::errc::no_such_file_or_directory}};
  for (const auto& c : cases) {
    try {
      FileCrc32((dir.path() / c.name).string());
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(c.error)) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

// The cancel check is asked before every read, so a stop is seen within one block of a file of
// any size; a check that never says yes changes nothing.
TEST(FileCrc32, AsksTheCancelCheckBeforeEveryBlock) {
  TempDir dir;
  const std::string bytes = RandomBytes(3 * kFileCrc32Block + 100, 5);
  const std::string path = dir.Write("large.bin", bytes).string();
  const std::string empty = dir.Write("empty.bin", "").string();
  const struct {
    const char* label;
    const std::string& path;
    int yesAt;  // the question answered yes (0: never)
    int asked;  // how often it was asked in all
  } cases[] = {
      {"never, four blocks and the end", path, 0, 5},
      {"never, empty file", empty, 0, 1},
      {"at once", path, 1, 1},
      {"after two blocks", path, 3, 3},
      {"before the end of the file is seen", path, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int asked = 0;
    auto cancel = [&] { return ++asked == c.yesAt; };
    if (c.yesAt == 0)
      EXPECT_EQ(FileCrc32(c.path, cancel), FileCrc32(c.path));
    else
      EXPECT_THROW(FileCrc32(c.path, cancel), Crc32Cancelled);
    EXPECT_EQ(asked, c.asked);
  }
}

// ---- other tools' checksums of the same file

#ifndef _WIN32  // the peers are Linux programs

class FileCrc32Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Crosses a read block, and ends off any folding width.
    path_ = dir_.Write("client.dat", RandomBytes(kFileCrc32Block + kFileCrc32Block / 2 + 77, 9));
  }
  TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(FileCrc32Peers, AgreeWithPythonZlib) {
  const std::string out = Capture(
      "python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' '" +
      path_.string() + "'");
  EXPECT_EQ(Crc32Text(FileCrc32(path_.string())) + "\n", out);
}

TEST_F(FileCrc32Peers, AgreeWithInfoZip) {
  const std::string zip = (dir_.path() / "client.zip").string();
  Capture("cd '" + dir_.str() + "' && zip -q -9 '" + zip + "' client.dat");
  // A line of unzip -v: length, method, size, ratio, date, time, CRC-32, name.
  std::istringstream lines(Capture("unzip -v '" + zip + "'"));
  std::string reported;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() == 8 && words[7] == "client.dat") reported = words[6];
  }
  char ours[9];
  std::snprintf(ours, sizeof ours, "%08x", FileCrc32(path_.string()));
  EXPECT_EQ(reported, ours);
}

#endif

}  // namespace
