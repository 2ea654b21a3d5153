// Creating archives: the exact bytes of a one-entry archive, the peers' view of what we write,
// streaming of large sources, and adds that fail or are cancelled leaving the archive intact.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/crc32.h"
#include "common/zip_archive.h"
#include "common/zip_codecs.h"
#include "tests/common/zip_test_util.h"
#include "tests/support/temp_dir.h"

using namespace zip_test;
namespace fs = std::filesystem;

namespace {

// The settings both programs use.
void BuilderSettings(TZipArchive& zip) {
  zip.SaveMethod = TZipSaveMethod::FastSave;
  zip.StoreRelativePath = false;
  zip.StoreFolders = false;
  zip.SetCompressionType(TZipCompressionType::ctMaximum);
  zip.UseTempFiles = false;
  zip.OverwriteAction = TOverwriteAction::oaOverwriteAll;
  zip.ApplyAtributes = false;
}

const char* const kPythonTest = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.exit(0 if z.testzip() is None else 1)
)";

// A file's modification time in seconds since 1970, as the file system reports it.
time_t ModifiedTime(const fs::path& path) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
}

void SetModifiedTime(const fs::path& path, time_t t) {
  fs::last_write_time(path,
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

// Sets the time zone local times are read in; nullptr puts the system's own back.
void SetTimeZone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone != nullptr ? zone : "");
  _tzset();
#else
  if (zone != nullptr)
    setenv("TZ", zone, 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

class ZipWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { BuilderSettings(zip_); }

  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  // CreateArchive, OpenArchive, AddSourceFile, CloseArchive: what the builder does per file.
  std::string Pack(const fs::path& source, const fs::path& archive) {
    TZipArchive::CreateArchive(archive.string());
    zip_.OpenArchive(archive.string());
    const TZipArchiveEntry* entry = zip_.AddSourceFile(source.string());
    if (entry == nullptr) throw std::runtime_error("no entry for " + source.string());
    entry_ = *entry;
    zip_.CloseArchive();
    return Slurp(archive);
  }

  bool PeersAccept(const fs::path& archive) {
    return RunShell("unzip -tqq " + Quote(archive.string()) + " >/dev/null") == 0 &&
           RunPython(dir_.path(), kPythonTest, Quote(archive.string())) == 0;
  }

  std::string PeerContent(const fs::path& archive, const std::string& name) {
    fs::path out = Path("peer-out");
    if (RunShell("unzip -p " + Quote(archive.string()) + " " + Quote(name) + " > " +
                 Quote(out.string())) != 0)
      throw std::runtime_error("unzip -p failed");
    return Slurp(out);
  }

  TempDir dir_;
  TZipArchive zip_;
  TZipArchiveEntry entry_;
};

TEST_F(ZipWriteTest, CreateArchiveWritesTheEmptyEndRecordOnly) {
  std::string expected("PK\x05\x06", 4);
  expected += std::string(18, '\0');
  Spit(Path("a.zip"), std::string(500, 'z'));
  TZipArchive::CreateArchive(Path("a.zip").string());
  EXPECT_EQ(Slurp(Path("a.zip")), expected);
  EXPECT_THROW(TZipArchive::CreateArchive(Path("no/folder/a.zip").string()), std::system_error);
}

// ---------------------------------------------------------------------------------------------
// The layout of a one-entry archive, field by field.

struct LayoutCase {
  const char* label;
  const char* relative;  // source path under the temporary folder
  const char* storedName;
  size_t size;
  bool readOnly;
};

class LayoutTest : public ZipWriteTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, MatchesTheFormatByteForByte) {
  const LayoutCase& c = GetParam();
  const std::string content = MixedContent(c.size, 77);
  fs::path source = dir_.Write(c.relative, content);
  if (c.readOnly) fs::permissions(source, fs::perms(0444));
  const time_t modified = ModifiedTime(source);
  const std::tm* local = std::localtime(&modified);
  ASSERT_NE(local, nullptr);
  const std::tm lt = *local;
  const uint32_t dosTime = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2);
  const uint32_t dosDate = ((lt.tm_year + 1900 - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday;

  fs::path archive = Path("out.zip");
  const std::string a = Pack(source, archive);
  const std::string name = c.storedName;
  const size_t n = name.size();
  const uint32_t u = static_cast<uint32_t>(c.size);
  const uint32_t crc = FileCrc32(source.string());
  const uint16_t method = u > 0 ? 8 : 0;
  const uint32_t cSize = Le(a, 18, 4);
  if (u == 0) {
    EXPECT_EQ(cSize, 0u);
  }
  ASSERT_EQ(a.size(), 98 + 2 * n + cSize);

  // Local file header.
  EXPECT_EQ(Le(a, 0, 4), 0x04034B50u);
  EXPECT_EQ(Le(a, 4, 2), 20u);
  EXPECT_EQ(Le(a, 6, 2), 0u);
  EXPECT_EQ(Le(a, 8, 2), method);
  EXPECT_EQ(Le(a, 10, 2), dosTime);
  EXPECT_EQ(Le(a, 12, 2), dosDate);
  EXPECT_EQ(Le(a, 14, 4), crc);
  EXPECT_EQ(Le(a, 22, 4), u);
  EXPECT_EQ(Le(a, 26, 2), n);
  EXPECT_EQ(Le(a, 28, 2), 0u);
  EXPECT_EQ(a.substr(30, n), name);

  // Central directory file header.
  const size_t cd = 30 + n + cSize;
  EXPECT_EQ(Le(a, cd, 4), 0x02014B50u);
  EXPECT_EQ(Le(a, cd + 4, 2), 20u);
  EXPECT_EQ(Le(a, cd + 6, 2), 20u);
  EXPECT_EQ(Le(a, cd + 8, 2), 0u);
  EXPECT_EQ(Le(a, cd + 10, 2), method);
  EXPECT_EQ(Le(a, cd + 12, 2), dosTime);
  EXPECT_EQ(Le(a, cd + 14, 2), dosDate);
  EXPECT_EQ(Le(a, cd + 16, 4), crc);
  EXPECT_EQ(Le(a, cd + 20, 4), cSize);
  EXPECT_EQ(Le(a, cd + 24, 4), u);
  EXPECT_EQ(Le(a, cd + 28, 2), n);
  for (size_t field : {30, 32, 34, 36}) EXPECT_EQ(Le(a, cd + field, 2), 0u) << field;
  EXPECT_EQ(Le(a, cd + 38, 4), c.readOnly ? 0x21u : 0x20u);
  EXPECT_EQ(Le(a, cd + 42, 4), 0u);
  EXPECT_EQ(a.substr(cd + 46, n), name);

  // End record.
  const size_t end = 76 + 2 * n + cSize;
  EXPECT_EQ(Le(a, end, 4), 0x06054B50u);
  EXPECT_EQ(Le(a, end + 4, 2), 0u);
  EXPECT_EQ(Le(a, end + 6, 2), 0u);
  EXPECT_EQ(Le(a, end + 8, 2), 1u);
  EXPECT_EQ(Le(a, end + 10, 2), 1u);
  EXPECT_EQ(Le(a, end + 12, 4), 46 + n);
  EXPECT_EQ(Le(a, end + 16, 4), cd);
  EXPECT_EQ(Le(a, end + 20, 2), 0u);

  // The entry handed back describes the same record.
  EXPECT_EQ(uint32_t{entry_.central.header.crc32}, crc);
  EXPECT_EQ(uint32_t{entry_.central.header.compressedSize}, cSize);
  EXPECT_EQ(entry_.central.fileName, name);
  EXPECT_EQ(entry_.dosDateTime, (dosDate << 16) | dosTime);
  EXPECT_EQ(entry_.compressionType,
            u > 0 ? TZipCompressionType::ctNormal : TZipCompressionType::ctUnknown);

  if (kHavePeers) {
    EXPECT_TRUE(PeersAccept(archive));
    EXPECT_EQ(PeerContent(archive, name), content);
  }
  zip_.OpenArchive(archive.string());
  ASSERT_EQ(zip_.Count(), 1);
  EXPECT_EQ(uint32_t{zip_.Entry(0).central.header.localHeaderOffset}, 0u);
  zip_.ExtractEntryToFile(0, Path("back").string(), &crc);
  EXPECT_EQ(Slurp(Path("back")), content);
  // The archive itself stays writable whatever the source's permissions.
  EXPECT_FALSE(zip_.ReadOnly());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LayoutTest,
    ::testing::Values(LayoutCase{"empty", "empty.bin", "empty.bin", 0, false},
                      LayoutCase{"one_byte", "one.bin", "one.bin", 1, false},
                      LayoutCase{"sixty_four_kib", "big.bin", "big.bin", 65536, false},
                      LayoutCase{"read_only", "locked.dat", "locked.dat", 300, true},
                      LayoutCase{"folders_dropped", "Client/System/Game.ini", "Game.ini", 1000,
                                 false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Times are MS-DOS local time, clamped to the years the format can hold.

struct TimeCase {
  const char* label;
  time_t mtime;  // seconds since 1970, read in UTC
  uint16_t date;
  uint16_t time;
};

class DosTimeTest : public ZipWriteTest, public ::testing::WithParamInterface<TimeCase> {
 protected:
  void SetUp() override {
    ZipWriteTest::SetUp();
    const char* tz = getenv("TZ");
    savedTz_ = tz ? std::make_unique<std::string>(tz) : nullptr;
    SetTimeZone("UTC");
  }
  void TearDown() override { SetTimeZone(savedTz_ ? savedTz_->c_str() : nullptr); }
  std::unique_ptr<std::string> savedTz_;
};

TEST_P(DosTimeTest, StoresTheSourcesModificationTime) {
  fs::path source = dir_.Write("t.txt", "time");
  SetModifiedTime(source, GetParam().mtime);
  const std::string a = Pack(source, Path("t.zip"));
  EXPECT_EQ(Le(a, 10, 2), GetParam().time);
  EXPECT_EQ(Le(a, 12, 2), GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(Times, DosTimeTest,
                         ::testing::Values(
                             // 2021-03-04 05:06:08 and :09 (two-second resolution).
                             TimeCase{"ordinary", 1614834368, ((2021 - 1980) << 9) | (3 << 5) | 4,
                                      (5 << 11) | (6 << 5) | 4},
                             TimeCase{"odd_second", 1614834369, ((2021 - 1980) << 9) | (3 << 5) | 4,
                                      (5 << 11) | (6 << 5) | 4},
                             // 1975-06-01: before 1980, so the format's first day.
                             TimeCase{"before_1980", 170812800, (1 << 5) | 1, 0},
                             // 2150-01-01: after 2107, so the format's last second.
                             TimeCase{"after_2107", 5680281600LL, (127 << 9) | (12 << 5) | 31,
                                      (23 << 11) | (59 << 5) | 29}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Compression levels follow CompressionType.

TEST_F(ZipWriteTest, CompressionTypeSelectsTheLevel) {
  const std::string content = MixedContent(400000, 5);
  fs::path source = dir_.Write("level.bin", content);
  auto packedSize = [&](TZipCompressionType type) {
    zip_.SetCompressionType(type);
    fs::path archive = Path("level.zip");
    const std::string a = Pack(source, archive);
    if (kHavePeers) {
      EXPECT_TRUE(PeersAccept(archive));
      EXPECT_EQ(PeerContent(archive, "level.bin"), content);
    }
    return Le(a, 18, 4);
  };
  const uint32_t none = packedSize(TZipCompressionType::ctNone);
  const uint32_t fast = packedSize(TZipCompressionType::ctFast);
  const uint32_t normal = packedSize(TZipCompressionType::ctNormal);
  const uint32_t maximum = packedSize(TZipCompressionType::ctMaximum);
  EXPECT_GT(none, content.size());  // stored deflate blocks only add their headers
  EXPECT_LT(fast, none);
  EXPECT_LT(normal, fast);
  EXPECT_LE(maximum, normal);
}

// ---------------------------------------------------------------------------------------------
// Sources and archives that are not added to.

TEST_F(ZipWriteTest, MissingSourceAddsNothing) {
  TZipArchive::CreateArchive(Path("a.zip").string());
  zip_.OpenArchive(Path("a.zip").string());
  EXPECT_EQ(zip_.AddSourceFile(Path("gone.bin").string()), nullptr);
  EXPECT_EQ(zip_.Count(), 0);
  zip_.CloseArchive();
  EXPECT_EQ(fs::file_size(Path("a.zip")), 22u);
}

TEST_F(ZipWriteTest, SourceOfFourGibibytesIsRefusedByName) {
  fs::path source = Path("huge.bin");
  Spit(source, "");
  fs::resize_file(source, uint64_t{4} << 30);  // sparse: takes no disk space
  TZipArchive::CreateArchive(Path("a.zip").string());
  zip_.OpenArchive(Path("a.zip").string());
  try {
    zip_.AddSourceFile(source.string());
    FAIL() << "no error";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find(source.string()), std::string::npos) << e.what();
  }
  zip_.CloseArchive();
  EXPECT_EQ(fs::file_size(Path("a.zip")), 22u);
}

// Sizes past the limit are refused whatever the source holds, before a byte is written; the
// sparse sources hold nothing but zeros, which would compress to almost nothing.
class TooLargeSourceTest : public ZipWriteTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(TooLargeSourceTest, IsRefusedBeforeWriting) {
  fs::path source = Path("huge.bin");
  Spit(source, "");
  fs::resize_file(source, GetParam());
  TZipArchive::CreateArchive(Path("a.zip").string());
  zip_.OpenArchive(Path("a.zip").string());
  EXPECT_THROW(zip_.AddSourceFile(source.string()), ZipError);
  zip_.CloseArchive();
  EXPECT_EQ(fs::file_size(Path("a.zip")), 22u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooLargeSourceTest,
                         testing::Values((uint64_t{4} << 30) - 1, (uint64_t{4} << 30) - 2,
                                         EntryArchiveSourceLimit(8) + 1));

// The limit is where the worst the streaming codec can make of a source stops fitting below the
// 32-bit offsets, with the headers and the name (twice) around it.
TEST(EntryArchiveLimit, IsWhereTheWorstCaseStopsFitting) {
  const uint64_t kLast = 0xFFFFFFFEu;  // 0xFFFFFFFF itself means ZIP64 to readers
  uint64_t previous = kLast;
  for (size_t n : {size_t{1}, size_t{8}, size_t{255}, size_t{0xFFFF}}) {
    SCOPED_TRACE(n);
    const uint64_t limit = EntryArchiveSourceLimit(n);
    const uint64_t fixed = 30 + 46 + 2 * uint64_t{n};
    EXPECT_GT(limit, TZipArchive::InMemoryPackLimit);
    EXPECT_LE(fixed + zip_codecs::DeflateStream::Bound(limit), kLast);
    EXPECT_GT(fixed + zip_codecs::DeflateStream::Bound(limit + 1), kLast);
    EXPECT_LT(limit, previous);  // a longer name leaves less room
    previous = limit;
  }
  // A source of 4 GiB - 1 can grow past 4 GiB when it does not compress.
  EXPECT_LT(EntryArchiveSourceLimit(8), (uint64_t{4} << 30) - 1);
}

TEST(EntryArchiveLimit, BoundsHoldWhatTheCodecsMayMake) {
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if constexpr (sizeof(uLong) >= 8) {
    for (uint64_t len : {uint64_t{0}, uint64_t{1}, uint64_t{65535}, uint64_t{1} << 26,
                         (uint64_t{1} << 26) + 1, uint64_t{1} << 30, (uint64_t{4} << 30) - 1})
      EXPECT_GE(zip_codecs::DeflateStream::Bound(len), deflateBound(&zs, static_cast<uLong>(len)))
          << len;
  }
  deflateEnd(&zs);

  // Data that does not compress comes out larger than it went in, yet within the bounds.
  std::string noise(2 << 20, '\0');
  uint64_t x = 88172645463325252u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(noise.data());
  uint64_t streamed = 0;
  auto count = [&streamed](const unsigned char*, size_t n) { streamed += n; };
  zip_codecs::DeflateStream stream(9);
  for (size_t at = 0; at < noise.size(); at += 100000)
    stream.Feed(bytes + at, std::min<size_t>(100000, noise.size() - at), false, count);
  stream.Feed(nullptr, 0, true, count);
  EXPECT_GT(streamed, noise.size());
  EXPECT_LE(streamed, zip_codecs::DeflateStream::Bound(noise.size()));
  const std::string whole = zip_codecs::DeflateWhole(bytes, noise.size(), 9);
  EXPECT_GT(whole.size(), noise.size());
  EXPECT_LE(whole.size(), zip_codecs::DeflateWholeBound(noise.size()));
}

TEST_F(ZipWriteTest, ReadOnlyArchiveIsNotAddedTo) {
  fs::path source = dir_.Write("s.txt", "text");
  TZipArchive::CreateArchive(Path("a.zip").string());
  fs::permissions(Path("a.zip"), fs::perms(0444));
  zip_.OpenArchive(Path("a.zip").string());
  ASSERT_TRUE(zip_.ReadOnly());
  EXPECT_THROW(zip_.AddSourceFile(source.string()), ZipError);
  zip_.CloseArchive();
  EXPECT_EQ(fs::file_size(Path("a.zip")), 22u);
}

TEST_F(ZipWriteTest, NotOpenIsAnError) {
  fs::path source = dir_.Write("s.txt", "text");
  EXPECT_THROW(zip_.AddSourceFile(source.string()), ZipError);
}

// ---------------------------------------------------------------------------------------------
// Adding to an archive that already has entries: the new entry goes where the directory was.

TEST_F(ZipWriteTest, SecondEntryIsAppendedAndDuplicateNamesRefused) {
  const std::string first = MixedContent(3000, 1);
  const std::string second = MixedContent(5000, 2);
  fs::path a = dir_.Write("one/A.txt", first);
  fs::path b = dir_.Write("two/b.txt", second);
  fs::path archive = Path("two.zip");
  const std::string single = Pack(a, archive);

  zip_.OpenArchive(archive.string());
  ASSERT_NE(zip_.AddSourceFile(b.string()), nullptr);
  const std::string bothBytes = Slurp(archive);
  // Same name as the first entry, in another letter case.
  fs::path clash = dir_.Write("three/a.TXT", "clash");
  EXPECT_THROW(zip_.AddSourceFile(clash.string()), ZipError);
  zip_.CloseArchive();
  EXPECT_EQ(Slurp(archive), bothBytes);

  EXPECT_EQ(bothBytes.substr(0, CentralOffset(single)), single.substr(0, CentralOffset(single)));
  if (kHavePeers) {
    EXPECT_TRUE(PeersAccept(archive));
    EXPECT_EQ(PeerContent(archive, "A.txt"), first);
    EXPECT_EQ(PeerContent(archive, "b.txt"), second);
  }
  zip_.OpenArchive(archive.string());
  ASSERT_EQ(zip_.Count(), 2);
  EXPECT_EQ(uint32_t{zip_.Entry(1).central.header.localHeaderOffset}, CentralOffset(single));
  EXPECT_EQ(uint16_t{zip_.EndRecord().entriesThisDisk}, 2);
}

TEST_F(ZipWriteTest, ArchiveCommentIsKeptWhenAdding) {
  SKIP_WITHOUT_PEERS();
  const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.comment = b'release 7'
)";
  fs::path archive = Path("c.zip");
  ASSERT_EQ(RunPython(dir_.path(), script, Quote(archive.string())), 0);
  fs::path source = dir_.Write("s.txt", "text");
  zip_.OpenArchive(archive.string());
  ASSERT_TRUE(zip_.IsZipFile());
  ASSERT_NE(zip_.AddSourceFile(source.string()), nullptr);
  zip_.CloseArchive();
  const char* check = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.exit(0 if z.comment == b'release 7' and z.read('s.txt') == b'text' else 1)
)";
  EXPECT_EQ(RunPython(dir_.path(), check, Quote(archive.string())), 0);
}

TEST_F(ZipWriteTest, RelativePathNamesWhenAskedFor) {
  TZipArchive zip;  // StoreRelativePath is on by default
  fs::path source = dir_.Write("deep/er/f.txt", "f");
  TZipArchive::CreateArchive(Path("r.zip").string());
  zip.OpenArchive(Path("r.zip").string());
  const TZipArchiveEntry* entry = zip.AddSourceFile(source.string());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->central.fileName, source.relative_path().generic_string());
}

// Up to the limit a source is deflated whole by libdeflate, one byte more and zlib streams it:
// both archives are sound, and the two encoders do not write the same bytes. A build without
// libdeflate deflates both with zlib, to the same bytes.
TEST_F(ZipWriteTest, TheInMemoryLimitChoosesTheEncoder) {
  EXPECT_EQ(TZipArchive().PackWholeLimit, TZipArchive::InMemoryPackLimit);
  const std::string content = MixedContent(300000, 3);
  fs::path source = dir_.Write("limit.bin", content);
  zip_.PackWholeLimit = content.size();
  const std::string whole = Pack(source, Path("whole.zip"));
  zip_.PackWholeLimit = content.size() - 1;
  const std::string streamed = Pack(source, Path("streamed.zip"));
  if (kHavePeers) {
    EXPECT_EQ(RunShell("unzip -tqq " + Quote(Path("whole.zip").string()) + " >/dev/null"), 0);
    EXPECT_EQ(RunShell("unzip -tqq " + Quote(Path("streamed.zip").string()) + " >/dev/null"), 0);
  }
  zip_.OpenArchive(Path("whole.zip").string());
  zip_.ExtractEntryToFile(0, Path("whole.out").string());
  zip_.OpenArchive(Path("streamed.zip").string());
  zip_.ExtractEntryToFile(0, Path("streamed.out").string());
  EXPECT_TRUE(Slurp(Path("whole.out")) == content);
  EXPECT_TRUE(Slurp(Path("streamed.out")) == content);
#ifdef OST_HAVE_LIBDEFLATE
  EXPECT_FALSE(whole == streamed);
#else
  EXPECT_TRUE(whole == streamed);
#endif
}

// ---------------------------------------------------------------------------------------------
// Sources above the in-memory limit are streamed; the result is the same layout. The limit is
// lowered so that a few MiB cross it.

class StreamedSourceTest : public ZipWriteTest {
 protected:
  static constexpr uint64_t kLimit = uint64_t{1} << 20;

  void SetUp() override {
    ZipWriteTest::SetUp();
    zip_.PackWholeLimit = kLimit;
  }
  static void SetUpTestSuite() {
    big_ = std::make_unique<TempDir>();
    content_ = MixedContent(kLimit + (2 << 20), 99);
    source_ = big_->Write("large.pak", content_);
  }
  static void TearDownTestSuite() {
    big_.reset();
    content_.clear();
  }
  static std::unique_ptr<TempDir> big_;
  static std::string content_;
  static fs::path source_;
};
std::unique_ptr<TempDir> StreamedSourceTest::big_;
std::string StreamedSourceTest::content_;
fs::path StreamedSourceTest::source_;

TEST_F(StreamedSourceTest, RoundTripsWithTheSameLayout) {
  fs::path archive = Path("large.zip");
  const std::string a = Pack(source_, archive);
  const uint32_t n = 9;  // "large.pak"
  const uint32_t cSize = Le(a, 18, 4);
  const uint32_t crc = Crc32Of(content_.data(), content_.size());
  ASSERT_EQ(a.size(), 98 + 2 * n + cSize);
  EXPECT_LT(cSize, content_.size());
  EXPECT_EQ(Le(a, 8, 2), 8u);
  EXPECT_EQ(Le(a, 14, 4), crc);
  EXPECT_EQ(Le(a, 22, 4), content_.size());
  const size_t cd = 30 + n + cSize;
  EXPECT_EQ(Le(a, cd, 4), 0x02014B50u);
  EXPECT_EQ(Le(a, cd + 16, 4), crc);
  EXPECT_EQ(Le(a, cd + 20, 4), cSize);
  EXPECT_EQ(Le(a, cd + 24, 4), content_.size());
  EXPECT_EQ(Le(a, a.size() - 22 + 16, 4), cd);
  if (kHavePeers) {
    EXPECT_EQ(RunShell("unzip -tqq " + Quote(archive.string()) + " >/dev/null"), 0);
  }

  zip_.OpenArchive(archive.string());
  zip_.ExtractEntryToFile(0, Path("back.pak").string(), &crc);
  EXPECT_TRUE(Slurp(Path("back.pak")) == content_);
}

TEST_F(StreamedSourceTest, CancelHalfwayPutsTheArchiveBack) {
  fs::path small = dir_.Write("small.txt", "small");
  fs::path archive = Path("mixed.zip");
  Pack(small, archive);
  const std::string before = Slurp(archive);

  int asked = 0;
  zip_.CancelRequested = [&asked] { return ++asked > 10; };
  zip_.OpenArchive(archive.string());
  EXPECT_THROW(zip_.AddSourceFile(source_.string()), ZipCancelled);
  EXPECT_EQ(asked, 11);
  EXPECT_EQ(zip_.Count(), 1);
  zip_.CloseArchive();
  EXPECT_TRUE(Slurp(archive) == before);
  if (kHavePeers) {
    EXPECT_TRUE(PeersAccept(archive));
  }
}

}  // namespace
