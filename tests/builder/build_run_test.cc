// End-to-end runs of the builder over real folders: the list byte for byte, the archives checked
// by unzip and by our reader, and every way a run can end.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "builder/build_job.h"
#include "builder/entry_archive.h"
#include "builder/staging.h"
#include "common/crc32.h"
#include "common/zip_archive.h"
#include "tests/builder/folder_snapshot.h"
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

// A path below the clean folder as the walk spells it in its messages.
std::string InClean(const fs::path& clean, const std::string& relative) {
  return Utf8Of(clean) + "/" + relative;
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

// The closing message's line for something the walk left out.
const char kOwnNameWhy[] =
    "the updater keeps this name for its own file at the top of the client folder";
const char kOutputWhy[] = "the build writes the package there";
std::string LeftOutLine(const std::string& path, const std::string& why) {
  return "\nLeft out \"" + path + "\": " + why + ".";
}

// Files named like the updater but for letter case. Windows' names ignore letter case: there
// such a file would be the updater's own, and cannot lie beside it.
#ifdef _WIN32
const std::vector<std::string> kCaseTwins = {};
#else
const std::vector<std::string> kCaseTwins = {"ostrivane.exe"};
#endif

// The closing message's lines for the case twins at the top of the clean folder.
std::string CaseTwinLines(const fs::path& clean) {
  std::string lines;
  for (const std::string& twin : kCaseTwins)
    lines += LeftOutLine(InClean(clean, twin), kOwnNameWhy);
  return lines;
}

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
  // Put, with every name kept as given. Windows' plain paths drop a trailing dot or blank and
  // open a device in place of a device's name; the "\\?\" form reaches such names, and NTFS
  // holds them.
  void PutExact(const std::string& relative, const std::string& content) const {
#ifdef _WIN32
    std::wstring path = L"\\\\?\\" + fs::absolute(clean).make_preferred().wstring();
    const std::wstring names = PathOf(relative).wstring();
    size_t start = 0;
    for (size_t slash; (slash = names.find(L'/', start)) != std::wstring::npos; start = slash + 1) {
      path += L"\\" + names.substr(start, slash - start);
      fs::create_directory(path);
    }
    path += L"\\" + names.substr(start);
    std::ofstream out(fs::path(path), std::ios::binary);
    out << content;
    ASSERT_TRUE(out) << relative;
#else
    Put(relative, content);
#endif
  }
};

// The awkward tree: nested and empty folders, empty and hidden files, blanks and letters outside
// ASCII in names, a read-only file, a 64 KiB file, the updater's namesake in a sub-folder and a
// file named like the updater but for letter case (which is the updater itself on Windows, so it
// is left out).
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

const std::vector<std::string> kAwkwardOrder = {".hidden",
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
// Every file the walk meets: the listed ones, the updater, its namesake in a sub-folder and the
// case twins it leaves out.
const int64_t kAwkwardFiles = static_cast<int64_t>(kAwkwardOrder.size() + 2 + kCaseTwins.size());
const std::string kAwkwardDone = "Done." + std::to_string(kAwkwardFiles) + " files packed.";

TEST(BuildRun, PacksTheAwkwardTreeAndListsItByteForByte) {
  Tree t;
  MakeAwkwardTree(t);
  t.tmp.Write("work/settings.ini", "[main]\r\nServer=10.1.2.3\r\nModHost=1\r\n");

  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, kAwkwardDone + CaseTwinLines(t.clean));

  std::string expected = Header(t.clean, t.work, "Ostrivane.exe", "10.1.2.3", "1", 11);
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
  for (const std::string& twin : kCaseTwins)
    EXPECT_FALSE(fs::exists(t.work / "Upload" / (twin + ".zip")));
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
  BuildJob job({Utf8Of(t.clean), Utf8Of(t.work), "Ostrivane.exe", 2});
  job.Run();
  ASSERT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  std::string first = ReadList(t.work);
  job.Run();
  ASSERT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  EXPECT_EQ(job.Message(), kAwkwardDone + CaseTwinLines(t.clean));
  EXPECT_EQ(ReadList(t.work), first);
  EXPECT_EQ(job.FilesDone(), 12);  // the updater and eleven listed files
}

