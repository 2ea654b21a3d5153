#include "common/ini_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// ---- reading ----

struct ReadCase {
  const char* name;
  std::string content;
  std::string section;
  std::string key;
  std::string expected;  // with "<default>" as the caller's default
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsAsTheProfileFunctionsDo) {
  const ReadCase& c = GetParam();
  TempDir dir;
  IniFile ini(dir.Write("a.ini", c.content).string());
  EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
  EXPECT_EQ(ini.KeyExists(c.section, c.key), c.expected != "<default>");
}

const std::string kOption =
    "; game options\r\n"
    "[Video]\r\n"
    "GamePlayViewportX=1024\r\n"
    "  GamePlayViewportY \t=\t 768 \t\r\n"
    "Caption = two  words \r\n"
    "Formula=a=b=c\r\n"
    "Empty=\r\n"
    "Blanks=   \r\n"
    "RefreshRate=75\r\n"
    "RefreshRate=85\r\n"
    "\r\n"
    ";ColorBits=32\r\n"
    "no equals sign here\r\n"
    "=orphan value\r\n"
    "[ Game ]  trailing words\r\n"
    "PartyLooting=2\r\n"
    "[video]\r\n"
    "ColorBits=16\r\n"
    "RefreshRate=100\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    testing::Values(
        ReadCase{"plain", kOption, "Video", "GamePlayViewportX", "1024"},
        ReadCase{"section_case", kOption, "VIDEO", "GamePlayViewportX", "1024"},
        ReadCase{"key_case", kOption, "video", "gameplayviewportx", "1024"},
        ReadCase{"blanks_trimmed", kOption, "Video", "GamePlayViewportY", "768"},
        ReadCase{"inner_blanks_kept", kOption, "Video", "Caption", "two  words"},
        ReadCase{"first_equals_splits", kOption, "Video", "Formula", "a=b=c"},
        ReadCase{"present_empty", kOption, "Video", "Empty", ""},
        ReadCase{"present_blanks_only", kOption, "Video", "Blanks", ""},
        ReadCase{"first_duplicate_wins", kOption, "Video", "RefreshRate", "75"},
        // A comment is a key line like any other, whose name nobody asks for.
        ReadCase{"comment_is_a_key_nobody_asks_for", kOption, "Video", ";ColorBits", "32"},
        ReadCase{"commented_key_missing", kOption, "Video", "ColorBits", "<default>"},
        ReadCase{"line_without_equals", kOption, "Video", "no equals sign here", "<default>"},
        ReadCase{"empty_key", kOption, "Video", "", "orphan value"},
        ReadCase{"header_trimmed", kOption, "Game", "PartyLooting", "2"},
        ReadCase{"missing_key", kOption, "Game", "Missing", "<default>"},
        ReadCase{"missing_section", kOption, "Sound", "Volume", "<default>"},
        ReadCase{"key_in_other_section", kOption, "Game", "GamePlayViewportX", "<default>"},
        ReadCase{"later_same_named_section_shadowed", kOption, "Video", "ColorBits", "<default>"},
        // Lines above the first header belong to no section; "[]" is the section "".
        ReadCase{"key_before_any_section", "Top=1\r\n[a]\r\nb=2\r\n", "", "Top", "<default>"},
        ReadCase{"empty_section_name", "Top=1\r\n[]\r\nTop=2\r\n", "", "Top", "2"},
        // The names a caller gives are looked up without their blanks.
        ReadCase{"caller_names_trimmed", kOption, " Video\t", " GamePlayViewportX ", "1024"},
        // VT, FF and ^Z are blanks too; a lone CR ends a line as LF and CR LF do.
        ReadCase{"other_blanks", "[a]\r\n\v\fk\x1A=\f v\x1A\v\r\n", "a", "k", "v"},
        ReadCase{"cr_lines", "[a]\rk=v\rz=w\r", "a", "z", "w"},
        ReadCase{"cr_lines_header", "[a]\rk=v\r[b]\rz=w", "b", "z", "w"},
        ReadCase{"cr_cr_lf", "[a]\r\r\nk=v\r\r\n", "a", "k", "v"},
        // The last "]" of a line closes the section's name.
        ReadCase{"last_bracket_closes", "[a]b] x\r\nk=1\r\n[a]\r\nk=2\r\n", "a]b", "k", "1"},
        ReadCase{"last_bracket_first_section", "[a]b]\r\nk=1\r\n[a]\r\nk=2\r\n", "a", "k", "2"},
        // A line without "=" is the key without a value: it reads as missing and hides the
        // key's later lines.
        ReadCase{"line_without_equals_hides", "[a]\r\nk\r\nk=v\r\n", "a", "k", "<default>"},
        ReadCase{"line_without_equals_after", "[a]\r\nk=v\r\nk\r\n", "a", "k", "v"},
        ReadCase{"lf_lines", "[a]\nk=v\nz=w\n", "a", "z", "w"},
        ReadCase{"mixed_lines", "[a]\r\nk=v\nz=w\r\n", "a", "k", "v"},
        ReadCase{"last_line_without_end", "[a]\r\nk=last", "a", "k", "last"},
        ReadCase{"missing_bracket_is_no_header", "[a]\r\n[b\r\nk=1\r\n", "a", "k", "1"},
        ReadCase{"missing_bracket_is_a_key", "[a]\r\n[b=1\r\n", "a", "[b", "1"},
        ReadCase{"missing_bracket_section_absent", "[a]\r\n[b\r\nk=1\r\n", "b", "k", "<default>"},
        ReadCase{"indented_header", "  \t[a]\r\nk=1\r\n", "a", "k", "1"},
        ReadCase{"utf8_mark_before_first_header", "\xEF\xBB\xBF[a]\r\nk=1\r\n", "a", "k", "1"},
        ReadCase{"eight_bit_text_kept", "[a]\r\nk=\xD0\xF3\xF1\r\n", "a", "k", "\xD0\xF3\xF1"},
        ReadCase{"empty_file", "", "a", "k", "<default>"},
        // One pair of matching quotes around the whole trimmed value is dropped.
        ReadCase{"double_quotes_dropped", "[main]\r\nCustomName=\"Upd.exe\"\r\n", "main",
                 "CustomName", "Upd.exe"},
        ReadCase{"single_quotes_dropped", "[main]\r\nCustomName='Upd.exe'\r\n", "main",
                 "CustomName", "Upd.exe"},
        ReadCase{"quotes_inside_blanks", "[a]\r\nk = \" two  words \" \t\r\n", "a", "k",
                 " two  words "},
        ReadCase{"empty_quotes", "[a]\r\nk=\"\"\r\n", "a", "k", ""},
        ReadCase{"only_the_outer_pair", "[a]\r\nk=\"\"x\"\"\r\n", "a", "k", "\"x\""},
        ReadCase{"other_kind_inside", "[a]\r\nk='say \"hi\"'\r\n", "a", "k", "say \"hi\""},
        ReadCase{"mismatched_quotes_kept", "[a]\r\nk=\"Upd.exe'\r\n", "a", "k", "\"Upd.exe'"},
        ReadCase{"opening_quote_only_kept", "[a]\r\nk=\"Upd.exe\r\n", "a", "k", "\"Upd.exe"},
        ReadCase{"closing_quote_only_kept", "[a]\r\nk=Upd.exe'\r\n", "a", "k", "Upd.exe'"},
        ReadCase{"lone_quote_kept", "[a]\r\nk=\"\r\n", "a", "k", "\""},
        ReadCase{"inner_quotes_kept", "[a]\r\nk=a \"b\" c\r\n", "a", "k", "a \"b\" c"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(IniFileTest, MissingFileOrFolderReadsAsEmpty) {
  TempDir dir;
  IniFile noFile((dir.path() / "none.ini").string());
  EXPECT_EQ(noFile.ReadString("main", "NewsUrl", "dflt"), "dflt");
  EXPECT_EQ(noFile.ReadInteger("files", "fcount", 7), 7);
  EXPECT_FALSE(noFile.KeyExists("main", "NewsUrl"));
  IniFile noFolder((dir.path() / "system" / "option.ini").string());
  EXPECT_EQ(noFolder.ReadString("Video", "ColorBits", ""), "");
  IniFile folder(dir.str());
  EXPECT_EQ(folder.ReadString("a", "b", "dflt"), "dflt");
}

TEST(IniFileTest, TheFileIsReadOnceWhenTheObjectIsMade) {
  TempDir dir;
  std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n").string();
  IniFile ini(path);
  dir.Write("a.ini", "[a]\r\nk=2\r\n");
  EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
  EXPECT_EQ(IniFile(path).ReadString("a", "k", ""), "2");
}

// As the profile functions list them: every header (but "[]") and every key line with a value of
// the section's first occurrence (but comments and empty names), once per line, in file order.
TEST(IniFileTest, ListsSectionsAndKeysInFileOrder) {
  TempDir dir;
  IniFile ini(dir.Write("a.ini", kOption + "[]\r\nx=1\r\n").string());
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Video", "Game", "video"}));
  EXPECT_EQ(ini.ReadSection("VIDEO"),
            (std::vector<std::string>{"GamePlayViewportX", "GamePlayViewportY", "Caption",
                                      "Formula", "Empty", "Blanks", "RefreshRate", "RefreshRate"}));
  EXPECT_EQ(ini.ReadSection("game"), (std::vector<std::string>{"PartyLooting"}));
  EXPECT_EQ(ini.ReadSection(""), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(ini.ReadSection("Sound").empty());
}

TEST(IniFileTest, IntegerReadsSeeTheValueWithoutItsQuotes) {
  TempDir dir;
  IniFile ini(dir.Write("a.ini", "[Video]\r\nA=\"75\"\r\nB='0x4B'\r\nC=\" 75\"\r\n").string());
  EXPECT_EQ(ini.ReadInteger("Video", "A", -1), 75);
  EXPECT_EQ(ini.ReadInteger("Video", "B", -1), 75);
  EXPECT_EQ(ini.ReadInteger("Video", "C", -1), -1);  // the blank inside the quotes stays
}

// ---- integers ----

struct IntegerCase {
  std::string text;
  bool converts;
  int32_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IniIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ConvertsOrGivesTheDefault) {
  const IntegerCase& c = GetParam();
  int32_t value = 1234;
  EXPECT_EQ(ParseIniInteger(c.text, value), c.converts) << '"' << c.text << '"';
  if (c.converts) {
    EXPECT_EQ(value, c.value) << c.text;
  }

  TempDir dir;
  IniFile ini(dir.Write("a.ini", "[Video]\r\nRefreshRate=" + c.text + "\r\n").string());
  EXPECT_EQ(ini.ReadInteger("Video", "RefreshRate", -77), c.converts ? c.value : -77)
      << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniIntegerTest,
    testing::Values(
        IntegerCase{"75", true, 75}, IntegerCase{"0x4B", true, 75}, IntegerCase{"0X4b", true, 75},
        IntegerCase{"0x0000004B", true, 75}, IntegerCase{"0X", false, 0},
        IntegerCase{"0x", false, 0}, IntegerCase{"0xG", false, 0}, IntegerCase{"0x4B0", true, 1200},
        IntegerCase{"$1F", true, 31}, IntegerCase{"$1f", true, 31}, IntegerCase{"$", false, 0},
        IntegerCase{"$x1", false, 0}, IntegerCase{"-5", true, -5}, IntegerCase{"+7", true, 7},
        IntegerCase{"007", true, 7}, IntegerCase{"0", true, 0}, IntegerCase{"-0", true, 0},
        IntegerCase{"12abc", false, 0}, IntegerCase{"", false, 0}, IntegerCase{"+", false, 0},
        IntegerCase{"-", false, 0}, IntegerCase{"--5", false, 0}, IntegerCase{"-$1F", false, 0},
        IntegerCase{"-0x10", false, 0}, IntegerCase{"1.5", false, 0}, IntegerCase{"1e3", false, 0},
        IntegerCase{"1 2", false, 0}, IntegerCase{"true", false, 0},
        IntegerCase{"2147483647", true, 2147483647}, IntegerCase{"2147483648", false, 0},
        IntegerCase{"-2147483648", true, INT32_MIN}, IntegerCase{"-2147483649", false, 0},
        IntegerCase{"99999999999999999999", false, 0}, IntegerCase{"0x7FFFFFFF", true, 2147483647},
        IntegerCase{"0xFFFFFFFF", true, -1}, IntegerCase{"$80000000", true, INT32_MIN},
        IntegerCase{"0x100000000", false, 0}, IntegerCase{"0x0000000000000001", true, 1}));

// ---- writing ----

struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheLineItMust) {
  const WriteCase& c = GetParam();
  TempDir dir;
  std::string path = dir.Write("option.ini", c.before).string();
  IniFile ini(path);
  ini.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(dir.Read("option.ini"), c.after);
  EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value);
  EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "<default>"), c.value);
}

