#include "common/update_list.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "common/ini_file.h"
#include "common/list_lines.h"
#include "tests/support/temp_dir.h"

namespace {

using Texts = std::vector<std::string>;

// ---- SplitFromEnd ----

struct SplitCase {
  std::string value;
  std::string delimiters;
  Texts expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class SplitFromEndTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFromEndTest, GivesTheFieldsLastFirst) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(SplitFromEnd(c.value, c.delimiters), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFromEndTest,
    testing::Values(SplitCase{"a|b|c", "|", {"c", "b", "a"}}, SplitCase{"a||b", "|", {"b", "a"}},
                    SplitCase{"x|1|2|", "|", {"2", "1", "x"}}, SplitCase{"", "|", {}},
                    SplitCase{"alone", "|", {"alone"}}, SplitCase{"|", "|", {}},
                    SplitCase{"||a||", "|", {"a"}}, SplitCase{"|a", "|", {"a"}},
                    SplitCase{"data\\x.bin|123|456|n", "|", {"n", "456", "123", "data\\x.bin"}},
                    SplitCase{
                        "Ostrivane.exe|4294967295|-1", "|", {"-1", "4294967295", "Ostrivane.exe"}},
                    SplitCase{"a|b/c", "|/", {"c", "b", "a"}}, SplitCase{"a|b", "", {"a|b"}},
                    SplitCase{"a b", "|", {"a b"}}));

// ---- ReplaceAllText ----

struct ReplaceCase {
  std::string source;
  std::string pattern;
  std::string replacement;
  std::string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << '"' << c.source << "\" \"" << c.pattern << "\" \"" << c.replacement << '"';
}

class ReplaceAllTextTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTextTest, ReplacesLeftToRightWithoutOverlap) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceAllText(c.source, c.pattern, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTextTest,
    testing::Values(ReplaceCase{"a\\b\\c", "\\", "/", "a/b/c"}, ReplaceCase{"aaa", "aa", "b", "ba"},
                    ReplaceCase{"aaaa", "aa", "b", "bb"}, ReplaceCase{"abc", "", "x", "abc"},
                    ReplaceCase{"abc", "d", "x", "abc"}, ReplaceCase{"", "a", "x", ""},
                    ReplaceCase{"aa", "a", "aa", "aaaa"}, ReplaceCase{"aAa", "A", "b", "aba"},
                    ReplaceCase{"/up/a.txt", "/up/", "", "a.txt"},
                    ReplaceCase{"abab", "ab", "ab", "abab"},
                    ReplaceCase{"x\\\\y", "\\", "/", "x//y"}));

// ---- the writer ----

class ListFileTest : public testing::Test {
 protected:
  std::string ListPath() const { return (dir_.path() / "updates.lst").string(); }
  TempDir dir_;
};

TEST_F(ListFileTest, LinesEndWithCrLfAndCreateEmptiesAnOlderList) {
  dir_.Write("updates.lst", "an older list that is long\r\n");
  CreateListFile(ListPath(), "[self]");
  EXPECT_EQ(dir_.Read("updates.lst"), "[self]\r\n");
  AppendListLines(ListPath(), {FormatIamLine("Ostrivane.exe", 10, 20)});
  AppendListLines(ListPath(), {"[misc]", "Server=127.0.0.1", "ModifyHost=0", "[files]"});
  AppendListLines(ListPath(), {});
  EXPECT_EQ(dir_.Read("updates.lst"),
            "[self]\r\nIAM=Ostrivane.exe|10|20\r\n[misc]\r\nServer=127.0.0.1\r\n"
            "ModifyHost=0\r\n[files]\r\n");
}

