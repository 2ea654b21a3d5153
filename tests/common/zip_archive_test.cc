// Reading and extracting archives: archives made by the peer tools, the search for the end
// record, and damaged or lying archives, which must never cost the destination its content.
#include "common/zip_archive.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/crc32.h"
#include "tests/common/zip_test_util.h"
#include "tests/support/temp_dir.h"

using namespace zip_test;
namespace fs = std::filesystem;

// What this program holds through operator new, and the most it held since the last reset, so a
// test can see what opening an archive costs. Kept out of line, so the compiler does not pair
// these with the allocations it sees inlined.
namespace heap {
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void ResetPeak() { peak.store(held.load()); }
size_t PeakAbove(size_t base) { return peak.load() - base; }

#ifdef _WIN32
size_t UsableSize(void* p) { return _msize(p); }
#else
size_t UsableSize(void* p) { return malloc_usable_size(p); }
#endif
}  // namespace heap

[[gnu::noinline]] void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = heap::held.fetch_add(heap::UsableSize(p)) + heap::UsableSize(p);
  size_t peak = heap::peak.load();
  while (now > peak && !heap::peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap::held.fetch_sub(heap::UsableSize(p));
  std::free(p);
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// Makes an archive with Python's zipfile. Arguments: archive, method, comment length, then
// name/file pairs. Method "stream-<m>" writes through a pipe-like file that cannot seek, which
// makes zipfile put the sizes in data descriptors (flag bit 3).
const char* const kPythonMaker = R"(
import io, sys, zipfile
out, method, comment = sys.argv[1], sys.argv[2], int(sys.argv[3])
pairs = sys.argv[4:]
methods = {'stored': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED,
           'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def tell(self): raise OSError('not seekable')
    def seekable(self): return False
streamed = method.startswith('stream-')
target = open(out, 'wb')
with zipfile.ZipFile(Pipe(target) if streamed else target, 'w',
                     compression=methods[method.replace('stream-', '')]) as z:
    for name, path in zip(pairs[0::2], pairs[1::2]):
        z.write(path, name)
    if comment:
        z.comment = b'A' * comment
target.close()
)";

class ZipReadTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  // A one-entry archive "data.bin" holding content, made by tool ("zip" or "python").
  fs::path MakeArchive(const std::string& tool, const std::string& method,
                       const std::string& content, int commentLength = 0) {
    Spit(Path("data.bin"), content);
    fs::path archive = Path(tool + "-" + method + ".zip");
    fs::remove(archive);
    int rc;
    if (tool == "zip") {
      std::string option = method == "stored" ? "-0" : method == "bzip2" ? "-Z bzip2" : "-9";
      rc = RunShell("cd " + Quote(dir_.str()) + " && zip -q " + option + " " +
                    Quote(archive.string()) + " data.bin");
    } else {
      rc = RunPython(dir_.path(), kPythonMaker,
                     Quote(archive.string()) + " " + method + " " + std::to_string(commentLength) +
                         " data.bin " + Quote(Path("data.bin").string()));
    }
    if (rc != 0) throw std::runtime_error(tool + " could not make " + archive.string());
    return archive;
  }

  // Leftover temporary files beside a destination would mean an extraction did not clean up.
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  TZipArchive zip_;
};

// ---------------------------------------------------------------------------------------------
// Archives made by the peers open and extract to the bytes they were made from.

struct PeerCase {
  const char* label;
  const char* tool;
  const char* method;
  size_t size;
  uint16_t expectedMethod;
  bool dataDescriptor;
};

class PeerArchiveTest : public ZipReadTest, public ::testing::WithParamInterface<PeerCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PEERS(); }
};