const std::string kGame =
    "; written by the game\r\n"
    "\r\n"
    "[Video]\r\n"
    "  GamePlayViewportX = 800 \r\n"
    "GamePlayViewportY=600\r\n"
    "\r\n"
    "; sound follows\r\n"
    "[Sound]\r\n"
    "Volume=5\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Values(
        // A replaced line is written key=value, without the blanks it had, the key spelt as in
        // the file.
        WriteCase{"replace_writes_key_equals_value", kGame, "video", "gameplayviewportx", "1024",
                  "; written by the game\r\n\r\n[Video]\r\nGamePlayViewportX=1024\r\n"
                  "GamePlayViewportY=600\r\n\r\n; sound follows\r\n[Sound]\r\nVolume=5\r\n"},
        WriteCase{"replace_blanks_around_equals", "[Video]\r\nGamePlayViewportY = 1024\r\n",
                  "Video", "GamePlayViewportY", "768", "[Video]\r\nGamePlayViewportY=768\r\n"},
        WriteCase{"replace_tabs_and_quotes", "[a]\r\n\tName\t=\t\"old\"\t\r\n", "A", "NAME", "new",
                  "[a]\r\nName=new\r\n"},
        WriteCase{"replace_with_empty", kGame, "Sound", "Volume", "",
                  "; written by the game\r\n\r\n[Video]\r\n  GamePlayViewportX = 800 \r\n"
                  "GamePlayViewportY=600\r\n\r\n; sound follows\r\n[Sound]\r\nVolume=\r\n"},
        // After the section's last line that is not blank, a comment included.
        WriteCase{"add_key_after_last_line", kGame, "VIDEO", "ColorBits", "16",
                  "; written by the game\r\n\r\n[Video]\r\n  GamePlayViewportX = 800 \r\n"
                  "GamePlayViewportY=600\r\n\r\n; sound follows\r\nColorBits=16\r\n[Sound]\r\n"
                  "Volume=5\r\n"},
        WriteCase{"add_key_after_line_without_equals", "[a]\r\nx=1\r\nflag\r\n\r\n[b]\r\n", "a",
                  "y", "2", "[a]\r\nx=1\r\nflag\r\ny=2\r\n\r\n[b]\r\n"},
        // The key's line without "=" is the one that gets the value.
        WriteCase{"line_without_equals_gets_the_value", "[a]\r\n  Flag \r\nflag=old\r\n", "a",
                  "FLAG", "on", "[a]\r\nFlag=on\r\nflag=old\r\n"},
        WriteCase{"cr_lines_keep_theirs", "[a]\rx=1\r[b]\ry=2", "a", "z", "3",
                  "[a]\rx=1\rz=3\r[b]\ry=2"},
        WriteCase{"cr_last_line_gets_an_end", "[a]\rx=1", "a", "z", "3", "[a]\rx=1\rz=3\r"},
        WriteCase{"add_key_to_last_section", kGame, "Sound", "Music", "on",
                  "; written by the game\r\n\r\n[Video]\r\n  GamePlayViewportX = 800 \r\n"
                  "GamePlayViewportY=600\r\n\r\n; sound follows\r\n[Sound]\r\nVolume=5\r\n"
                  "Music=on\r\n"},
        WriteCase{"add_section_at_end", kGame, "Game", "PartyLooting", "0",
                  kGame + "[Game]\r\nPartyLooting=0\r\n"},
        WriteCase{"add_key_to_section_without_keys", "[Video]\r\n\r\n[Game]\r\nA=1\r\n", "Video",
                  "ColorBits", "32", "[Video]\r\nColorBits=32\r\n\r\n[Game]\r\nA=1\r\n"},
        WriteCase{"first_of_same_named_sections", "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=2\r\n", "a", "y",
                  "3", "[a]\r\nx=1\r\ny=3\r\n[b]\r\n[A]\r\ny=2\r\n"},
        WriteCase{"first_of_duplicate_keys", "[a]\r\nk=1\r\nk=2\r\n", "a", "K", "3",
                  "[a]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"lf_file_gets_lf", "[a]\nx=1\n", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
        WriteCase{"first_line_end_decides", "[a]\nx=1\r\n", "a", "y", "2", "[a]\nx=1\r\ny=2\n"},
        WriteCase{"last_line_without_end", "[a]\r\nx=1", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"last_line_without_end_new_section", "[a]\nx=1", "b", "y", "2",
                  "[a]\nx=1\n[b]\ny=2\n"},
        WriteCase{"replace_in_last_line_without_end", "[a]\r\nx=1", "a", "x", "22", "[a]\r\nx=22"},
        WriteCase{"empty_file", "", "Video", "ColorBits", "16", "[Video]\r\nColorBits=16\r\n"},
        WriteCase{"value_with_blanks_and_eight_bit", "[a]\r\n", "a", "k", "\xC8\xE3\xF0\xE0 1",
                  "[a]\r\nk=\xC8\xE3\xF0\xE0 1\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Windows has no permission bits but read-only.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(IniFileTest, WriteCreatesAMissingFileButNotItsFolder) {
  TempDir dir;
  std::string path = (dir.path() / "option.ini").string();
  IniFile ini(path);
  ini.WriteString("Video", "GamePlayViewportX", "");
  ini.WriteString("Video", "ColorBits", "16");
  ini.WriteInteger("Game", "PartyLooting", -1);
  EXPECT_EQ(dir.Read("option.ini"),
            "[Video]\r\nGamePlayViewportX=\r\nColorBits=16\r\n[Game]\r\nPartyLooting=-1\r\n");
  IniFile again(path);
  EXPECT_TRUE(again.KeyExists("Video", "GamePlayViewportX"));
  EXPECT_EQ(again.ReadString("Video", "GamePlayViewportX", "<default>"), "");
  EXPECT_EQ(again.ReadInteger("Game", "PartyLooting", 0), -1);

  std::string nested = (dir.path() / "system" / "option.ini").string();
  IniFile noFolder(nested);
  try {
    noFolder.WriteString("Video", "ColorBits", "16");
    FAIL() << "wrote into a missing folder";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nested);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "system"));
}