TEST(BuildRun, MissingUpdaterLeavesUploadAloneAndASecondRunSucceeds) {
  Tree t;
  for (const std::string& twin : kCaseTwins) t.Put(twin, "letter case differs");
  t.Put("sub/file.txt", "x");
  t.tmp.Write("work/Upload/updates.lst", "an older list\r\n");
  const auto before = Snapshot(t.work / "Upload");

  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::UpdaterMissing);
  EXPECT_EQ(r.message, "Ostrivane.exe not found in \"clean\" directory");
  EXPECT_EQ(Differences(Snapshot(t.work / "Upload"), before),
            std::vector<std::string>{});  // not even mirror folders

  t.Put("Ostrivane.exe", "the updater");
  r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done." + std::to_string(2 + kCaseTwins.size()) + " files packed." +
                           CaseTwinLines(t.clean));
  EXPECT_EQ(ReadList(t.work), Header(t.clean, t.work, "Ostrivane.exe", "127.0.0.1", "0", 1) +
                                  FLine(1, "sub\\file.txt", t.clean, t.work) + "\r\n");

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

TEST(BuildRun, UpdaterOnlyInASubFolderFailsBeforeWriting) {
  Tree t;
  t.Put("a.txt", "a");
  t.Put("sub/Ostrivane.exe", "namesake");
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find(InClean(t.clean, "Ostrivane.exe")), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("No such file or directory"), std::string::npos) << r.message;
  EXPECT_EQ(fs::directory_iterator(t.work), fs::directory_iterator());  // nothing at all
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
  EXPECT_EQ(fs::directory_iterator(t.work), fs::directory_iterator());  // nothing at all
}