TEST_F(ListFileTest, FailuresThrowWithThePathAndThePlatformsText) {
  std::string inMissingFolder = (dir_.path() / "Upload" / "updates.lst").string();
  try {
    CreateListFile(inMissingFolder, "[self]");
    FAIL() << "created a list in a missing folder";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(inMissingFolder), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  // Appending never makes a list that lacks its first line.
  EXPECT_THROW(AppendListLines(ListPath(), {"[misc]"}), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(ListPath()));

#ifndef _WIN32  // Windows has no device that refuses data
  // A device that takes no data fails the write itself.
  try {
    AppendListLines("/dev/full", {"F1=a|1|2|n"});
    FAIL() << "a failed write was reported as done";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
  }
#endif
}

TEST_F(ListFileTest, ALineBreakInsideALineIsRefusedBeforeAnythingIsWritten) {
  CreateListFile(ListPath(), "[files]");
  EXPECT_THROW(AppendListLines(ListPath(), {"F1=a|1|2|n", FormatFileLine(2, "b\r\nF3=c", 1, 2)}),
               std::system_error);
  EXPECT_THROW(AppendListLines(ListPath(), {"F1=x\ny|1|2|n"}), std::system_error);
  EXPECT_EQ(dir_.Read("updates.lst"), "[files]\r\n");
  EXPECT_THROW(CreateListFile(ListPath(), "[self]\n"), std::system_error);
}

// ---- QueueListEntries ----

class QueueTest : public ListFileTest {
 protected:
  Texts Queue(int mode, const std::string& filesSection, ListReading* reading = nullptr) {
    dir_.Write("updates.lst",
               "[self]\r\nIAM=Ostrivane.exe|1|2\r\n[misc]\r\nServer=10.0.0.1\r\n"
               "ModifyHost=0\r\n[files]\r\n" +
                   filesSection);
    Texts work;
    ListReading r = QueueListEntries(mode, ListPath(), work);
    if (reading != nullptr) *reading = r;
    return work;
  }
};

TEST_F(QueueTest, AListWrittenForThreeFilesIsQueuedWholeByTheFullCheck) {
  CreateListFile(ListPath(), "[self]");
  AppendListLines(ListPath(), {FormatIamLine("Ostrivane.exe", 99, 10)});
  AppendListLines(ListPath(),
                  {"[misc]", "Server=127.0.0.1", "ModifyHost=0", "[files]", "fcount=3"});
  AppendListLines(ListPath(), {FormatFileLine(1, "a.txt", 11, 100)});
  AppendListLines(ListPath(), {FormatFileLine(2, "system\\game.exe", 22, 200)});
  AppendListLines(ListPath(), {FormatFileLine(3, "data\\maps\\m.map", 33, 300)});

  Texts work{"already queued"};
  QueueListEntries(2, ListPath(), work);
  EXPECT_EQ(work, (Texts{"already queued", "a.txt|11|100|n", "system\\game.exe|22|200|n",
                         "data\\maps\\m.map|33|300|n"}));
  Texts startUp;
  QueueListEntries(1, ListPath(), startUp);
  EXPECT_TRUE(startUp.empty());

  IniFile list(ListPath());
  EXPECT_EQ(SplitFromEnd(list.ReadString("self", "IAM", ""), "|"),
            (Texts{"10", "99", "Ostrivane.exe"}));
  EXPECT_EQ(list.ReadString("misc", "Server", "127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(list.ReadString("misc", "ModifyHost", "0"), "0");
}

struct QueueCase {
  const char* name;
  std::string files;  // the [files] section's lines
  Texts startUp;      // mode 1
  Texts fullCheck;    // mode 2
  ListReading reading = ListReading::kRead;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class QueueCaseTest : public QueueTest, public testing::WithParamInterface<QueueCase> {};

TEST_P(QueueCaseTest, QueuesByFlagLetterInKeyOrder) {
  const QueueCase& c = GetParam();
  ListReading reading = ListReading::kStopped;
  EXPECT_EQ(Queue(1, c.files, &reading), c.startUp);
  EXPECT_EQ(reading, c.reading);
  EXPECT_EQ(Queue(2, c.files, &reading), c.fullCheck);
  EXPECT_EQ(reading, c.reading);
  for (int mode : {0, 3, -1}) {
    EXPECT_TRUE(Queue(mode, c.files, &reading).empty()) << mode;
    EXPECT_EQ(reading, c.reading) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueCaseTest,
    testing::Values(
        QueueCase{"one_n", "fcount=1\r\nF1=a|1|2|n\r\n", {}, {"a|1|2|n"}},
        // A list without a count it can mean is no list: nothing is queued and the reader says so.
        QueueCase{"fcount_missing", "F1=a|1|2|n\r\nF2=b|1|2|c\r\n", {}, {}, ListReading::kUnusable},
        QueueCase{"fcount_zero", "fcount=0\r\nF1=a|1|2|n\r\nF2=b|1|2|c\r\n", {}, {}},
        QueueCase{"fcount_not_a_number",
                  "fcount=abc\r\nF1=a|1|2|n\r\nF2=b|1|2|c\r\n",
                  {},
                  {},
                  ListReading::kUnusable},
        QueueCase{"fcount_negative", "fcount=-3\r\nF1=a|1|2|n\r\n", {}, {}, ListReading::kUnusable},
        QueueCase{"fcount_negative_in_hex",
                  "fcount=0xFFFFFFFF\r\nF1=a|1|2|n\r\n",
                  {},
                  {},
                  ListReading::kUnusable},
        QueueCase{"fcount_beyond_the_integers",
                  "fcount=2147483648\r\nF1=a|1|2|n\r\n",
                  {},
                  {},
                  ListReading::kUnusable},
        QueueCase{"fcount_in_a_later_files_section",
                  "F1=a|1|2|n\r\n[other]\r\n[files]\r\nfcount=1\r\n",
                  {},
                  {},
                  ListReading::kUnusable},
        QueueCase{"fcount_after_the_entries", "F1=a|1|2|n\r\nfcount=1\r\n", {}, {"a|1|2|n"}},
        QueueCase{"first_duplicate_wins_also_when_empty_or_another_flag",
                  "fcount=2\r\nF1=\r\nF2=b|1|2|c\r\nF1=a|1|2|n\r\nF2=b|1|2|n\r\n",
                  {"b|1|2|c"},
                  {}},
        QueueCase{"duplicates_out_of_order",
                  "fcount=3\r\nF3=c|1|2|n\r\nF1=a|1|2|n\r\nF3=x|1|2|n\r\nF1=y|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "c|1|2|n"}},
        QueueCase{"fcount_hex",
                  "fcount=0x2\r\nF1=a|1|2|n\r\nF2=b|1|2|n\r\nF3=c|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "b|1|2|n"}},
        QueueCase{"capital_letters_match_nothing",
                  "fcount=2\r\nF1=data\\x.bin|123|456|N\r\nF2=y|1|2|C\r\n",
                  {},
                  {}},
        QueueCase{"c_and_n_go_to_one_pass_each",
                  "fcount=4\r\nF1=a|1|2|c\r\nF2=b|1|2|n\r\nF3=c|1|2|x\r\nF4=d|1|2|c\r\n",
                  {"a|1|2|c", "d|1|2|c"},
                  {"b|1|2|n"}},
        QueueCase{"fcount_larger_than_keys",
                  "fcount=9\r\nF1=a|1|2|n\r\nF3=c|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "c|1|2|n"}},
        QueueCase{"fcount_smaller_than_keys",
                  "fcount=2\r\nF1=a|1|2|n\r\nF2=b|1|2|n\r\nF3=c|1|2|n\r\nF4=d|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "b|1|2|n"}},
        QueueCase{"empty_keys_skipped",
                  "fcount=3\r\nF1=a|1|2|n\r\nF2=\r\nF3=c|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "c|1|2|n"}},
        QueueCase{"key_order_not_file_order",
                  "fcount=3\r\nF3=c|1|2|n\r\nF1=a|1|2|n\r\nF2=b|1|2|n\r\n",
                  {},
                  {"a|1|2|n", "b|1|2|n", "c|1|2|n"}},
        QueueCase{"key_names_without_regard_to_case",
                  "FCOUNT=2\r\nf1=a|1|2|n\r\nF2 = b|1|2|n \r\n",
                  {},
                  {"a|1|2|n", "b|1|2|n"}},
        QueueCase{
            "first_duplicate_wins", "fcount=1\r\nF1=a|1|2|n\r\nf1=b|1|2|n\r\n", {}, {"a|1|2|n"}},
        QueueCase{"other_keys_ignored",
                  "fcount=10\r\nF01=z|1|2|n\r\nF+2=y|1|2|n\r\nF=x|1|2|n\r\nG3=w|1|2|n\r\n"
                  "F10=v|1|2|n\r\nF11=u|1|2|n\r\n",
                  {},
                  {"v|1|2|n"}},
        QueueCase{"quoted_values_read_without_their_quotes",
                  "fcount=\"2\"\r\nF1=\"a|1|2|n\"\r\nF2='b b|1|2|n'\r\n",
                  {},
                  {"a|1|2|n", "b b|1|2|n"}},
        QueueCase{"short_values_passed_on", "fcount=2\r\nF1=n\r\nF2=odd|c\r\n", {"odd|c"}, {"n"}},
        QueueCase{"huge_fcount",
                  "fcount=2147483647\r\nF2=b|1|2|n\r\nF2147483647=z|1|2|n\r\n"
                  "F2147483648=over|1|2|n\r\n",
                  {},
                  {"b|1|2|n", "z|1|2|n"}},
        QueueCase{"lf_list_no_final_line_end",
                  "fcount=2\nF1=a|1|2|c\nF2=b|1|2|c",
                  {"a|1|2|c", "b|1|2|c"},
                  {}},
        // The rules of every INI reading: a lone CR ends a line, a line without "=" hides the
        // key's later lines, comments and empty names are keys nobody asks for.
        QueueCase{"cr_list", "fcount=2\rF1=a|1|2|c\rF2=b|1|2|n", {"a|1|2|c"}, {"b|1|2|n"}},
        QueueCase{"line_without_equals_hides_the_entry",
                  "fcount=2\r\nF1\r\nF1=a|1|2|n\r\nF2=b|1|2|n\r\n",
                  {},
                  {"b|1|2|n"}},
        QueueCase{"fcount_without_equals_is_no_count",
                  "fcount\r\nfcount=1\r\nF1=a|1|2|n\r\n",
                  {},
                  {},
                  ListReading::kUnusable},
        QueueCase{"comments_and_empty_names",
                  "fcount=2\r\n;F1=x|1|2|n\r\n=y|1|2|n\r\nF2=b|1|2|n\r\n",
                  {},
                  {"b|1|2|n"}}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST_F(QueueTest, NoListQueuesNothing) {
  Texts work{"kept"};
  EXPECT_EQ(QueueListEntries(2, (dir_.path() / "none.lst").string(), work), ListReading::kMissing);
  EXPECT_EQ(QueueListEntries(1, (dir_.path() / "none.lst").string(), work), ListReading::kMissing);
  EXPECT_EQ(work, Texts{"kept"});
}

// What a server may send in place of a list: each is refused as a whole, nothing is queued and
// none of its values is read.
TEST_F(QueueTest, WhatIsNoListIsUnusable) {
  const std::string goodList =
      "[self]\r\nIAM=Ostrivane.exe|1|2\r\n[misc]\r\nServer=10.0.0.9\r\n[files]\r\n"
      "fcount=1\r\nF1=a|1|2|n\r\n";
  // Filled up with zero bytes after the good lines: one long line that says nothing.
  auto writeFilledUpTo = [&](uintmax_t size) {
    dir_.Write("updates.lst", goodList);
    std::filesystem::resize_file(ListPath(), size);
  };
  {
    SCOPED_TRACE("web page");
    dir_.Write("updates.lst",
               "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>\n"
               "<body><p>fcount=1</p><p>F1=a|1|2|n</p></body></html>\n");
    Texts work;
    EXPECT_EQ(QueueListEntries(2, ListPath(), work), ListReading::kUnusable);
    EXPECT_TRUE(work.empty());
  }
  {
    SCOPED_TRACE("over the cap");
    writeFilledUpTo(kMaxListBytes + 1);
    Texts work;
    EXPECT_EQ(QueueListEntries(2, ListPath(), work), ListReading::kUnusable);
    EXPECT_TRUE(work.empty());
    EXPECT_EQ(ReadListString(ListPath(), "misc", "Server", "none"), "none");
  }
  {
    SCOPED_TRACE("at the cap");
    writeFilledUpTo(kMaxListBytes);
    Texts work;
    EXPECT_EQ(QueueListEntries(2, ListPath(), work), ListReading::kRead);
    EXPECT_EQ(work, Texts{"a|1|2|n"});
    EXPECT_EQ(ReadListString(ListPath(), "misc", "Server", "none"), "10.0.0.9");
  }
}

TEST_F(QueueTest, AStopRequestEndsTheReadingAndQueuesNothing) {
  std::string files = "fcount=1\r\nF1=a|1|2|n\r\n";
  for (int i = 0; i < 200000; ++i) files += "\r\n";
  dir_.Write("updates.lst", "[files]\r\n" + files);
  std::stop_source stop;
  stop.request_stop();
  Texts work{"kept"};
  EXPECT_EQ(QueueListEntries(2, ListPath(), work, stop.get_token()), ListReading::kStopped);
  EXPECT_EQ(work, Texts{"kept"});
}

#ifndef _WIN32  // measured in a forked child, which Windows has not
// Peak memory that read takes in a child process of its own (so nothing this test program did
// before counts), less the bytes of the result it returns; -1 when the child failed.
long GrowthKiBBesidesResult(size_t (*read)(const std::string& path), const std::string& path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    size_t resultBytes = read(path);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    long grownKiB = after.ru_maxrss - before.ru_maxrss - static_cast<long>(resultBytes / 1024);
    bool written = ::write(pipeFds[1], &grownKiB, sizeof grownKiB) == sizeof grownKiB;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  long grownKiB = -1;
  if (pid < 0 || ::read(pipeFds[0], &grownKiB, sizeof grownKiB) != sizeof grownKiB) grownKiB = -1;
  ::close(pipeFds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grownKiB : -1;
}

// What the work list itself holds: its strings and their own buffers.
size_t BytesHeldBy(const Texts& work) {
  size_t bytes = work.capacity() * sizeof(std::string);
  for (const std::string& s : work)
    if (s.capacity() > std::string().capacity()) bytes += s.capacity() + 1;
  return bytes;
}

// Reading the list costs memory in proportion to its size, whatever its lines are: millions of
// blank lines once took a hundred times their size. The start-up entries fill the work list,
// which is the result and not counted.
TEST_F(QueueTest, MemoryStaysWithinAFewTimesTheListsSize) {
  struct Case {
    const char* name;
    std::string (*line)(int n);
  };
  const Case cases[] = {
      {"blank lines", [](int) { return std::string("\n"); }},
      {"short keys", [](int) { return std::string("k=\n"); }},
      {"headers after the files", [](int) { return std::string("[x]\n"); }},
      {"full check entries", [](int n) { return "F" + std::to_string(n) + "=d\\f|1|2|n\r\n"; }},
      {"start-up entries", [](int n) { return "F" + std::to_string(n) + "=d\\f|1|2|c\r\n"; }},
  };
  const size_t size = 4u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "[files]\r\nfcount=2147483647\r\n";
    text.reserve(size + 64);
    for (int n = 1; text.size() < size; ++n) text += c.line(n);
    dir_.Write("updates.lst", text);
    text = std::string();
    long queueKiB = GrowthKiBBesidesResult(
        [](const std::string& path) {
          Texts work;
          if (QueueListEntries(1, path, work) != ListReading::kRead) ::_exit(2);
          return BytesHeldBy(work);
        },
        ListPath());
    long valueKiB = GrowthKiBBesidesResult(
        [](const std::string& path) {
          if (ReadListString(path, "files", "none", "-") != "-") ::_exit(2);
          return size_t{0};
        },
        ListPath());
    ASSERT_GE(queueKiB, 0) << "the reading failed";
    ASSERT_GE(valueKiB, 0) << "the reading failed";
    EXPECT_LT(queueKiB, static_cast<long>(4 * size / 1024)) << "KiB for a list of " << size;
    EXPECT_LT(valueKiB, static_cast<long>(4 * size / 1024)) << "KiB for a list of " << size;
  }
}
#endif

// The other values of the list are read as IniFile reads them.
TEST_F(QueueTest, SingleValuesReadAsTheIniReaderReadsThem) {
  dir_.Write("updates.lst",
             "IAM=before any section\r\n[Self]\r\n iam = Ostrivane.exe|1|2 \r\nIAM=second\r\n"
             "[misc]\r\n;Server=10.0.0.8\r\nModifyHost=1\r\nQuoted = \" a b \" \r\n"
             "Bare\rbare=1\r[odd]name] x\r\nk=2\r\n"
             "[files]\r\nfcount=0\r\n"
             "[misc]\r\nServer=10.0.0.7\r\n");
  IniFile ini(ListPath());
  const std::pair<const char*, const char*> keys[] = {
      {"self", "IAM"},     {"misc", "Server"}, {"MISC", "modifyhost"}, {"misc", "quoted"},
      {"files", "fcount"}, {"none", "IAM"},    {"self", "none"},       {"misc", ";server"},
      {"misc", "bare"},    {"odd]name", "k"}};
  for (const auto& [section, key] : keys) {
    SCOPED_TRACE(std::string(section) + "/" + key);
    EXPECT_EQ(ReadListString(ListPath(), section, key, "<default>"),
              ini.ReadString(section, key, "<default>"));
  }
  EXPECT_EQ(ReadListString(ListPath(), "self", "IAM", ""), "Ostrivane.exe|1|2");
  EXPECT_EQ(ReadListString(ListPath(), "misc", "Server", "127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ReadListString(ListPath(), "misc", "Quoted", ""), " a b ");
  EXPECT_EQ(ReadListString(ListPath(), "misc", "bare", "<default>"), "<default>");
  EXPECT_EQ(ReadListString(ListPath(), "odd]name", "k", ""), "2");
  EXPECT_EQ(ReadListString((dir_.path() / "none.lst").string(), "self", "IAM", "-"), "-");
}

TEST_F(QueueTest, AHundredThousandEntriesAreAllQueuedInOrder) {
  const int count = 100000;
  std::string files = "fcount=" + std::to_string(count) + "\r\n";
  for (int n = 1; n <= count; ++n)
    files += "F" + std::to_string(n) + "=d\\f" + std::to_string(n) + "|1|2|" +
             (n % 3 == 0 ? "c" : "n") + "\r\n";
  Texts fullCheck = Queue(2, files);
  ASSERT_EQ(fullCheck.size(), static_cast<size_t>(count - count / 3));
  EXPECT_EQ(fullCheck.front(), "d\\f1|1|2|n");
  EXPECT_EQ(fullCheck[2], "d\\f4|1|2|n");
  EXPECT_EQ(fullCheck.back(), "d\\f100000|1|2|n");
  Texts startUp = Queue(1, files);
  ASSERT_EQ(startUp.size(), static_cast<size_t>(count / 3));
  for (size_t i = 0; i < startUp.size(); ++i)
    ASSERT_EQ(startUp[i], "d\\f" + std::to_string(3 * (i + 1)) + "|1|2|c");
}

}  // namespace