TEST_P(PeerArchiveTest, ExtractsTheBytesItWasMadeFrom) {
  const PeerCase& c = GetParam();
  const std::string content = MixedContent(c.size);
  fs::path archive = MakeArchive(c.tool, c.method, content);
  const std::string bytes = Slurp(archive);
  if (std::string_view(c.label).ends_with("_large")) {
    ASSERT_GT(bytes.size(), zip_limits::kWholeRead) << "meant to be read in pieces";
  }
  ASSERT_EQ(Le(bytes, CentralOffset(bytes) + 10, 2), c.expectedMethod) << "the peer's method";
  ASSERT_EQ((Le(bytes, CentralOffset(bytes) + 8, 2) & 8) != 0, c.dataDescriptor);

  zip_.OpenArchive(archive.string());
  ASSERT_TRUE(zip_.IsZipFile());
  EXPECT_FALSE(zip_.HasBadEntries());
  ASSERT_EQ(zip_.Count(), 1);
  EXPECT_EQ(zip_.Entry(0).central.fileName, "data.bin");
  EXPECT_EQ(uint32_t{zip_.Entry(0).central.header.uncompressedSize}, content.size());

  fs::path out = Path("out.bin");
  zip_.ExtractEntryToFile(0, out.string());
  EXPECT_EQ(Slurp(out), content);
  const uint32_t crc = Crc32Of(content.data(), content.size());
  EXPECT_NO_THROW(zip_.ExtractEntryToFile(0, out.string(), &crc));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerArchiveTest,
    ::testing::Values(PeerCase{"zip_deflate", "zip", "deflate", 600000, 8, false},
                      // Above zip_limits::kWholeRead: read from the file piece by piece.
                      PeerCase{"zip_deflate_large", "zip", "deflate", 5000000, 8, false},
                      PeerCase{"zip_stored_large", "zip", "stored", 1500000, 0, false},
                      PeerCase{"zip_stored", "zip", "stored", 70000, 0, false},
                      PeerCase{"zip_bzip2", "zip", "bzip2", 600000, 12, false},
                      PeerCase{"zip_empty", "zip", "deflate", 0, 0, false},
                      PeerCase{"python_deflate", "python", "deflate", 600000, 8, false},
                      PeerCase{"python_stored", "python", "stored", 1000, 0, false},
                      PeerCase{"python_bzip2", "python", "bzip2", 300000, 12, false},
                      PeerCase{"python_empty_deflate", "python", "deflate", 0, 8, false},
                      PeerCase{"python_data_descriptor", "python", "stream-deflate", 300000, 8,
                               true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipReadTest, EntryZeroOfSeveralIsTheFirstDirectoryRecord) {
  SKIP_WITHOUT_PEERS();
  Spit(Path("b.txt"), "second file");
  Spit(Path("a.txt"), "first file");
  Spit(Path("c.txt"), "third file");
  ASSERT_EQ(RunShell("cd " + Quote(dir_.str()) + " && zip -q many.zip b.txt a.txt c.txt"), 0);
  zip_.OpenArchive(Path("many.zip").string());
  ASSERT_EQ(zip_.Count(), 3);
  EXPECT_EQ(zip_.Entry(0).central.fileName, "b.txt");
  zip_.ExtractEntryToFile(0, Path("out0").string());
  zip_.ExtractEntryToFile(2, Path("out2").string());
  EXPECT_EQ(Slurp(Path("out0")), "second file");
  EXPECT_EQ(Slurp(Path("out2")), "third file");
  EXPECT_THROW(zip_.ExtractEntryToFile(3, Path("out3").string()), ZipError);
  EXPECT_FALSE(fs::exists(Path("out3")));
}

TEST_F(ZipReadTest, ExistingDestinationIsReplacedNotAppendedTo) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", "new");
  Spit(Path("out.bin"), std::string(5000, 'o'));
  zip_.OpenArchive(archive.string());
  zip_.ExtractEntryToFile(0, Path("out.bin").string());
  EXPECT_EQ(Slurp(Path("out.bin")), "new");
}

TEST_F(ZipReadTest, ExistingDestinationKeepsItsPermissions) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", "#!/bin/sh\n");
  Spit(Path("run.sh"), "old");
  fs::permissions(Path("run.sh"), fs::perms(0750));
  zip_.OpenArchive(archive.string());
  zip_.ExtractEntryToFile(0, Path("run.sh").string());
  EXPECT_EQ(Slurp(Path("run.sh")), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(Path("run.sh")).permissions(), fs::perms(0750));
}

TEST_F(ZipReadTest, MissingArchiveGivesTheNotFoundMessage) {
  const std::string path = Path("absent.zip").string();
  try {
    zip_.OpenArchive(path);
    FAIL() << "no error";
  } catch (const ZipError& e) {
    EXPECT_EQ(std::string(e.what()), "File \"" + path + "\" not found!");
  }
  EXPECT_FALSE(zip_.IsZipFile());
  EXPECT_EQ(zip_.Count(), 0);
}