const Refusal kRefusals[] = {
    Refusal{"LeadingBlank", [](const Tree& t) { t.Put(" lead.txt", "x"); }, "/ lead.txt"},
    Refusal{"Byte7F", [](const Tree& t) { t.Put("a\x7Fz.dat", "x"); }, "a\\x7Fz.dat\""},
    Refusal{"FourGiB",
            [](const Tree& t) {
              t.Put("huge.bin", "");
              fs::resize_file(t.clean / "huge.bin", uint64_t{4} << 30);  // sparse
            },
            "huge.bin\": at 4294967296 bytes it does not fit"},
    Refusal{"FourGiBLessOne",
            [](const Tree& t) {
              t.Put("huge.bin", "");
              fs::resize_file(t.clean / "huge.bin", (uint64_t{4} << 30) - 1);
            },
            "huge.bin\": at 4294967295 bytes it does not fit"},
    Refusal{"OneByteOverTheLimit",
            [](const Tree& t) {
              t.Put("huge.bin", "");
              fs::resize_file(t.clean / "huge.bin", EntryArchiveSourceLimit(8) + 1);
            },
            "huge.bin\": at " + std::to_string(EntryArchiveSourceLimit(8) + 1) + " bytes"},
    Refusal{"UpdaterOverTheLimit",
            [](const Tree& t) {
              fs::resize_file(t.clean / "Ostrivane.exe", EntryArchiveSourceLimit(13) + 1);
            },
            "Ostrivane.exe\": at"},
    // Names Windows turns into something else: a name without its last dot or blank, a device.
    Refusal{"TrailingDot", [](const Tree& t) { t.PutExact("file.", "x"); },
            "file.\": its name ends"},
    Refusal{"TrailingBlank", [](const Tree& t) { t.PutExact("trail.txt ", "x"); }, "trail.txt \""},
    Refusal{"FolderOfDots", [](const Tree& t) { t.PutExact(".../f.txt", "x"); },
            "/...\": its name"},
    Refusal{"FolderWithTrailingBlank", [](const Tree& t) { t.PutExact("dir /f.txt", "x"); },
            "dir \""},
    Refusal{"DeviceName", [](const Tree& t) { t.PutExact("data/nul.txt", "x"); },
            "nul.txt\": its name is a device on Windows"},
    Refusal{"DeviceFolder", [](const Tree& t) { t.PutExact("Com1/f.txt", "x"); },
            "/Com1\": its name"},
    Refusal{"DeviceWithSuperscript", [](const Tree& t) { t.PutExact("LPT\xC2\xB9.log", "x"); },
            "LPT\xC2\xB9.log\": its name is a device on Windows"},
#ifndef _WIN32  // names Windows cannot hold, pipes and links
    // Names Windows holds as one: a player's copy would be each file in turn.
    Refusal{"FilesDifferingInCase",
            [](const Tree& t) {
              t.Put("Data.pak", "x");
              t.Put("data.pak", "y");
            },
            "/data.pak\": its name differs from \""},
    Refusal{"FileAndFolderDifferingInCase",
            [](const Tree& t) {
              t.Put("Maps/a.txt", "x");
              t.Put("maps", "y");
            },
            "/maps\": its name differs from \""},
    Refusal{"FilesInFoldersDifferingInCase",
            [](const Tree& t) {
              t.Put("Data/a.txt", "x");
              t.Put("data/A.TXT", "y");
            },
            "data/A.TXT\": its name differs from \""},
    Refusal{"Bar", [](const Tree& t) { t.Put("a|b.txt", "x"); }, "a|b.txt"},
    Refusal{"CarriageReturn", [](const Tree& t) { t.Put("a\rb.txt", "x"); }, "a\\rb.txt"},
    Refusal{"LineFeed", [](const Tree& t) { t.Put("a\nb.txt", "x"); }, "a\\nb.txt"},
    Refusal{"Backslash", [](const Tree& t) { t.Put("a\\b.txt", "x"); }, "a\\b.txt"},
    Refusal{"FolderWithBar", [](const Tree& t) { t.Put("d|x/f.txt", "x"); }, "d|x"},
    Refusal{"Colon", [](const Tree& t) { t.Put("a:b.dat", "x"); }, "a:b.dat\": its name"},
    Refusal{"Tab", [](const Tree& t) { t.Put("a\tb.dat", "x"); }, "a\\tb.dat\": its name"},
    Refusal{"Byte01", [](const Tree& t) { t.Put("a\x01z.dat", "x"); }, "a\\x01z.dat\""},
    Refusal{"FolderWithColon", [](const Tree& t) { t.Put("d:x/f.txt", "x"); }, "d:x\""},
    Refusal{"FolderWithTab", [](const Tree& t) { t.Put("d\tx/f.txt", "x"); }, "d\\tx\""},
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

#ifndef _WIN32  // one folder can hold both names only where names keep their case
// Folders whose names differ only in letter case are one folder on Windows: what they hold is
// packed as long as no two of their files become one.
TEST(BuildRun, FoldersDifferingOnlyInCaseArePackedWhenTheirFilesDoNotClash) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("Data/a.txt", "a");
  t.Put("data/b.txt", "b");
  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(FileLines(ReadList(t.work)),
            (std::vector<std::string>{FLine(1, "Data\\a.txt", t.clean, t.work),
                                      FLine(2, "data\\b.txt", t.clean, t.work)}));
}
#endif

// Names the updater keeps for its own files at the top of the client folder, in any letter case,
// with the temporary names it writes them through. At the top they are left out (a folder with
// all it holds); one folder down the same names are ordinary files.
const std::vector<std::string> kOwnNamesAtTheTop = {".updater.ini.tmp-AbC123",
                                                    "Ostrivane.exe.New",
                                                    "Ostrivane.exe.zip.minisig.utmp",
#ifndef _WIN32  // Windows cannot hold them beside "updater.ini" and "Ostrivane.exe"
                                                    "UPDATER.INI",
#endif
                                                    "Update.sh",
#ifndef _WIN32
                                                    "oSTRIVANE.EXE",
#endif
                                                    "ostrivane.exe.utmp",
                                                    "update.bat",
                                                    "updater.ini",
                                                    "updates.lst"};