TEST(IniFileTest, WriteKeepsThePermissionBits) {
  TempDir dir;
  std::string path = dir.Write("option.ini", "[a]\r\nk=1\r\n").string();
  fs::permissions(path, fs::perms(0604));
  IniFile(path).WriteString("a", "k", "2");
  EXPECT_EQ(ModeOf(path), 0604u);
  EXPECT_EQ(dir.Read("option.ini"), "[a]\r\nk=2\r\n");
}
#endif

struct FailureCase {
  const char* name;
  bool readOnlyFile;
  bool readOnlyFolder;
  bool deleteKey;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class IniWriteFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(IniWriteFailureTest, ThrowsTheMessageAndChangesNothing) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const std::string before = "[Video]\r\nColorBits=32\r\n";
  std::string path = dir.Write("system/option.ini", before).string();
  fs::path folder = dir.path() / "system";
  if (c.readOnlyFile) fs::permissions(path, fs::perms(0444));
  if (c.readOnlyFolder) fs::permissions(folder, fs::perms(0555));

  IniFile ini(path);
  try {
    if (c.deleteKey)
      ini.DeleteKey("Video", "ColorBits");
    else
      ini.WriteString("Video", "ColorBits", "16");
    FAIL() << "the write went through";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(path, fs::perms(0644));
  EXPECT_EQ(dir.Read("system/option.ini"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // The failed change is not kept back to ride along with the next write.
  EXPECT_EQ(ini.ReadString("Video", "ColorBits", ""), "32");
  ini.WriteString("Video", "RefreshRate", "75");
  EXPECT_EQ(dir.Read("system/option.ini"), "[Video]\r\nColorBits=32\r\nRefreshRate=75\r\n");
}

const FailureCase kFailureCases[] = {
    {"read_only_file", true, false, false},
    {"delete_in_read_only_file", true, false, true},
#ifndef _WIN32  // a Windows folder has no write permission to take away
    {"read_only_folder", false, true, false},
    {"delete_in_read_only_folder", false, true, true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteFailureTest, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(IniFileTest, AFolderInTheFilesPlaceIsNotWrittenOver) {
  TempDir dir;
  dir.Write("option.ini/inner", "x");
  std::string path = (dir.path() / "option.ini").string();
  IniFile ini(path);
  EXPECT_THROW(ini.WriteString("a", "k", "v"), IniWriteError);
  EXPECT_EQ(dir.Read("option.ini/inner"), "x");
}

struct BadNameCase {
  const char* name;
  std::string section;
  std::string key;
  std::string value;
};

void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.name; }

class IniBadNameTest : public testing::TestWithParam<BadNameCase> {};

// Such a write would put text in the file that reads back as another key, a comment or a header.
TEST_P(IniBadNameTest, IsRefusedAndTheFileKept) {
  const BadNameCase& c = GetParam();
  TempDir dir;
  const std::string before = "[a]\r\nk=1\r\n";
  std::string path = dir.Write("a.ini", before).string();
  IniFile ini(path);
  EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), IniWriteError);
  EXPECT_EQ(dir.Read("a.ini"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniBadNameTest,
                         testing::Values(BadNameCase{"line_break_in_value", "a", "k", "1\r\n[b]"},
                                         BadNameCase{"newline_in_value", "a", "x", "1\nz=2"},
                                         BadNameCase{"equals_in_key", "a", "x=y", "1"},
                                         BadNameCase{"comment_key", "a", ";x", "1"},
                                         BadNameCase{"header_key", "a", "[b]", "1"},
                                         BadNameCase{"empty_key", "a", "", "1"},
                                         BadNameCase{"blank_around_key", "a", " k", "1"},
                                         BadNameCase{"empty_section", "", "k", "1"},
                                         BadNameCase{"bracket_in_section", "a]b", "k", "1"},
                                         BadNameCase{"blank_around_section", "a ", "k", "1"},
                                         BadNameCase{"line_break_in_section", "a\nb", "k", "1"}),
                         [](const testing::TestParamInfo<BadNameCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- deleting ----

TEST(IniFileTest, DeleteKeyRemovesItsFirstLineAndNothingElse) {
  TempDir dir;
  std::string path = dir.Write("updater.ini",
                               "[main]\r\n"
                               "NewsUrl=http://127.0.0.1/news\r\n"
                               "linkname = Game\r\n"
                               "; keep me\r\n"
                               "LinkName=Second\r\n"
                               "[edit]\r\n"
                               "LinkName=other section\r\n"
                               "EXEPath=system\\game.exe")
                         .string();
  IniFile ini(path);
  ini.DeleteKey("MAIN", "LinkName");
  // As with the system, the key's second line now takes its place.
  const std::string afterFirst =
      "[main]\r\nNewsUrl=http://127.0.0.1/news\r\n; keep me\r\nLinkName=Second\r\n[edit]\r\n"
      "LinkName=other section\r\nEXEPath=system\\game.exe";
  EXPECT_EQ(dir.Read("updater.ini"), afterFirst);
  EXPECT_EQ(ini.ReadString("main", "LinkName", ""), "Second");
  EXPECT_EQ(IniFile(path).ReadString("main", "LinkName", ""), "Second");

  ini.DeleteKey(" main ", " LinkName ");
  const std::string after =
      "[main]\r\nNewsUrl=http://127.0.0.1/news\r\n; keep me\r\n[edit]\r\n"
      "LinkName=other section\r\nEXEPath=system\\game.exe";
  EXPECT_EQ(dir.Read("updater.ini"), after);
  EXPECT_FALSE(ini.KeyExists("main", "LinkName"));
  EXPECT_FALSE(IniFile(path).KeyExists("main", "LinkName"));
  EXPECT_EQ(ini.ReadString("edit", "LinkName", ""), "other section");

  // Absent keys and sections are no error and leave the file as it is.
  ini.DeleteKey("main", "LinkName");
  ini.DeleteKey("nothing", "LinkName");
  EXPECT_EQ(dir.Read("updater.ini"), after);

  std::string missing = (dir.path() / "none.ini").string();
  IniFile(missing).DeleteKey("main", "LinkName");
  EXPECT_FALSE(fs::exists(missing));
}

// The value goes in without its leading blanks, as the system writes it; those at its end stay
// in the file (and read away).
TEST(IniFileTest, AValueGoesInWithoutItsLeadingBlanks) {
  TempDir dir;
  std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n").string();
  IniFile ini(path);
  ini.WriteString("a", "k", " \t2 ");
  ini.WriteString("a", "n", "\f new");
  EXPECT_EQ(dir.Read("a.ini"), "[a]\r\nk=2 \r\nn=new\r\n");
  EXPECT_EQ(IniFile(path).ReadString("a", "k", ""), "2");
}

// A line without "=" is the key's line as much as one with it: deleting takes it. When the first
// section of the name lacks the key, the system looks on in the later ones of that name.
TEST(IniFileTest, DeleteKeyTakesALineWithoutEqualsAndLooksInLaterSections) {
  TempDir dir;
  std::string path = dir.Write("a.ini", "[a]\r\nflag\r\nflag=1\r\n[A]\r\nx=2\r\n").string();
  IniFile ini(path);
  ini.DeleteKey("a", "flag");
  EXPECT_EQ(dir.Read("a.ini"), "[a]\r\nflag=1\r\n[A]\r\nx=2\r\n");
  ini.DeleteKey("a", "X");
  EXPECT_EQ(dir.Read("a.ini"), "[a]\r\nflag=1\r\n[A]\r\n");
}

// What would change nothing writes nothing: the system compares the value as it stands, quotes
// and all, and leaves the line (and a file it could not write) alone.
TEST(IniFileTest, WritingTheSameValueWritesNothing) {
  TempDir dir;
  const std::string before = "[Video]\r\n  ColorBits = 32 \r\nName=\"x\"\r\n";
  std::string path = dir.Write("option.ini", before).string();
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  IniFile ini(path);
  ini.WriteString("video", "colorbits", "32");
  ini.WriteString("Video", "Name", "\"x\"");
  EXPECT_EQ(dir.Read("option.ini"), before);
  EXPECT_THROW(ini.WriteString("Video", "Name", "x"), IniWriteError);
  fs::permissions(path, fs::perms(0644));
  ini.WriteString("Video", "Name", "x");
  EXPECT_EQ(dir.Read("option.ini"), "[Video]\r\n  ColorBits = 32 \r\nName=x\r\n");
}

}  // namespace
