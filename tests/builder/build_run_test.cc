// End-to-end runs of the builder over real folders: the list byte for byte, the archives checked
// by unzip and by our reader, and every way a run can end.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "builder/build_job.h"
#include "builder/entry_archive.h"
#include "common/crc32.h"
#include "common/zip_archive.h"
#include "tests/builder/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_system.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct RunResult {
  BuildOutcome outcome;
  std::string message;
};

RunResult RunBuild(const fs::path& clean, const fs::path& work,
                   const std::string& updaterName = "Ostrivane.exe", unsigned jobs = 3) {
  BuildJob job({Utf8Of(clean), Utf8Of(work), updaterName, jobs});
  job.Run();
  EXPECT_TRUE(job.IsDone());
  return {job.Outcome(), job.Message()};
}

std::string Crc(const fs::path& p) { return Crc32Text(FileCrc32(Utf8Of(p))); }

// Where the build puts a file's archive, spelt as the build spells it (UTF-8, "/" after the
// working folder).
std::string ArchivePath(const fs::path& work, const std::string& relative) {
  std::string r = relative;
  for (char& c : r)
    if (c == '\\') c = '/';
  return Utf8Of(work) + "/Upload/" + r + ".zip";
}

std::string FLine(int n, const std::string& relative, const fs::path& clean, const fs::path& work) {
  std::string r = relative;
  for (char& c : r)
    if (c == '\\') c = '/';
  return "F" + std::to_string(n) + "=" + relative + "|" + Crc(clean / PathOf(r)) + "|" +
         std::to_string(fs::file_size(PathOf(ArchivePath(work, relative)))) + "|n";
}

std::string Header(const fs::path& clean, const fs::path& work, const std::string& updater,
                   const std::string& server, const std::string& modHost, size_t fcount) {
  return "[self]\r\nIAM=" + updater + "|" + Crc(clean / PathOf(updater)) + "|" +
         std::to_string(fs::file_size(work / "Upload" / PathOf(updater + ".zip"))) +
         "\r\n[misc]\r\nServer=" + server + "\r\nModifyHost=" + modHost +
         "\r\n[files]\r\nfcount=" + std::to_string(fcount) + "\r\n";
}

std::string ReadList(const fs::path& work) { return SlurpFile(work / "Upload" / "updates.lst"); }

// The archive holds the source as its only entry under the bare name, passes unzip's own test,
// and unzip (a peer reader) gets the source bytes back.
void ExpectArchiveOf(const std::string& archive, const fs::path& source,
                     const std::string& storedName = "") {
  SCOPED_TRACE(archive);
  if (kHavePeers) {
    ProcessResult test = RunProcess({"unzip", "-tq", archive}, "/");
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    ProcessResult extract = RunProcess({"unzip", "-p", archive}, "/");
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_TRUE(extract.out == SlurpFile(source)) << "content differs from " << source;
  }

  TZipArchive zip;
  zip.OpenArchive(archive);
  ASSERT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.Count(), 1);
  const TZipArchiveEntry& e = zip.Entry(0);
  EXPECT_EQ(e.central.fileName, storedName.empty() ? Utf8Of(source.filename()) : storedName);
  EXPECT_EQ(e.central.header.crc32, FileCrc32(Utf8Of(source)));
  EXPECT_EQ(e.central.header.uncompressedSize, fs::file_size(source));
  // Each build extracts what it wrote with our reader too.
  const std::string back = archive + ".back";
  zip.ApplyAtributes = false;
  zip.ExtractEntryToFile(0, back);
  EXPECT_TRUE(SlurpFile(PathOf(back)) == SlurpFile(source)) << "content differs from " << source;
  fs::remove(PathOf(back));
  EXPECT_EQ(fs::file_size(PathOf(archive)),
            98 + 2 * e.central.fileName.size() + e.central.header.compressedSize);
  zip.CloseArchive();
}