TEST(BuildRun, LeavesOutTheUpdatersOwnNamesAtTheTopAndSaysSo) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("zz.txt", "an ordinary file");
  std::string leftOut;
  // Below the top, one name of those Windows holds as one is enough (two would be refused).
  std::vector<std::string> below;
  for (const std::string& name : kOwnNamesAtTheTop) {
    if (name == "updates.lst")
      t.Put(name + "/inside.txt", "a folder by the list's name");
    else
      t.Put(name, "top " + name);
    if (name != "UPDATER.INI") {
      t.Put("sub/" + name, "below " + name);
      below.push_back(name);
    }
    leftOut += LeftOutLine(InClean(t.clean, name), kOwnNameWhy);
  }
  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  // Every file met counts: the updater, those left out (not the folder), those below and zz.txt.
  EXPECT_EQ(r.message, "Done." + std::to_string(kOwnNamesAtTheTop.size() + below.size() + 1) +
                           " files packed." + leftOut);

  std::vector<std::string> lines;
  for (const std::string& name : below)
    lines.push_back(FLine(static_cast<int>(lines.size() + 1), "sub\\" + name, t.clean, t.work));
  lines.push_back(FLine(static_cast<int>(lines.size() + 1), "zz.txt", t.clean, t.work));
  EXPECT_EQ(FileLines(ReadList(t.work)), lines);
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(t.work / "Upload"))
    top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top,
            (std::vector<std::string>{"Ostrivane.exe.zip", "sub", "updates.lst", "zz.txt.zip"}));
  EXPECT_TRUE(fs::is_regular_file(t.work / "Upload" / "updates.lst"));
}

// Names Windows opens as the updater's own files (a trailing dot or blank dropped, a stream after
// ":") and what a keyed updater keeps beside its list: at the top they are left out and named,
// not refused, although deeper in the tree the same name would be refused. A name that is not
// UTF-8 is packed and listed as the bytes it is.
TEST(BuildRun, OwnNamesAsWindowsReadsThemAreLeftOutAndOtherBytesListedAsTheyAre) {
  const std::vector<std::string> ownAsWindowsReadsThem = {
#ifndef _WIN32  // on Windows they are streams of the file before the ":"
      "Ostrivane.exe. :zone", "UPDATER.INI:x",       "updater.ini::$DATA",
#endif
      "Ostrivane.exe...",     "Update.bat ",         "updater.ini.",
      "updater.state",        "updates.lst.minisig", ".updater.state.tmp-Zz9"};
#ifdef _WIN32  // every name there is UTF-16, so UTF-8 in the list
  const std::string other = "caf\xC3\xA9.txt";
#else
  const std::string other = "caf\xE9.txt";
#endif
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put(other, "another name");
  std::vector<std::string> sorted = ownAsWindowsReadsThem;
  std::sort(sorted.begin(), sorted.end());
  std::string leftOut;
  for (const std::string& name : sorted) {
    t.PutExact(name, "top " + name);
    leftOut += LeftOutLine(InClean(t.clean, name), kOwnNameWhy);
  }
  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done." + std::to_string(sorted.size() + 2) + " files packed." + leftOut);
  EXPECT_EQ(FileLines(ReadList(t.work)),
            std::vector<std::string>{FLine(1, other, t.clean, t.work)});
  ExpectArchiveOf(ArchivePath(t.work, other), t.clean / PathOf(other));
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(t.work / "Upload"))
    top.push_back(Utf8Of(e.path().filename()));
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"Ostrivane.exe.zip", other + ".zip", "updates.lst"}));
}

