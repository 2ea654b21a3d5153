#include "common/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct JoinCase {
  std::string folder;
  std::string relative;
  std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.folder << " + " << c.relative; }

class JoinPathTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, Joins) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(JoinPath(c.folder, c.relative), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPathTest,
    testing::Values(
        JoinCase{"/game", "a.txt", "/game/a.txt"}, JoinCase{"/game/", "a.txt", "/game/a.txt"},
        JoinCase{"/game", "system\\option.ini", "/game/system/option.ini"},
        JoinCase{"/game", "a\\b\\c.dat", "/game/a/b/c.dat"},
        JoinCase{"/game/", "\\a\\b", "/game/a/b"}, JoinCase{"/game", "//a", "/game/a"},
        JoinCase{"base", "x/y", "base/x/y"}, JoinCase{"", "a\\b", "a/b"},
        JoinCase{"/", "etc\\hosts", "/etc/hosts"},
#ifdef _WIN32
        // A folder as Windows spells it keeps its own last separator.
        JoinCase{"C:\\game\\", "system\\option.ini", "C:\\game\\system/option.ini"},
        JoinCase{"C:\\game\\", "\\a", "C:\\game\\a"},
        JoinCase { "C:\\game", "a.txt", "C:\\game/a.txt" }
#else
        // On Linux "\\" is a letter of a folder's name like any other.
        JoinCase{"/odd\\", "a.txt", "/odd\\/a.txt"}
#endif
        ));

struct PartCase {
  std::string path;
  std::string fileName;
  std::string folder;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.path; }

class PathPartsTest : public testing::TestWithParam<PartCase> {};

TEST_P(PathPartsTest, SplitsNameAndFolder) {
  const PartCase& c = GetParam();
  EXPECT_EQ(FileNamePart(c.path), c.fileName);
  EXPECT_EQ(FolderPart(c.path), c.folder);
}

const PartCase kPartCases[] = {
    {"/game/system/option.ini", "option.ini", "/game/system"},
    {"updates.lst", "updates.lst", ""},
#ifdef _WIN32  // "\" separates folders in a local path too
    {"data\\maps\\a.map", "a.map", "data\\maps"},
    {"/game/data\\a.map", "a.map", "/game/data"},
    {"C:\\game\\option.ini", "option.ini", "C:\\game"},
#else  // "\" is part of a name in a local path
    {"data\\maps\\a.map", "a.map", ""},
    {"/game/data\\a.map", "a.map", "/game"},
#endif
    {"/game/", "", "/game"},
    {"/hosts", "hosts", "/"},
    {"", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PathPartsTest, testing::ValuesIn(kPartCases));

struct SafeCase {
  std::string relative;
  bool safe;
};

void PrintTo(const SafeCase& c, std::ostream* os) { *os << testing::PrintToString(c.relative); }

class SafeRelativePathTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeRelativePathTest, Judges) {
  EXPECT_EQ(IsSafeRelativePath(GetParam().relative), GetParam().safe) << GetParam().relative;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeRelativePathTest,
    testing::Values(SafeCase{"a.txt", true}, SafeCase{"system\\option.ini", true},
                    SafeCase{"data/maps/a.map", true}, SafeCase{"...", false},
                    SafeCase{"a..b\\c", true}, SafeCase{"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0", true},
                    SafeCase{"", false}, SafeCase{"\\a", false}, SafeCase{"/etc/hosts", false},
                    SafeCase{"..\\a", false}, SafeCase{"a\\..\\..\\b", false},
                    SafeCase{"a/../b", false}, SafeCase{".\\a", false}, SafeCase{"a\\\\b", false},
                    SafeCase{"a\\", false}, SafeCase{"..", false}, SafeCase{"C:\\a", false},
                    SafeCase{"c:a", false}, SafeCase{"a:b", false}, SafeCase{"a\nb", false},
                    SafeCase{std::string("a\0b", 3), false}, SafeCase{"a\x7f", false},
                    SafeCase{"a\tb", false}, SafeCase{"dir \\x", false}, SafeCase{"a\\ x", false},
                    SafeCase{"a:b.dat", false},
                    // What Windows turns into something else, in any segment.
                    SafeCase{"nul.txt", false}, SafeCase{"data\\Com1.dat", false},
                    SafeCase{"aux\\x.bin", false}, SafeCase{"data\\file.", false},
                    SafeCase{"data.\\x.bin", false}, SafeCase{"...\\x.bin", false},
                    SafeCase{"a\\b.txt:stream", false}, SafeCase{"data\\nullish.txt", true},
                    SafeCase{"data\\com10.txt", true}));

// The one rule both programs apply to a file or folder name of the package: what the builder
// refuses to publish is exactly what the updater refuses to follow.
struct NameCase {
  std::string name;
  bool carried;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << testing::PrintToString(c.name); }

class PackageNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(PackageNameTest, RefusedExactlyWhenThePackageCannotCarryIt) {
  const NameCase& c = GetParam();
  EXPECT_EQ(PackageNameRefusal(c.name).empty(), c.carried) << PackageNameRefusal(c.name);
  // A list path with that name as one of its segments is judged alike by the updater (a name
  // holding a separator would be read as two segments there).
  if (c.name.find_first_of("\\/") == std::string::npos) {
    EXPECT_EQ(IsSafeRelativePath(c.name), c.carried);
    EXPECT_EQ(IsSafeRelativePath("data\\" + c.name + "\\x.bin"), c.carried);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageNameTest,
    testing::Values(NameCase{"plain.txt", true}, NameCase{"a b.txt", true},
                    NameCase{".hidden", true}, NameCase{"caf\xC3\xA9.ini", true},
                    NameCase{"x=y;[z].txt", true}, NameCase{"my file #1?.txt", true},
                    NameCase{"a..b", true}, NameCase{"a|b", false}, NameCase{"|", false},
                    NameCase{"a\rb", false}, NameCase{"a\nb", false}, NameCase{"Icon\r", false},
                    NameCase{" lead", false}, NameCase{"trail ", false}, NameCase{"\ttab", false},
                    NameCase{"tab\t", false}, NameCase{"a\tb.dat", false},
                    NameCase{"a\x01z", false},
                    NameCase{"a\x7F"
                             "b",
                             false},
                    NameCase{std::string("a\0b", 3), false}, NameCase{"a:b.dat", false},
                    NameCase{"C:", false}, NameCase{"a\\b", false}, NameCase{"a/b", false},
                    NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                    // Windows drops dots and blanks at the end of a name.
                    NameCase{"...", false}, NameCase{"file.", false}, NameCase{"a. .", false},
                    NameCase{"name. ", false},
                    // Device names, in any letter case, with or without an extension.
                    NameCase{"CON", false}, NameCase{"con", false}, NameCase{"Prn", false},
                    NameCase{"AUX", false}, NameCase{"nul", false}, NameCase{"nul.txt", false},
                    NameCase{"NUL.tar.gz", false}, NameCase{"Com1.dat", false},
                    NameCase{"COM9", false}, NameCase{"com0", false}, NameCase{"LPT1", false},
                    NameCase{"lpt9.log", false}, NameCase{"nul .txt", false},
                    NameCase{"COM\xC2\xB9", false}, NameCase{"lpt\xC2\xB3.txt", false},
                    // Only the whole name before the first dot is a device's.
                    NameCase{"console.log", true}, NameCase{"nullish.txt", true},
                    NameCase{"com10.txt", true}, NameCase{"COM", true}, NameCase{"lpt", true},
                    NameCase{"auxi.dat", true}, NameCase{".con", true}, NameCase{"my.nul", true},
                    NameCase{"con_1", true}, NameCase{"COM\xC2\xB4", true},
                    NameCase{"\xD0\xA1ON.txt", true}));

TEST(PackageNameTest, RefusalSaysWhy) {
  EXPECT_NE(PackageNameRefusal("a:b.dat").find("\":\""), std::string::npos);
  EXPECT_NE(PackageNameRefusal("a|b").find("\"|\""), std::string::npos);
  EXPECT_NE(PackageNameRefusal("a\x7F").find("control character"), std::string::npos);
  EXPECT_NE(PackageNameRefusal("a\nb").find("line break"), std::string::npos);
  EXPECT_NE(PackageNameRefusal("x ").find("blank"), std::string::npos);
  EXPECT_NE(PackageNameRefusal("x.").find("dot"), std::string::npos);
  EXPECT_NE(PackageNameRefusal("Com1.dat").find("device"), std::string::npos);
}

class PlainFileNameTest : public testing::TestWithParam<SafeCase> {};

TEST_P(PlainFileNameTest, Judges) {
  EXPECT_EQ(IsPlainFileName(GetParam().relative), GetParam().safe) << GetParam().relative;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainFileNameTest,
                         testing::Values(SafeCase{"Ostrivane.exe", true}, SafeCase{"a b", true},
                                         SafeCase{"...", false}, SafeCase{"", false},
                                         SafeCase{"Ostrivane.exe.", false},
                                         SafeCase{"Ostrivane.exe ", false}, SafeCase{"nul", false},
                                         SafeCase{"Com1.exe", false}, SafeCase{".", false},
                                         SafeCase{"..", false}, SafeCase{"a/b", false},
                                         SafeCase{"a\\b", false}, SafeCase{"c:x", false},
                                         SafeCase{"a\rb", false}));

}  // namespace