struct Tree {
  TempDir tmp;
  fs::path clean = tmp.path() / "clean";
  fs::path work = tmp.path() / "work";
  Tree() {
    fs::create_directories(clean);
    fs::create_directories(work);
  }
  void Put(const std::string& relative, const std::string& content) const {
    tmp.Write("clean/" + relative, content);
  }
};

// Files named like the updater but for letter case. Windows' names ignore letter case: there such
// a file would be the updater's own.
#ifdef _WIN32
const std::vector<std::string> kCaseTwins = {};
#else
const std::vector<std::string> kCaseTwins = {"ostrivane.exe"};
#endif

// The awkward tree: nested and empty folders, empty and hidden files, blanks and letters outside
// ASCII in names, a read-only file, a 64 KiB file, the updater's namesake in a sub-folder and a
// file named like the updater but for letter case.
void MakeAwkwardTree(const Tree& t) {
  t.Put("Ostrivane.exe", "MZ" + Bytes(3000, 7));
  for (const std::string& twin : kCaseTwins)
    t.Put(twin, "not the updater, only its name in other letters");
  t.Put("readme.txt", "Welcome\r\n");
  t.Put("empty.dat", "");
  t.Put("big.bin", Bytes(65536, 99));
  t.Put(".hidden", "secret");
  t.Put(".hiddendir/x.cfg", "x=1\n");
  t.Put("data/a b.txt", "blank in the name");
  t.Put("data/caf\xC3\xA9.ini", "[main]\r\nk=v\r\n");
  t.Put(
      "data/\xC3\x9C"
      "ber.txt",
      "umlaut");
  t.Put("data/sub/deep.txt", std::string(5000, 'd'));
  t.Put("data/sub/Ostrivane.exe", "a namesake below the top");
  fs::create_directories(t.clean / "empty_folder");
  // Only the working folder's own Upload is kept out of the walk; a client folder that happens
  // to carry that name is packed like any other.
  t.Put("Upload/u.txt", "not the build's Upload");
  t.Put("readonly.cfg", "read only");
  fs::permissions(t.clean / "readonly.cfg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

std::vector<std::string> AwkwardOrder() {
  std::vector<std::string> order = {".hidden",
                                    ".hiddendir\\x.cfg",
                                    "Upload\\u.txt",
                                    "big.bin",
                                    "data\\a b.txt",
                                    "data\\caf\xC3\xA9.ini",
                                    "data\\sub\\deep.txt",
                                    "data\\\xC3\x9C"
                                    "ber.txt",
                                    "empty.dat",
                                    "readme.txt",
                                    "readonly.cfg"};
  order.insert(order.end() - 2, kCaseTwins.begin(), kCaseTwins.end());
  return order;
}
const std::vector<std::string> kAwkwardOrder = AwkwardOrder();
// Every file the walk meets: the listed ones, the updater and its namesake in a sub-folder.
const int64_t kAwkwardFiles = static_cast<int64_t>(kAwkwardOrder.size()) + 2;

TEST(BuildRun, PacksTheAwkwardTreeAndListsItByteForByte) {
  Tree t;
  MakeAwkwardTree(t);
  t.tmp.Write("work/settings.ini", "[main]\r\nServer=10.1.2.3\r\nModHost=1\r\n");

  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done." + std::to_string(kAwkwardFiles) + " files packed.");

  std::string expected =
      Header(t.clean, t.work, "Ostrivane.exe", "10.1.2.3", "1", kAwkwardOrder.size());
  for (size_t i = 0; i < kAwkwardOrder.size(); ++i)
    expected += FLine(static_cast<int>(i + 1), kAwkwardOrder[i], t.clean, t.work) + "\r\n";
  std::string list = ReadList(t.work);
  EXPECT_EQ(list, expected);

  ExpectArchiveOf((t.work / "Upload" / "Ostrivane.exe.zip").string(), t.clean / "Ostrivane.exe");
  for (const std::string& relative : kAwkwardOrder) {
    std::string r2 = relative;
    for (char& c : r2)
      if (c == '\\') c = '/';
    ExpectArchiveOf(ArchivePath(t.work, relative), t.clean / PathOf(r2));
  }
  for (const char* folder : {".hiddendir", "Upload", "data", "data/sub", "empty_folder"})
    EXPECT_TRUE(fs::is_directory(t.work / "Upload" / folder)) << folder;
  EXPECT_FALSE(fs::exists(t.work / "Upload" / "data" / "sub" / "Ostrivane.exe.zip"));
  EXPECT_EQ(list.find("sub\\Ostrivane.exe"), std::string::npos);
}

// Names are UTF-8 in the list whatever the system: the clean folder, a folder and a file with
// Cyrillic names (wide strings at every call on Windows).
TEST(BuildRun, CyrillicNamesArePackedAndListedAsUtf8) {
  const std::string client = "\xD0\xBA\xD0\xBB\xD1\x96\xD1\x94\xD0\xBD\xD1\x82";  // клієнт
  const std::string folder = "\xD0\x94\xD0\xB0\xD0\xBD\xD1\x96";                  // Дані
  const std::string file = "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.dat";        // Карта.dat
  Tree t;
  t.tmp.Write(client + "/Ostrivane.exe", "updater");
  t.tmp.Write(client + "/" + folder + "/" + file, Bytes(2000, 3));
  const fs::path clean = t.tmp.path() / PathOf(client);

  RunResult r = RunBuild(clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done.2 files packed.");
  const std::string relative = folder + "\\" + file;
  EXPECT_EQ(ReadList(t.work), Header(clean, t.work, "Ostrivane.exe", "127.0.0.1", "0", 1) +
                                  FLine(1, relative, clean, t.work) + "\r\n");
  ExpectArchiveOf(ArchivePath(t.work, relative), clean / PathOf(folder) / PathOf(file));
  EXPECT_TRUE(fs::is_directory(t.work / "Upload" / PathOf(folder)));
}

TEST(BuildRun, ASecondRunStartsAfreshAndWritesTheSameList) {
  Tree t;
  MakeAwkwardTree(t);
  BuildJob job({t.clean.string(), t.work.string(), "Ostrivane.exe", 2});
  job.Run();
  ASSERT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  std::string first = ReadList(t.work);
  job.Run();
  ASSERT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  EXPECT_EQ(job.Message(), "Done." + std::to_string(kAwkwardFiles) + " files packed.");
  EXPECT_EQ(ReadList(t.work), first);
  EXPECT_EQ(job.FilesDone(), kAwkwardFiles - 1);  // the updater and the listed files
}

TEST(BuildRun, MissingUpdaterLeavesTheListAloneAndASecondRunSucceeds) {
  Tree t;
  for (const std::string& twin : kCaseTwins) t.Put(twin, "letter case differs");
  t.Put("sub/file.txt", "x");
  t.tmp.Write("work/Upload/updates.lst", "an older list\r\n");

  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::UpdaterMissing);
  EXPECT_EQ(r.message, "Ostrivane.exe not found in \"clean\" directory");
  EXPECT_EQ(ReadList(t.work), "an older list\r\n");
  EXPECT_TRUE(fs::is_directory(t.work / "Upload" / "sub"));  // mirror folders stay

  t.Put("Ostrivane.exe", "the updater");
  r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done." + std::to_string(2 + kCaseTwins.size()) + " files packed.");
  std::string expected =
      Header(t.clean, t.work, "Ostrivane.exe", "127.0.0.1", "0", kCaseTwins.size() + 1);
  int line = 1;
  for (const std::string& twin : kCaseTwins)
    expected += FLine(line++, twin, t.clean, t.work) + "\r\n";
  expected += FLine(line, "sub\\file.txt", t.clean, t.work) + "\r\n";
  EXPECT_EQ(ReadList(t.work), expected);

  // After a successful run, another folder without the updater is still reported.
  Tree other;
  other.Put("a.txt", "a");
  r = RunBuild(other.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::UpdaterMissing);
}

class UpdaterOnly : public testing::TestWithParam<const char*> {};

TEST_P(UpdaterOnly, ListsTheUpdaterAloneWithDefaults) {
  Tree t;
  std::string name = GetParam();
  t.Put(name, Bytes(1234, 5));
  RunResult r = RunBuild(t.clean, t.work, name);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done.1 files packed.");
  EXPECT_EQ(ReadList(t.work), Header(t.clean, t.work, name, "127.0.0.1", "0", 0));
  ExpectArchiveOf((t.work / "Upload" / (name + ".zip")).string(), t.clean / name);
}

INSTANTIATE_TEST_SUITE_P(Names, UpdaterOnly, testing::Values("Ostrivane.exe", "Launcher.bin"));

TEST(BuildRun, UpdaterOnlyInASubFolderStopsAfterTheFirstLine) {
  Tree t;
  t.Put("a.txt", "a");
  t.Put("sub/Ostrivane.exe", "namesake");
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find(Utf8Of(t.clean) + "/Ostrivane.exe"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("No such file or directory"), std::string::npos) << r.message;
  EXPECT_EQ(ReadList(t.work), "[self]\r\n");
  EXPECT_FALSE(fs::exists(t.work / "Upload" / "Ostrivane.exe.zip"));
}

struct Refusal {
  const char* label;
  std::function<void(const Tree&)> make;
  std::string named;  // what the message must name
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class RefusedBeforeWriting : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedBeforeWriting, NamesTheFileAndWritesNothing) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("fine.txt", "fine");
  GetParam().make(t);
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find(GetParam().named), std::string::npos) << r.message;
  EXPECT_EQ(r.message.back(), '.');
  EXPECT_FALSE(fs::exists(t.work / "Upload"));
}