TEST(BuildRun, TheLargestFileThatFitsIsNotRefusedByTheWalk) {
  // The size check must not refuse what fits: a sparse file of exactly the limit passes the
  // walk, so the run gets as far as the missing updater.
  Tree t;
  t.Put("big.bin", "");
  fs::resize_file(t.clean / "big.bin", EntryArchiveSourceLimit(7));
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::UpdaterMissing) << r.message;
}

#ifndef _WIN32  // no file size limit, no /proc and no links on Windows
// Makes writing past `bytes` into any file fail for the test's lifetime, as a nearly full disk
// would: the write fails with EFBIG instead of the process being killed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

struct MidRunError {
  const char* label;
  std::function<void(const Tree&)> arrange;  // after the good build, before the failing one
  bool diskFull;                             // the failing build runs under a 1 MiB file limit
  std::string named;                         // what the message must name
};

void PrintTo(const MidRunError& e, std::ostream* os) { *os << e.label; }

class FailedBuild : public testing::TestWithParam<std::tuple<MidRunError, unsigned>> {};

// Files f01..f24 and g/inner.txt make a good package first. The next build, over a changed
// tree, fails at f10 while other files are packed around it: the package the players fetch is
// still the good one, byte for byte, in the same folder, and nothing of the failed build stays.
TEST_P(FailedBuild, LeavesUploadExactlyAsItWas) {
  const auto& [error, jobs] = GetParam();
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  for (int i = 1; i <= 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    // f06..f09 take a while to pack, so they are still being packed when f10 fails.
    size_t size = i >= 6 && i <= 9 ? 900000 : static_cast<size_t>(3000 * i);
    t.Put(name, Bytes(size, static_cast<uint32_t>(i)));
  }
  t.Put("g/inner.txt", "inside");
  t.Put("gone.txt", "removed before the next build");
  ASSERT_EQ(RunBuild(t.clean, t.work, "Ostrivane.exe", jobs).outcome, BuildOutcome::Packed);
  const auto before = Snapshot(t.work / "Upload");
  struct stat uploadBefore {};
  ASSERT_EQ(::stat((t.work / "Upload").c_str(), &uploadBefore), 0);

  t.Put("f01.txt", "changed");
  t.Put("h/new.txt", "new");
  fs::remove(t.clean / "gone.txt");
  error.arrange(t);
  RunResult r;
  if (error.diskFull) {
    FileSizeLimit limit(1 << 20);
    r = RunBuild(t.clean, t.work, "Ostrivane.exe", jobs);
  } else {
    r = RunBuild(t.clean, t.work, "Ostrivane.exe", jobs);
  }
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find(error.named), std::string::npos) << r.message;

  EXPECT_EQ(Differences(Snapshot(t.work / "Upload"), before), std::vector<std::string>{});
  ASSERT_FALSE(before.empty());
  struct stat uploadAfter {};
  ASSERT_EQ(::stat((t.work / "Upload").c_str(), &uploadAfter), 0);
  EXPECT_EQ(uploadAfter.st_ino, uploadBefore.st_ino);
  EXPECT_FALSE(fs::exists(t.work / "Upload.staging"));
  EXPECT_FALSE(fs::exists(t.work / "Upload.retired"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBuild,
    testing::Combine(testing::Values(
                         // On a nearly full disk f10's archive cannot be written.
                         MidRunError{"DiskFull",
                                     [](const Tree& t) { t.Put("f10.txt", Bytes(1500000, 10)); },
                                     true, "Upload.staging/f10.txt.zip: File too large"},
                         // A file that cannot be read, even by root: reading the process's own
                         // memory at address 0 fails.
                         MidRunError{"UnreadableFile",
                                     [](const Tree& t) {
                                       fs::remove(t.clean / "f10.txt");
                                       fs::create_symlink("/proc/self/mem", t.clean / "f10.txt");
                                     },
                                     false, "f10.txt: Input/output error"},
                         MidRunError{"UnreadableFirstFile",
                                     [](const Tree& t) {
                                       fs::remove(t.clean / "f01.txt");
                                       fs::create_symlink("/proc/self/mem", t.clean / "f01.txt");
                                     },
                                     false, "f01.txt: Input/output error"},
                         MidRunError{"UnreadableUpdater",
                                     [](const Tree& t) {
                                       fs::remove(t.clean / "Ostrivane.exe");
                                       fs::create_symlink("/proc/self/mem",
                                                          t.clean / "Ostrivane.exe");
                                     },
                                     false, "Ostrivane.exe: Input/output error"}),
                     testing::Values(1u, 2u, 4u, 8u)),
    [](const testing::TestParamInfo<std::tuple<MidRunError, unsigned>>& info) {
      return std::string(std::get<0>(info.param).label) + "_jobs" +
             std::to_string(std::get<1>(info.param));
    });
#endif

TEST(BuildRun, ASuccessfulBuildReplacesUploadWhole) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("keep.txt", "keep");
  t.Put("old/gone.txt", "gone soon");
  ASSERT_EQ(RunBuild(t.clean, t.work).outcome, BuildOutcome::Packed);
  t.tmp.Write("work/Upload/by-hand.txt", "put there by hand");
#ifndef _WIN32  // Windows has no permission bits but read-only
  fs::permissions(t.work / "Upload", fs::perms(0750));
#endif
  fs::remove_all(t.clean / "old");
  // What a build that was killed half way left beside Upload.
  t.tmp.Write("work/Upload.staging/f.zip", "half made");
  t.tmp.Write("work/Upload.retired/updates.lst", "an old list");

  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  std::map<std::string, std::string> expected = {
      {"Ostrivane.exe.zip", SlurpFile(t.work / "Upload" / "Ostrivane.exe.zip")},
      {"keep.txt.zip", SlurpFile(t.work / "Upload" / "keep.txt.zip")},
      {"updates.lst", ReadList(t.work)}};
  EXPECT_EQ(Differences(Snapshot(t.work / "Upload"), expected), std::vector<std::string>{});
  EXPECT_EQ(FLine(1, "keep.txt", t.clean, t.work) + "\r\n",
            ReadList(t.work).substr(ReadList(t.work).find("F1=")));
#ifndef _WIN32
  EXPECT_EQ(fs::status(t.work / "Upload").permissions() & fs::perms::all, fs::perms(0750));
#endif
  EXPECT_FALSE(fs::exists(t.work / "Upload.staging"));
  EXPECT_FALSE(fs::exists(t.work / "Upload.retired"));
}

