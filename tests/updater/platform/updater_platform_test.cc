// The updater's system services that both systems have, run on each (under Wine for Windows).
#include <gtest/gtest.h>

#include <string>

#include "common/platform/file.h"
#include "updater/platform/platform.h"

namespace {

using namespace platform;

struct AddressCase {
  std::string text;
  const char* canonical;  // nullptr: no address
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.text; }

class Addresses : public testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, ComeOutInTheSystemsOneSpelling) {
  std::string canonical = "untouched";
  const bool address = CanonicalIpAddress(GetParam().text, canonical);
  if (GetParam().canonical == nullptr) {
    EXPECT_FALSE(address);
    EXPECT_EQ(canonical, "untouched");
  } else {
    EXPECT_TRUE(address);
    EXPECT_EQ(canonical, GetParam().canonical);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Addresses,
    testing::Values(AddressCase{"192.0.2.7", "192.0.2.7"}, AddressCase{"127.0.0.1", "127.0.0.1"},
                    AddressCase{"2001:DB8:0:0:0:0:0:7", "2001:db8::7"},
                    AddressCase{"2001:db8::7", "2001:db8::7"}, AddressCase{"::1", "::1"},
                    AddressCase{"", nullptr}, AddressCase{"localhost", nullptr},
                    AddressCase{"192.0.2", nullptr}, AddressCase{"192.0.2.256", nullptr},
                    AddressCase{" 192.0.2.7", nullptr}, AddressCase{"192.0.2.7 ", nullptr},
                    AddressCase{std::string("192.0.2.7\0evil", 14), nullptr},
                    AddressCase{"2001:db8::7::1", nullptr}));

TEST(RunningProgram, KnowsItsOwnProcessAndFile) {
  EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(ProcessRunning(-1));
  const std::string program = OwnProgramPath();
  PathInfo info;
  ASSERT_FALSE(QueryPath(program, info)) << program;
  EXPECT_EQ(info.kind, PathKind::kFile);
  EXPECT_NE(program.find("updater_platform_test"), std::string::npos) << program;
}

TEST(SystemFolders, AreKnown) {
  const std::string folder = SystemHostsFolder();
  PathInfo info;
  ASSERT_FALSE(QueryPath(folder, info)) << folder;
  EXPECT_EQ(info.kind, PathKind::kFolder);
  EXPECT_FALSE(DesktopFolder().empty());
}

// Each system runs its own script; both texts are written everywhere.
TEST(ReplacementScript, IsTheOneThisSystemRuns) {
#ifdef _WIN32
  EXPECT_EQ(ReplacementScriptName(), "Update.bat");
  EXPECT_EQ(ReplacementScriptText("C:\\K", "O.exe", 7, true), UpdateBatWaitingText(7, true));
  EXPECT_EQ(ReplacementScriptArguments("O.exe"), std::vector<std::string>{"O.exe"});
#else
  EXPECT_EQ(ReplacementScriptName(), "Update.sh");
  EXPECT_EQ(ReplacementScriptText("/k", "o", 7, true), UpdateShText("/k", "o", 7, true));
#endif
}

}  // namespace