TEST_F(ZipReadTest, FileThatIsNoArchiveOpensClosedWithoutError) {
  Spit(Path("notes.txt"), std::string(3000, 'n'));
  zip_.OpenArchive(Path("notes.txt").string());
  EXPECT_FALSE(zip_.IsZipFile());
  EXPECT_EQ(zip_.Count(), 0);
  EXPECT_EQ(zip_.FileName(), Path("notes.txt").string());
  EXPECT_THROW(zip_.ExtractEntryToFile(0, Path("out").string()), ZipError);
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(ZipReadTest, ReadOnlyFollowsTheArchivesWritePermission) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", "content");
  fs::permissions(archive, fs::perms(0444));
  zip_.OpenArchive(archive.string());
  EXPECT_TRUE(zip_.IsZipFile());
  EXPECT_TRUE(zip_.ReadOnly());
  zip_.ExtractEntryToFile(0, Path("out").string());
  EXPECT_EQ(Slurp(Path("out")), "content");
  zip_.CloseArchive();
  EXPECT_FALSE(zip_.ReadOnly());

  fs::permissions(archive, fs::perms(0644));
  zip_.OpenArchive(archive.string());
  EXPECT_FALSE(zip_.ReadOnly());
}

TEST_F(ZipReadTest, DestinationWithoutWritePermissionIsNotReplaced) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", "new");
  Spit(Path("out"), "old");
  fs::permissions(Path("out"), fs::perms(0444));
  zip_.OpenArchive(archive.string());
  EXPECT_THROW(zip_.ExtractEntryToFile(0, Path("out").string()), std::system_error);
  EXPECT_EQ(Slurp(Path("out")), "old");
}

TEST_F(ZipReadTest, MissingDestinationFolderIsAnError) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", "new");
  zip_.OpenArchive(archive.string());
  EXPECT_THROW(zip_.ExtractEntryToFile(0, Path("no/such/folder/out").string()), std::system_error);
}

// A folder entry makes a folder where nothing in particular is expected; where a file with a
// known checksum is wanted it is an error, and nothing is made or changed.
TEST_F(ZipReadTest, FolderEntryMakesAFolderOnlyWhenNoChecksumIsExpected) {
  SKIP_WITHOUT_PEERS();
  const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.mkdir('sub')
)";
  ASSERT_EQ(RunPython(dir_.path(), script, Quote(Path("dir.zip").string())), 0);
  zip_.OpenArchive(Path("dir.zip").string());
  ASSERT_EQ(zip_.Count(), 1);
  EXPECT_TRUE(zip_.Entry(0).isFolder);

  const struct {
    const char* label;
    std::optional<uint32_t> crc;
    bool fileThere;
  } cases[] = {
      {"no checksum", std::nullopt, false},
      {"checksum of an empty file", 0u, false},
      {"some checksum", 0x12345678u, false},
      {"checksum, the file there", 0u, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = Path("made" + std::to_string(n++));
    const fs::path target = folder / "here";
    if (c.fileThere) {
      fs::create_directory(folder);
      Spit(target, "previous content");
    }
    if (!c.crc) {
      zip_.ExtractEntryToFile(0, target.string());
      EXPECT_TRUE(fs::is_directory(target));
      continue;
    }
    EXPECT_THROW(zip_.ExtractEntryToFile(0, target.string(), &*c.crc), ZipError);
    if (c.fileThere) {
      EXPECT_EQ(Slurp(target), "previous content");
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"here"});
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
  }
}

TEST_F(ZipReadTest, EntryDateComesFromTheDosTimeAndDate) {
  SKIP_WITHOUT_PEERS();
  const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('d.txt', date_time=(2020, 5, 17, 13, 45, 30)), b'dated')
)";
  ASSERT_EQ(RunPython(dir_.path(), script, Quote(Path("dated.zip").string())), 0);
  zip_.OpenArchive(Path("dated.zip").string());
  ASSERT_EQ(zip_.Count(), 1);
  const uint32_t date = ((2020 - 1980) << 9) | (5 << 5) | 17;
  const uint32_t time = (13 << 11) | (45 << 5) | (30 / 2);
  EXPECT_EQ(zip_.Entry(0).dosDateTime, (date << 16) | time);
}

// ---------------------------------------------------------------------------------------------
// The compression type an entry reports follows its method and flag bits 1-2.

struct FlagCase {
  uint16_t method;
  uint16_t flags;
  TZipCompressionType expected;
};

class CompressionTypeTest : public ZipReadTest, public ::testing::WithParamInterface<FlagCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PEERS(); }
};