const Refusal kRefusals[] = {
    Refusal{"LeadingBlank", [](const Tree& t) { t.Put(" lead.txt", "x"); }, "/ lead.txt"},
    Refusal{"FourGiB",
            [](const Tree& t) {
              t.Put("huge.bin", "");
              fs::resize_file(t.clean / "huge.bin", uint64_t{4} << 30);  // sparse
            },
            "huge.bin\": files of 4 GiB or more"},
#ifndef _WIN32  // names Windows cannot hold (or silently changes), pipes and links
    Refusal{"Bar", [](const Tree& t) { t.Put("a|b.txt", "x"); }, "a|b.txt"},
    Refusal{"CarriageReturn", [](const Tree& t) { t.Put("a\rb.txt", "x"); }, "a\\rb.txt"},
    Refusal{"LineFeed", [](const Tree& t) { t.Put("a\nb.txt", "x"); }, "a\\nb.txt"},
    Refusal{"TrailingBlank", [](const Tree& t) { t.Put("trail.txt ", "x"); }, "trail.txt \""},
    Refusal{"Backslash", [](const Tree& t) { t.Put("a\\b.txt", "x"); }, "a\\b.txt"},
    Refusal{"FolderWithBar", [](const Tree& t) { t.Put("d|x/f.txt", "x"); }, "d|x"},
    Refusal{"FolderWithTrailingBlank", [](const Tree& t) { t.Put("dir /f.txt", "x"); }, "dir \""},
    Refusal{"Pipe", [](const Tree& t) { ASSERT_EQ(::mkfifo((t.clean / "pipe").c_str(), 0600), 0); },
            "pipe\": it is neither a file nor a folder"},
    Refusal{"DanglingLink",
            [](const Tree& t) { fs::create_symlink(t.clean / "gone", t.clean / "link"); },
            "link\": it is neither a file nor a folder"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedBeforeWriting, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.label);
                         });