#ifndef _WIN32  // Wine makes no links
TEST(BuildRun, UploadThroughASymbolicLinkStaysALink) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("a.txt", "a");
  t.tmp.Write("served/game/stale.zip", "from an older build");
  fs::create_directory_symlink(t.tmp.path() / "served" / "game", t.work / "Upload");

  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_TRUE(fs::is_symlink(t.work / "Upload"));
  EXPECT_EQ(fs::read_symlink(t.work / "Upload"), t.tmp.path() / "served" / "game");
  EXPECT_TRUE(fs::exists(t.tmp.path() / "served" / "game" / "a.txt.zip"));
  EXPECT_FALSE(fs::exists(t.tmp.path() / "served" / "game" / "stale.zip"));
  EXPECT_EQ((std::vector<fs::path>{fs::directory_iterator(t.tmp.path() / "served"), {}}),
            (std::vector<fs::path>{t.tmp.path() / "served" / "game"}));
}

// Whatever lies at the build's own names beside Upload goes, but a link there goes alone: what it
// leads to (another folder, the served package) is not the build's to remove.
TEST(BuildRun, LinksAtTheBuildsOwnNamesGoWithoutWhatTheyLeadTo) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.tmp.Write("kept/k.txt", "not the build's");
  for (const char* own : {"Upload.staging", "Upload.retired"})
    fs::create_directory_symlink(t.tmp.path() / "kept", t.work / own);
  RunResult r = RunBuild(t.clean, t.work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(t.tmp.Read("kept/k.txt"), "not the build's");
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.work / "Upload.staging")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.work / "Upload.retired")));
  EXPECT_TRUE(fs::is_regular_file(t.work / "Upload" / "updates.lst"));
}
#endif