TEST_P(CompressionTypeTest, FollowsMethodAndFlags) {
  std::string bytes = Slurp(MakeArchive("zip", "stored", "x"));
  const size_t central = CentralOffset(bytes);
  PutLe(bytes, central + 8, 2, GetParam().flags);
  PutLe(bytes, central + 10, 2, GetParam().method);
  Spit(Path("patched.zip"), bytes);
  zip_.OpenArchive(Path("patched.zip").string());
  ASSERT_EQ(zip_.Count(), 1);
  EXPECT_EQ(zip_.Entry(0).compressionType, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, CompressionTypeTest,
                         ::testing::Values(FlagCase{8, 0, TZipCompressionType::ctNormal},
                                           FlagCase{8, 2, TZipCompressionType::ctMaximum},
                                           FlagCase{8, 4, TZipCompressionType::ctFast},
                                           FlagCase{8, 6, TZipCompressionType::ctSuperFast},
                                           FlagCase{9, 2, TZipCompressionType::ctMaximum},
                                           FlagCase{0, 2, TZipCompressionType::ctUnknown},
                                           FlagCase{12, 0, TZipCompressionType::ctUnknown}));

TEST(ZipSettingsTest, DefaultsAndCompressionTypeAssignment) {
  TZipArchive zip;
  EXPECT_EQ(zip.SaveMethod, TZipSaveMethod::FastSave);
  EXPECT_TRUE(zip.StoreRelativePath);
  EXPECT_TRUE(zip.StoreFolders);
  EXPECT_FALSE(zip.UseTempFiles);
  EXPECT_EQ(zip.OverwriteAction, TOverwriteAction::oaSkip);
  EXPECT_TRUE(zip.ApplyAtributes);
  EXPECT_EQ(zip.CompressionType(), TZipCompressionType::ctMaximum);
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_FALSE(zip.ReadOnly());
  EXPECT_EQ(zip.FileName(), "");
  EXPECT_STREQ(TZipArchive::ComponentVersion, "2.0");
  zip.SetCompressionType(TZipCompressionType::ctUnknown);
  EXPECT_EQ(zip.CompressionType(), TZipCompressionType::ctNormal);
  zip.SetCompressionType(TZipCompressionType::ctFast);
  EXPECT_EQ(zip.CompressionType(), TZipCompressionType::ctFast);
}

// ---------------------------------------------------------------------------------------------
// The end record is searched for in windows of 256, 1024 and 65,536 bytes from the end; beyond
// them the local headers are walked from the start of the file.

struct TrailCase {
  const char* label;
  size_t contentSize;
  size_t trailing;    // bytes after the end record
  bool asComment;     // written by the peer as a real archive comment
  bool expectWalked;  // found by walking the local headers rather than by the end record
};

class EndRecordSearchTest : public ZipReadTest, public ::testing::WithParamInterface<TrailCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PEERS(); }
};

TEST_P(EndRecordSearchTest, FindsTheEntry) {
  const TrailCase& c = GetParam();
  const std::string content = MixedContent(c.contentSize);
  fs::path archive = c.asComment
                         ? MakeArchive("python", "deflate", content, static_cast<int>(c.trailing))
                         : MakeArchive("zip", "deflate", content);
  if (!c.asComment) Spit(archive, Slurp(archive) + std::string(c.trailing, 'A'));

  zip_.OpenArchive(archive.string());
  ASSERT_TRUE(zip_.IsZipFile());
  EXPECT_EQ(zip_.HasBadEntries(), c.expectWalked);
  ASSERT_EQ(zip_.Count(), 1);
  EXPECT_EQ(zip_.Entry(0).central.fileName, "data.bin");
  zip_.ExtractEntryToFile(0, Path("out").string());
  EXPECT_EQ(Slurp(Path("out")), content);
}