TEST(BuildRun, JustBelowFourGiBIsNotRefusedByTheWalk) {
  // The size check must not refuse what fits: a sparse 4 GiB - 1 file passes the walk, so the
  // run gets as far as the missing updater.
  Tree t;
  t.Put("big.bin", "");
  fs::resize_file(t.clean / "big.bin", (uint64_t{4} << 30) - 1);
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::UpdaterMissing) << r.message;
}

struct MidRunError {
  const char* label;
  std::function<void(const Tree&)> block;  // makes the archive of one file impossible to write
  std::string archiveNamed;
};

void PrintTo(const MidRunError& e, std::ostream* os) { *os << e.label; }

class StopsMidRun : public testing::TestWithParam<std::tuple<MidRunError, unsigned>> {};

// Files f01..f24 and g/inner.txt: whichever file fails, the list holds exactly the lines of
// the files before it, complete and in order, whatever the number of workers.
TEST_P(StopsMidRun, LeavesACompleteOrderedPrefix) {
  const auto& [error, jobs] = GetParam();
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  std::vector<std::string> order;
  for (int i = 1; i <= 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    // f06..f09 take a while to pack, so they are still being packed when f10 fails.
    size_t size = i >= 6 && i <= 9 ? 1500000 : static_cast<size_t>(3000 * i);
    t.Put(name, Bytes(size, static_cast<uint32_t>(i)));
    order.push_back(name);
    if (i == 12) {
      t.Put("g/inner.txt", "inside");  // "g" sorts after every "f.."
    }
  }
  order.push_back("g\\inner.txt");
  error.block(t);

  RunResult r = RunBuild(t.clean, t.work, "Ostrivane.exe", jobs);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find(error.archiveNamed), std::string::npos) << r.message;

  size_t failing = 0;
  while (failing < order.size() &&
         ArchivePath(t.work, order[failing]).find(error.archiveNamed) == std::string::npos)
    ++failing;
  ASSERT_LT(failing, order.size());
  std::string expected = Header(t.clean, t.work, "Ostrivane.exe", "127.0.0.1", "0", order.size());
  for (size_t i = 0; i < failing; ++i)
    expected += FLine(static_cast<int>(i + 1), order[i], t.clean, t.work) + "\r\n";
  EXPECT_EQ(ReadList(t.work), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopsMidRun,
    testing::Combine(testing::Values(MidRunError{"ArchiveIsAFolder",
                                                 [](const Tree& t) {
                                                   fs::create_directories(t.work / "Upload" /
                                                                          "f10.txt.zip");
                                                 },
                                                 "Upload/f10.txt.zip"},
                                     MidRunError{"MirrorFolderIsAFile",
                                                 [](const Tree& t) {
                                                   t.tmp.Write("work/Upload/g", "in the way");
                                                 },
                                                 "Upload/g/inner.txt.zip"},
                                     MidRunError{"FirstFile",
                                                 [](const Tree& t) {
                                                   fs::create_directories(t.work / "Upload" /
                                                                          "f01.txt.zip");
                                                 },
                                                 "Upload/f01.txt.zip"}),
                     testing::Values(1u, 2u, 4u, 8u)),
    [](const testing::TestParamInfo<std::tuple<MidRunError, unsigned>>& info) {
      return std::string(std::get<0>(info.param).label) + "_jobs" +
             std::to_string(std::get<1>(info.param));
    });