TEST(BuildRun, UploadThatIsAFileFailsBeforePacking) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.tmp.Write("work/Upload", "not a folder");
  RunResult r = RunBuild(t.clean, t.work);
  EXPECT_EQ(r.outcome, BuildOutcome::Failed);
  EXPECT_NE(r.message.find("Upload: Not a directory"), std::string::npos) << r.message;
  EXPECT_EQ(t.tmp.Read("work/Upload"), "not a folder");
  EXPECT_FALSE(fs::exists(t.work / "Upload.staging"));
}

TEST(FolderSwap, OneStepExchangesBothFolders) {
  TempDir tmp;
  tmp.Write("new/n.txt", "new");
  tmp.Write("old/o.txt", "old");
  if (!SwapFoldersInOneStep((tmp.path() / "new").string(), (tmp.path() / "old").string()))
    GTEST_SKIP() << "the temporary folder's file system cannot exchange folders in one step";
  EXPECT_EQ(tmp.Read("old/n.txt"), "new");
  EXPECT_EQ(tmp.Read("new/o.txt"), "old");
  EXPECT_THROW(SwapFoldersInOneStep((tmp.path() / "none").string(), (tmp.path() / "old").string()),
               std::system_error);
}

TEST(FolderSwap, TwoStepsReplaceOrPutTheTargetBack) {
  TempDir tmp;
  tmp.Write("new/n.txt", "new");
  tmp.Write("target/t.txt", "old");
  const std::string fresh = (tmp.path() / "new").string();
  const std::string target = (tmp.path() / "target").string();
  const std::string retired = (tmp.path() / "retired").string();
  ReplaceFolderInTwoSteps(fresh, target, retired);
  EXPECT_EQ(tmp.Read("target/n.txt"), "new");
  EXPECT_EQ(tmp.Read("retired/t.txt"), "old");
  EXPECT_FALSE(fs::exists(fresh));

  fs::remove_all(retired);
  EXPECT_THROW(ReplaceFolderInTwoSteps(fresh, target, retired), std::system_error);
  EXPECT_EQ(tmp.Read("target/n.txt"), "new");  // put back where it was
  EXPECT_FALSE(fs::exists(retired));
}

struct InsidePlace {
  const char* work;    // the working folder, below the clean folder
  const char* prefix;  // its relative path in the list, "" for the clean folder itself
};

void PrintTo(const InsidePlace& p, std::ostream* os) { *os << p.work; }

class WorkingFolderInside : public testing::TestWithParam<InsidePlace> {};