// A window is only searched in a file at least as long as the window.
INSTANTIATE_TEST_SUITE_P(Windows, EndRecordSearchTest,
                         ::testing::Values(TrailCase{"no_comment", 5000, 0, false, false},
                                           TrailCase{"first_window", 5000, 200, false, false},
                                           TrailCase{"second_window", 5000, 1100, false, false},
                                           TrailCase{"third_window", 20000, 60000, false, false},
                                           TrailCase{"third_window_in_a_shorter_file", 100, 60000,
                                                     false, true},
                                           TrailCase{"longest_comment", 5000, 65535, true, false},
                                           TrailCase{"beyond_windows", 5000, 70000, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipReadTest, EmptyArchiveOfTwentyTwoBytesOpensWithNoEntries) {
  std::string bytes("PK\x05\x06", 4);
  bytes += std::string(18, '\0');
  Spit(Path("empty.zip"), bytes);
  zip_.OpenArchive(Path("empty.zip").string());
  EXPECT_TRUE(zip_.IsZipFile());
  EXPECT_EQ(zip_.Count(), 0);
  EXPECT_FALSE(zip_.HasBadEntries());
}

TEST_F(ZipReadTest, EndRecordCutOffLeavesTheWalkToFindTheEntry) {
  SKIP_WITHOUT_PEERS();
  const std::string content = MixedContent(3000);
  std::string bytes = Slurp(MakeArchive("zip", "deflate", content));
  Spit(Path("cut.zip"), bytes.substr(0, bytes.size() - 10));
  zip_.OpenArchive(Path("cut.zip").string());
  ASSERT_TRUE(zip_.IsZipFile());
  EXPECT_TRUE(zip_.HasBadEntries());
  ASSERT_EQ(zip_.Count(), 1);
  zip_.ExtractEntryToFile(0, Path("out").string());
  EXPECT_EQ(Slurp(Path("out")), content);
}

TEST_F(ZipReadTest, FilesShorterThanAnEndRecordAreNoArchives) {
  const std::vector<std::string> shortFiles = {"", "hello", std::string("PK\x03\x04", 4),
                                               std::string("PK\x03\x04", 4) + std::string(16, 0),
                                               std::string("PK\x05\x06", 4) + std::string(17, 0)};
  for (const std::string& bytes : shortFiles) {
    SCOPED_TRACE(bytes.size());
    Spit(Path("short.zip"), bytes);
    EXPECT_NO_THROW(zip_.OpenArchive(Path("short.zip").string()));
    EXPECT_FALSE(zip_.IsZipFile());
    EXPECT_EQ(zip_.Count(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Archives that cannot be extracted faithfully: an error, and the destination keeps its content
// (or stays absent), with no temporary file left behind.

struct BrokenCase {
  const char* label;
  const char* tool;
  const char* method;
  void (*patch)(std::string& archive);
  const char* message;  // the whole message when exact, else a part of it
  bool exact;
};

size_t DataStart(const std::string& a) { return 30 + Le(a, 26, 2) + Le(a, 28, 2); }

const BrokenCase kBrokenCases[] = {
    {"method_6", "zip", "deflate",
     [](std::string& a) {
       PutLe(a, 8, 2, 6);
       PutLe(a, CentralOffset(a) + 10, 2, 6);
     },
     "Cannot process this file: data.bin ", true},
    {"lzma", "python", "lzma", [](std::string&) {}, "Cannot process this file: data.bin ", true},
    {"encrypted", "zip", "deflate",
     [](std::string& a) {
       PutLe(a, 6, 2, 1);
       PutLe(a, CentralOffset(a) + 8, 2, 1);
     },
     "Cannot process this file: data.bin ", true},
    {"damaged_deflate", "zip", "deflate",
     [](std::string& a) { PutLe(a, DataStart(a), 4, 0xFFFFFFFF); }, "damaged", false},
    {"damaged_bzip2", "zip", "bzip2",
     [](std::string& a) { PutLe(a, DataStart(a) + 20, 4, 0x12345678); }, "damaged", false},
    {"truncated_in_data", "zip", "deflate", [](std::string& a) { a.resize(DataStart(a) + 100); },
     "runs past the end", false},
    {"truncated_in_local_header", "zip", "deflate", [](std::string& a) { a.resize(25); },
     "out of range", false},
    {"truncated_in_directory", "zip", "deflate",
     [](std::string& a) {
       // The end record survives, the directory it points to does not.
       std::string end = a.substr(a.size() - 22);
       a.resize(CentralOffset(a) + 10);
       a += end;
     },
     "out of range", false},
    {"larger_than_declared", "zip", "deflate",
     [](std::string& a) { PutLe(a, CentralOffset(a) + 24, 4, Le(a, 22, 4) - 1); },
     "more data than its declared size", false},
    {"smaller_than_declared", "zip", "deflate",
     [](std::string& a) { PutLe(a, CentralOffset(a) + 24, 4, Le(a, 22, 4) + 1); },
     "instead of its declared", false},
    {"stored_size_lies", "zip", "stored",
     [](std::string& a) { PutLe(a, CentralOffset(a) + 24, 4, Le(a, 22, 4) + 1); },
     "differs from its declared size", false},
    {"data_beyond_the_file", "zip", "stored",
     [](std::string& a) {
       PutLe(a, 18, 4, 0x7FFFFFF0);
       PutLe(a, 22, 4, 0x7FFFFFF0);
       PutLe(a, CentralOffset(a) + 20, 4, 0x7FFFFFF0);
       PutLe(a, CentralOffset(a) + 24, 4, 0x7FFFFFF0);
     },
     "runs past the end", false},
    {"local_and_central_sizes_differ", "zip", "deflate",
     [](std::string& a) { PutLe(a, 18, 4, Le(a, 18, 4) + 1); }, "disagree", false},
    // Without the directory, the length of data whose sizes follow it in a descriptor is
    // unknown, so the walk does not take the entry.
    {"descriptor_without_end_record", "python", "stream-deflate",
     [](std::string& a) { a.resize(a.size() - 10); }, "out of range", false},
    {"local_header_missing", "zip", "deflate", [](std::string& a) { PutLe(a, 0, 4, 0); },
     "local header is missing", false},
};

class BrokenArchiveTest : public ZipReadTest, public ::testing::WithParamInterface<BrokenCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PEERS(); }
};

TEST_P(BrokenArchiveTest, FailsAndKeepsTheDestination) {
  const BrokenCase& c = GetParam();
  std::string bytes = Slurp(MakeArchive(c.tool, c.method, MixedContent(20000)));
  c.patch(bytes);
  fs::path archive = Path("broken.zip");
  Spit(archive, bytes);
  fs::create_directory(Path("dest"));

  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing destination" : "no destination");
    fs::path out = Path("dest/out.bin");
    if (existing) Spit(out, "previous content");
    zip_.OpenArchive(archive.string());
    try {
      zip_.ExtractEntryToFile(0, out.string());
      ADD_FAILURE() << "no error";
    } catch (const ZipError& e) {
      if (c.exact)
        EXPECT_EQ(std::string(e.what()), c.message);
      else
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    zip_.CloseArchive();
    if (existing) {
      EXPECT_EQ(Slurp(out), "previous content");
      EXPECT_EQ(FilesIn(Path("dest")), std::vector<std::string>{"out.bin"});
    } else {
      EXPECT_TRUE(FilesIn(Path("dest")).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mends, BrokenArchiveTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A build without bzip2 (the Windows build) refuses such entries as it refuses every method it
// lacks, where a build with it decodes them (and finds these bytes no bzip2 data).
TEST_F(ZipReadTest, Bzip2EntriesAreDecodedOnlyWhereTheBuildHasBzip2) {
  fs::path source = dir_.Write("data.bin", MixedContent(5000));
  TZipArchive writer;
  writer.StoreRelativePath = false;
  TZipArchive::CreateArchive(Path("bz.zip").string());
  writer.OpenArchive(Path("bz.zip").string());
  ASSERT_NE(writer.AddSourceFile(source.string()), nullptr);
  writer.CloseArchive();
  std::string bytes = Slurp(Path("bz.zip"));
  PutLe(bytes, 8, 2, 12);
  PutLe(bytes, CentralOffset(bytes) + 10, 2, 12);
  Spit(Path("bz.zip"), bytes);

  zip_.OpenArchive(Path("bz.zip").string());
  ASSERT_EQ(zip_.Count(), 1);
  try {
    zip_.ExtractEntryToFile(0, Path("out").string());
    FAIL() << "no error";
  } catch (const ZipError& e) {
#ifdef OST_HAVE_BZIP2
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
#else
    EXPECT_EQ(std::string(e.what()), "Cannot process this file: data.bin ");
#endif
  }
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(ZipReadTest, WrongStoredCrcIsExtractedUnlessAChecksumIsExpected) {
  SKIP_WITHOUT_PEERS();
  const std::string content = MixedContent(10000);
  std::string bytes = Slurp(MakeArchive("zip", "deflate", content));
  const uint32_t wrong = Le(bytes, 14, 4) ^ 0x5A5A5A5A;
  PutLe(bytes, 14, 4, wrong);
  PutLe(bytes, CentralOffset(bytes) + 16, 4, wrong);
  Spit(Path("crc.zip"), bytes);

  zip_.OpenArchive(Path("crc.zip").string());
  zip_.ExtractEntryToFile(0, Path("plain").string());
  EXPECT_EQ(Slurp(Path("plain")), content);

  const uint32_t right = Crc32Of(content.data(), content.size());
  zip_.ExtractEntryToFile(0, Path("checked").string(), &right);
  EXPECT_EQ(Slurp(Path("checked")), content);

  Spit(Path("kept"), "previous content");
  EXPECT_THROW(zip_.ExtractEntryToFile(0, Path("kept").string(), &wrong), ZipError);
  EXPECT_EQ(Slurp(Path("kept")), "previous content");
}

TEST_F(ZipReadTest, CancelLeavesTheDestinationAsItWas) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "deflate", MixedContent(2000000));
  fs::create_directory(Path("dest"));
  Spit(Path("dest/out"), "previous content");
  int asked = 0;
  zip_.CancelRequested = [&asked] { return ++asked > 2; };
  zip_.OpenArchive(archive.string());
  EXPECT_THROW(zip_.ExtractEntryToFile(0, Path("dest/out").string()), ZipCancelled);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Slurp(Path("dest/out")), "previous content");
  EXPECT_EQ(FilesIn(Path("dest")), std::vector<std::string>{"out"});
}

// An archive to be vetted is shown to the vetting whole and in order, read in one go or in
// pieces (above zip_limits::kWholeRead), and a refused one is never opened as a zip.
class KeepingVetting final : public ArchiveVetting {
 public:
  explicit KeepingVetting(bool accepts) : accepts_(accepts) {}
  void Take(const unsigned char* data, size_t size) override {
    seen.append(reinterpret_cast<const char*>(data), size);
  }
  bool Accepts() override { return accepts_; }
  std::string seen;

 private:
  bool accepts_;
};

struct VettingCase {
  const char* label;
  size_t contentSize;  // stored, so the archive is about as large
  bool accepts;
};

class VettingTest : public ZipReadTest, public ::testing::WithParamInterface<VettingCase> {};

TEST_P(VettingTest, SeesEveryByteBeforeTheArchiveOpens) {
  SKIP_WITHOUT_PEERS();
  const VettingCase& c = GetParam();
  const std::string content = MixedContent(c.contentSize);
  fs::path archive = MakeArchive("zip", "stored", content);
  ASSERT_EQ(fs::file_size(archive) > zip_limits::kWholeRead,
            c.contentSize > zip_limits::kWholeRead);
  KeepingVetting vetting(c.accepts);
  if (c.accepts) {
    zip_.OpenArchive(archive.string(), &vetting);
    ASSERT_TRUE(zip_.IsZipFile());
    zip_.ExtractEntryToFile(0, Path("out").string());
    EXPECT_EQ(Slurp(Path("out")), content);
  } else {
    EXPECT_THROW(zip_.OpenArchive(archive.string(), &vetting), ZipError);
    EXPECT_FALSE(zip_.IsZipFile());
    EXPECT_EQ(zip_.Count(), 0);
  }
  EXPECT_TRUE(vetting.seen == Slurp(archive))
      << "the vetting saw " << vetting.seen.size() << " bytes of " << fs::file_size(archive);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VettingTest,
                         ::testing::Values(VettingCase{"small_accepted", 5000, true},
                                           VettingCase{"small_refused", 5000, false},
                                           VettingCase{"large_accepted", 3000000, true},
                                           VettingCase{"large_refused", 3000000, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipReadTest, CancelStopsTheVettingOfALargeArchive) {
  SKIP_WITHOUT_PEERS();
  fs::path archive = MakeArchive("zip", "stored", MixedContent(3000000));
  KeepingVetting vetting(true);
  int asked = 0;
  zip_.CancelRequested = [&asked] { return ++asked > 2; };
  EXPECT_THROW(zip_.OpenArchive(archive.string(), &vetting), ZipCancelled);
  EXPECT_FALSE(zip_.IsZipFile());
  EXPECT_LT(vetting.seen.size(), fs::file_size(archive));
}

// ---------------------------------------------------------------------------------------------
// Directories that claim far more than they hold: records that all point at one huge local
// header, long names, comments and extra fields, a long walk of local headers. Opening keeps
// within OpenMemoryLimit whatever they say, and only the entry extracted costs its data.

constexpr const char kContent[] = "the entry's content";

std::string Bytes(std::initializer_list<std::pair<int, uint32_t>> fields) {
  std::string out;
  for (auto [width, value] : fields) {
    out.resize(out.size() + static_cast<size_t>(width));
    PutLe(out, out.size() - static_cast<size_t>(width), width, value);
  }
  return out;
}

// A stored local header holding kContent, with a name and an extra field of the given sizes.
std::string LocalEntry(size_t nameLength, size_t extraLength) {
  const uint32_t size = sizeof kContent - 1;
  return Bytes({{4, 0x04034B50},
                {2, 20},
                {2, 0},
                {2, 0},
                {4, 0},
                {4, Crc32Of(kContent, size)},
                {4, size},
                {4, size},
                {2, static_cast<uint32_t>(nameLength)},
                {2, static_cast<uint32_t>(extraLength)}}) +
         std::string(nameLength, 'n') + std::string(extraLength, 'x') + kContent;
}

std::string CentralRecord(const std::string& name, size_t extraLength, size_t commentLength) {
  const uint32_t size = sizeof kContent - 1;
  return Bytes({{4, 0x02014B50},
                {2, 20},
                {2, 20},
                {2, 0},
                {2, 0},
                {4, 0},
                {4, Crc32Of(kContent, size)},
                {4, size},
                {4, size},
                {2, static_cast<uint32_t>(name.size())},
                {2, static_cast<uint32_t>(extraLength)},
                {2, static_cast<uint32_t>(commentLength)},
                {2, 0},
                {2, 0},
                {4, 0x20},
                {4, 0}}) +
         name + std::string(extraLength, 'x') + std::string(commentLength, 'c');
}

// One local entry at offset 0 and a directory of count records, all pointing at it.
std::string RepeatedDirectory(size_t localName, size_t localExtra, int count,
                              const std::string& name, size_t extra, size_t comment) {
  std::string archive = LocalEntry(localName, localExtra);
  const size_t offset = archive.size();
  const std::string record = CentralRecord(name, extra, comment);
  for (int i = 0; i < count; ++i) archive += record;
  return archive + Bytes({{4, 0x06054B50},
                          {2, 0},
                          {2, 0},
                          {2, static_cast<uint32_t>(count)},
                          {2, static_cast<uint32_t>(count)},
                          {4, static_cast<uint32_t>(archive.size() - offset)},
                          {4, static_cast<uint32_t>(offset)},
                          {2, 0}});
}

// count local entries one after another, without a directory.
std::string LocalWalk(int count, size_t nameLength, size_t extraLength) {
  std::string archive;
  for (int i = 0; i < count; ++i) archive += LocalEntry(nameLength, extraLength);
  return archive;
}

struct DirectoryCase {
  const char* label;
  std::string (*make)();
  int entries;  // -1: refused as too large
};

const DirectoryCase kDirectoryCases[] = {
    {"records_sharing_one_huge_local_header",
     [] { return RepeatedDirectory(65535, 65535, 512, "data.bin", 0, 0); }, 512},
    {"most_records_a_directory_can_count",
     [] { return RepeatedDirectory(65535, 65535, 65535, "data.bin", 0, 0); }, 65535},
    {"records_with_long_names_extras_and_comments",
     [] { return RepeatedDirectory(0, 0, 90, std::string(65535, 'n'), 65535, 65535); }, -1},
    {"records_with_long_names_within_the_limit",
     [] { return RepeatedDirectory(0, 0, 40, std::string(65535, 'n'), 65535, 65535); }, 40},
    {"walk_of_huge_local_headers", [] { return LocalWalk(140, 65535, 65535); }, -1},
    {"walk_within_the_limit", [] { return LocalWalk(40, 65535, 65535); }, 40},
};

class HostileDirectoryTest : public ZipReadTest,
                             public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(HostileDirectoryTest, OpeningStaysWithinTheMemoryLimit) {
  const DirectoryCase& c = GetParam();
  const fs::path archive = Path("hostile.zip");
  Spit(archive, c.make());
  const fs::path out = Path("out");

  const size_t base = heap::held.load();
  heap::ResetPeak();
  std::optional<std::string> error;
  try {
    zip_.OpenArchive(archive.string());
    if (zip_.Count() > 0) {
      const uint32_t crc = Crc32Of(kContent, sizeof kContent - 1);
      zip_.ExtractEntryToFile(0, out.string(), &crc);
    }
  } catch (const ZipError& e) {
    error = e.what();
  }
  const size_t peak = heap::PeakAbove(base);
  // Room beyond the limit for the read buffers and the small bookkeeping around the entries.
  EXPECT_LE(peak, TZipArchive::OpenMemoryLimit + (size_t{1} << 20)) << peak << " bytes";

  if (c.entries < 0) {
    ASSERT_TRUE(error.has_value()) << "opened with " << zip_.Count() << " entries";
    EXPECT_NE(error->find("too large"), std::string::npos) << *error;
    EXPECT_FALSE(zip_.IsZipFile());
    EXPECT_EQ(zip_.Count(), 0);
    EXPECT_FALSE(fs::exists(out));
  } else {
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(zip_.Count(), c.entries);
    EXPECT_EQ(Slurp(out), kContent);
  }
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileDirectoryTest, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// ApplyAtributes takes only the read-only bit from the entry; the programs switch it off.

class ApplyAttributesTest : public ZipReadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PEERS(); }
};

TEST_P(ApplyAttributesTest, ReadOnlyBitOfTheEntry) {
  std::string bytes = Slurp(MakeArchive("zip", "deflate", "x"));
  PutLe(bytes, CentralOffset(bytes) + 38, 4, 0x21);
  Spit(Path("ro.zip"), bytes);
  zip_.ApplyAtributes = GetParam();
  zip_.OpenArchive(Path("ro.zip").string());
  zip_.ExtractEntryToFile(0, Path("out").string());
  const bool writable =
      (fs::status(Path("out")).permissions() & fs::perms::owner_write) != fs::perms::none;
  EXPECT_EQ(writable, !GetParam());
  EXPECT_EQ(Slurp(Path("out")), "x");
}

INSTANTIATE_TEST_SUITE_P(OnOff, ApplyAttributesTest, ::testing::Bool());

}  // namespace