std::vector<std::string> FileLines(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find("\r\n", pos);
    std::string line = list.substr(pos, end - pos);
    if (line.rfind("F", 0) == 0) out.push_back(line);
    pos = end == std::string::npos ? list.size() : end + 2;
  }
  return out;
}

class WorkingFolderInside : public testing::TestWithParam<const char*> {};

// When the working folder (and so Upload) lies inside the clean folder, the walk stays out of
// both: a second run lists exactly what the first did, not the first run's archives.
TEST_P(WorkingFolderInside, NeitherItNorUploadIsPacked) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("a.txt", "a");
  t.Put("z/b.txt", "b");
  fs::path work = t.clean / GetParam();
  fs::create_directories(work);
  RunResult r = RunBuild(t.clean, work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  std::string first = ReadList(work);
  r = RunBuild(t.clean, work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(ReadList(work), first);
  EXPECT_EQ(r.message, "Done.3 files packed.");
  EXPECT_EQ(FileLines(first), (std::vector<std::string>{FLine(1, "a.txt", t.clean, work),
                                                        FLine(2, "z\\b.txt", t.clean, work)}));
}

INSTANTIATE_TEST_SUITE_P(Places, WorkingFolderInside, testing::Values(".", "tools", "x/y"));

TEST(BuildRun, CleanFolderInsideUploadIsRefused) {
  Tree t;
  t.tmp.Write("work/Upload/old/Ostrivane.exe", "updater");
  for (const fs::path& clean : {t.work / "Upload", t.work / "Upload" / "old"}) {
    RunResult r = RunBuild(clean, t.work);
    EXPECT_EQ(r.outcome, BuildOutcome::Failed) << clean;
    EXPECT_NE(r.message.find("inside the Upload folder"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(t.work / "Upload" / "updates.lst"));
  }
}

#ifndef _WIN32  // Wine makes no links
TEST(BuildRun, SymbolicLinksToFoldersAreNotFollowed) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("data/a.txt", "a");
  t.tmp.Write("elsewhere/b.txt", "outside the tree");
  fs::create_directory_symlink(t.clean / "data", t.clean / "loop");
  fs::create_directory_symlink(t.tmp.path() / "elsewhere", t.clean / "out");
  fs::create_symlink(t.clean / "data" / "a.txt", t.clean / "to_a.txt");
  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done.3 files packed.");
  EXPECT_EQ(FileLines(ReadList(t.work)),
            (std::vector<std::string>{FLine(1, "data\\a.txt", t.clean, t.work),
                                      FLine(2, "to_a.txt", t.clean, t.work)}));
  ExpectArchiveOf(ArchivePath(t.work, "to_a.txt"), t.clean / "data" / "a.txt", "to_a.txt");
  EXPECT_FALSE(fs::exists(t.work / "Upload" / "loop"));
  EXPECT_FALSE(fs::exists(t.work / "Upload" / "out"));
}
#endif

TEST(BuildRun, NoFolderSelectedTouchesNothing) {
  Tree t;
  RunResult r = RunBuild("", t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::NothingSelected);
  EXPECT_EQ(r.message, "Select the clean client folder first.");
  EXPECT_FALSE(fs::exists(t.work / "Upload"));
}

TEST(BuildRun, CleanFolderThatCannotBeListedFails) {
  Tree t;
  RunResult r = RunBuild(t.tmp.path() / "no-such-folder", t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find("no-such-folder: No such file or directory."), std::string::npos)
      << r.message;
  EXPECT_FALSE(fs::exists(t.work / "Upload"));
}

TEST(BuildRun, CancelBeforeTheWalkWritesNothing) {
  Tree t;
  MakeAwkwardTree(t);
  BuildJob job({t.clean.string(), t.work.string(), "Ostrivane.exe", 2});
  job.RequestCancel();
  job.Run();
  EXPECT_EQ(job.Outcome(), BuildOutcome::Cancelled);
  EXPECT_FALSE(fs::exists(t.work / "Upload"));
}

TEST(BuildRun, StartedJobReportsProgressAndEnds) {
  Tree t;
  MakeAwkwardTree(t);
  BuildJob job({t.clean.string(), t.work.string(), "Ostrivane.exe", 2});
  job.Start();
  job.Wait();
  ASSERT_TRUE(job.IsDone());
  EXPECT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  EXPECT_EQ(job.FileTotal(), kAwkwardFiles);
  EXPECT_EQ(job.FilesDone(), kAwkwardFiles - 1);
}

TEST(FileSizeOf, GivesTheTrueSizeOrMinusOne) {
  TempDir tmp;
  tmp.Write("small", "12345");
  tmp.Write("huge", "");
  fs::resize_file(tmp.path() / "huge", (uint64_t{5} << 30) + 3);  // sparse
  EXPECT_EQ(FileSizeOf((tmp.path() / "small").string()), 5);
  EXPECT_EQ(FileSizeOf((tmp.path() / "huge").string()), (int64_t{5} << 30) + 3);
  EXPECT_EQ(FileSizeOf((tmp.path() / "missing").string()), -1);
  EXPECT_EQ(FileSizeOf(tmp.str()), -1);
}

}  // namespace