// When the working folder lies inside the clean folder, only Upload (and the staging folder) is
// kept out of the walk, and the closing message says so; everything else in the working folder
// is packed like any other file. A second run lists exactly what the first did, not the first
// run's archives.
TEST_P(WorkingFolderInside, OnlyUploadIsLeftOut) {
  const InsidePlace& place = GetParam();
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("a.txt", "a");
  t.Put("z/b.txt", "b");
  const std::string dir = std::string(place.work) == "." ? "" : std::string(place.work) + "/";
  t.Put(dir + "settings.ini", "[main]\r\nServer=10.0.0.9\r\n");
  t.Put(dir + "tool.cfg", "the operator's tool");
  fs::path work = t.clean / place.work;
  RunResult r = RunBuild(t.clean, work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done.5 files packed.");
  std::string first = ReadList(work);
  r = RunBuild(t.clean, work);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(ReadList(work), first);
  EXPECT_EQ(r.message,
            "Done.5 files packed." + LeftOutLine(InClean(t.clean, dir + "Upload"), kOutputWhy));
  const std::string prefix = place.prefix;
  std::vector<std::string> lines = {
      FLine(1, "a.txt", t.clean, work), FLine(2, prefix + "settings.ini", t.clean, work),
      FLine(3, prefix + "tool.cfg", t.clean, work), FLine(4, "z\\b.txt", t.clean, work)};
  EXPECT_EQ(FileLines(first), lines);
  EXPECT_NE(first.find("\r\nServer=10.0.0.9\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Places, WorkingFolderInside,
                         testing::Values(InsidePlace{".", ""}, InsidePlace{"tools", "tools\\"},
                                         InsidePlace{"x/y", "x\\y\\"}));

// What a killed build left beside Upload, when the working folder is the clean folder: the walk
// keeps out of it and says so, and the build removes it.
TEST(BuildRun, LeftoversOfABuildThatWasKilledInsideTheCleanFolderAreNotPacked) {
  Tree t;
  t.Put("Ostrivane.exe", "updater");
  t.Put("a.txt", "a");
  t.Put("Upload.retired/updates.lst", "an old list");
  t.Put("Upload.staging/half.zip", "half made");
  RunResult r = RunBuild(t.clean, t.clean);
  ASSERT_EQ(r.outcome, BuildOutcome::Packed) << r.message;
  EXPECT_EQ(r.message, "Done.2 files packed." +
                           LeftOutLine(InClean(t.clean, "Upload.retired"), kOutputWhy) +
                           LeftOutLine(InClean(t.clean, "Upload.staging"), kOutputWhy));
  EXPECT_EQ(FileLines(ReadList(t.clean)),
            std::vector<std::string>{FLine(1, "a.txt", t.clean, t.clean)});
  EXPECT_FALSE(fs::exists(t.clean / "Upload.staging"));
  EXPECT_FALSE(fs::exists(t.clean / "Upload.retired"));
}

TEST(BuildRun, CleanFolderInsideTheBuildsFoldersIsRefused) {
  Tree t;
  t.tmp.Write("work/Upload/old/Ostrivane.exe", "updater");
  t.tmp.Write("work/Upload.staging/old/Ostrivane.exe", "updater");
  t.tmp.Write("work/Upload.retired/Ostrivane.exe", "updater");
  const auto before = Snapshot(t.work);
  for (const fs::path& clean : {t.work / "Upload", t.work / "Upload" / "old",
                                t.work / "Upload.staging" / "old", t.work / "Upload.retired"}) {
    RunResult r = RunBuild(clean, t.work);
    EXPECT_EQ(r.outcome, BuildOutcome::Failed) << clean;
    EXPECT_NE(r.message.find("inside the build's folder"), std::string::npos) << r.message;
    // A clean folder inside the staging folder is not removed with it.
    EXPECT_EQ(Differences(Snapshot(t.work), before), std::vector<std::string>{});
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
  EXPECT_EQ(fs::directory_iterator(t.work), fs::directory_iterator());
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
  BuildJob job({Utf8Of(t.clean), Utf8Of(t.work), "Ostrivane.exe", 2});
  job.RequestCancel();
  job.Run();
  EXPECT_EQ(job.Outcome(), BuildOutcome::Cancelled);
  EXPECT_FALSE(fs::exists(t.work / "Upload"));
}

TEST(BuildRun, StartedJobReportsProgressAndEnds) {
  Tree t;
  MakeAwkwardTree(t);
  BuildJob job({Utf8Of(t.clean), Utf8Of(t.work), "Ostrivane.exe", 2});
  job.Start();
  job.Wait();
  ASSERT_TRUE(job.IsDone());
  EXPECT_EQ(job.Outcome(), BuildOutcome::Packed) << job.Message();
  EXPECT_EQ(job.FileTotal(), kAwkwardFiles);
  EXPECT_EQ(job.FilesDone(), 12);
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
