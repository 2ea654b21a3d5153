// dravimont-cli building signed packages, as a process, checked with minisign and sha256sum (where
// they run; the Windows build checks with our own verifier and hash, and its packages are checked
// with minisign by tests/windows/same_package_test.sh).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "common/minisign.h"
#include "common/platform/crypto.h"
#include "common/sha256.h"
#include "common/update_list.h"
#include "tests/builder/key_fixtures.h"
#include "tests/builder/run_process.h"
#include "tests/support/minisign_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_system.h"
#ifndef _WIN32
#include "tests/updater/support/minisign_tool.h"
#endif

namespace fs = std::filesystem;
using keyfixtures::EncryptKey;
using keyfixtures::ScopedEnv;

namespace {

struct Key {
  std::string publicKey;  // the base64 line of the public key file
  fs::path secretFile;    // the unencrypted secret key
};

// One of minisign's keys, with its two files in folder.
Key WriteKey(const TempDir& folder, const std::string& name, std::string_view publicKey,
             std::string_view secretKey) {
  folder.Write(name + ".pub",
               "untrusted comment: minisign public key\n" + std::string(publicKey) + "\n");
  return {std::string(publicKey), folder.Write(name + ".key", std::string(secretKey))};
}

#ifdef _WIN32
// Checks a signature the way "minisign -V" does, with our own verifier: the trusted comment when
// it holds, "FAILED: ..." when not.
std::string VerifyOwn(const fs::path& file, const std::string& publicKey) {
  try {
    const MinisignPublicKey key = ParseMinisignPublicKey(publicKey);
    const MinisignSignatureFile sig =
        ParseMinisignSignature(ReadWholeFile(Utf8Of(file) + ".minisig"));
    const MinisignHash hash = MinisignFileHash(Utf8Of(file));
    if (sig.keyId != key.keyId ||
        !platform::Ed25519Verify(
            sig.signature,
            std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), key.key) ||
        !platform::Ed25519Verify(sig.globalSignature, MinisignGlobalMessage(sig), key.key))
      return "FAILED: the signature does not hold";
    return sig.trustedComment;
  } catch (const std::exception& e) {
    return std::string("FAILED: ") + e.what();
  }
}
#endif

class SignedBuild : public testing::Test {
 protected:
  void SetUp() override {
    key_ = WriteKey(tmp_, "operator", minisignfixture::kPublicKey, minisignfixture::kSecretKey);
    tmp_.Write("clean/Ostrivane.exe", "#!/bin/sh\n# the updater\n");
    tmp_.Write("clean/a.txt", "alpha\n");
    tmp_.Write("clean/d/b.txt", std::string(5000, 'b'));
    fs::create_directories(tmp_.path() / "work");
  }
  ProcessResult Build(std::vector<std::string> args, const std::string& work = "work") {
    std::vector<std::string> argv = {DravimontCliPath(), Utf8Of(tmp_.path() / "clean")};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::create_directories(tmp_.path() / work);
    return RunProcess(argv, tmp_.path() / work);
  }
  fs::path Upload(const std::string& work = "work") const { return tmp_.path() / work / "Upload"; }
  std::string List(const std::string& work = "work") const {
    return tmp_.Read(work + "/Upload/updates.lst");
  }
  // minisign -V of file by key (the base64 line); the trusted comment it printed, or "FAILED: ...".
  std::string MinisignCheck(const fs::path& file, const std::string& publicKey) const {
#ifdef _WIN32
    return VerifyOwn(file, publicKey);
#else
    ProcessResult r = RunProcess(
        {testproc::MinisignProgram(), "-V", "-P", publicKey, "-m", file.string()}, tmp_.path());
    if (r.exitCode != 0) return "FAILED: " + r.out + r.err;
    size_t at = r.out.find("Trusted comment: ");
    return at == std::string::npos ? r.out : r.out.substr(at + 17, r.out.find('\n', at) - at - 17);
#endif
  }
  std::string Sha256sum(const fs::path& file) const {
    if (!kHavePeers) return Sha256Hex(FileSha256(Utf8Of(file)));
    ProcessResult r = RunProcess({"sha256sum", file.string()}, tmp_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, 64);
  }
  std::string Serial(const std::string& work = "work") const {
    return IniFile((Upload(work) / "updates.lst").string()).ReadString("release", "Serial", "");
  }

  TempDir tmp_;
  Key key_;
};

TEST_F(SignedBuild, MinisignAcceptsTheListAndTheUpdaterAndTheListPinsEveryArchive) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");  // 2023-11-14T22:13:20Z
  ProcessResult r = Build({"--sign-key", key_.secretFile.string(), "--valid-days", "10"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Done.3 files packed.\n");

  EXPECT_EQ(MinisignCheck(Upload() / "updates.lst", key_.publicKey),
            "timestamp:1700000000\tfile:updates.lst\thashed\tserial:1700000000"
            "\texpires:2023-11-24T22:13:20Z");
  EXPECT_EQ(MinisignCheck(Upload() / "Ostrivane.exe.zip", key_.publicKey),
            "timestamp:1700000000\tfile:Ostrivane.exe.zip\thashed");

  IniFile list((Upload() / "updates.lst").string());
  EXPECT_EQ(list.ReadString("sha256", "IAM", ""), Sha256sum(Upload() / "Ostrivane.exe.zip"));
  EXPECT_EQ(list.ReadInteger("files", "fcount", 0), 2);
  for (int n = 1; n <= 2; ++n) {
    std::string key = "F" + std::to_string(n);
    std::string value = list.ReadString("files", key, "");
    std::string path = ReplaceAllText(value.substr(0, value.find('|')), "\\", "/");
    EXPECT_EQ(list.ReadString("sha256", key, ""), Sha256sum(Upload() / (path + ".zip"))) << key;
  }
  EXPECT_EQ(list.ReadString("release", "Serial", ""), "1700000000");
  EXPECT_EQ(list.ReadString("release", "Expires", ""), "2023-11-24T22:13:20Z");
  EXPECT_EQ(list.ReadSections(),
            (std::vector<std::string>{"self", "misc", "files", "sha256", "release"}));
}

TEST_F(SignedBuild, TodaysReaderFindsWhatAnUnsignedBuildGives) {
  ASSERT_EQ(Build({"--sign-key", key_.secretFile.string()}).exitCode, 0);
  ASSERT_EQ(Build({}, "plain").exitCode, 0);
  const std::string signedList = List();
  const std::string plainList = List("plain");
  // The signed list is the unsigned one with sections appended, nothing changed before them.
  ASSERT_LT(plainList.size(), signedList.size());
  EXPECT_EQ(signedList.substr(0, plainList.size()), plainList);
  EXPECT_EQ(signedList.substr(plainList.size(), 10), "[sha256]\r\n");
  EXPECT_EQ(IniFile((Upload() / "updates.lst").string()).ReadString("release", "Expires", "none"),
            "none");  // not asked for

  for (int mode : {1, 2}) {
    std::vector<std::string> fromSigned, fromPlain;
    QueueListEntries(mode, (Upload() / "updates.lst").string(), fromSigned);
    QueueListEntries(mode, (Upload("plain") / "updates.lst").string(), fromPlain);
    EXPECT_EQ(fromSigned, fromPlain) << "mode " << mode;
  }
  EXPECT_EQ(IniFile((Upload() / "updates.lst").string()).ReadString("self", "IAM", ""),
            IniFile((Upload("plain") / "updates.lst").string()).ReadString("self", "IAM", ""));
  // An unsigned build writes no signature.
  EXPECT_FALSE(fs::exists(Upload("plain") / "updates.lst.minisig"));
  EXPECT_FALSE(fs::exists(Upload("plain") / "Ostrivane.exe.zip.minisig"));
}

TEST_F(SignedBuild, AnUnsignedBuildLeavesNoSignatureOfAnEarlierOne) {
  ASSERT_EQ(Build({"--sign-key", key_.secretFile.string()}).exitCode, 0);
  ASSERT_TRUE(fs::exists(Upload() / "updates.lst.minisig"));
  ASSERT_EQ(Build({}).exitCode, 0);
  EXPECT_FALSE(fs::exists(Upload() / "updates.lst.minisig"));
  EXPECT_FALSE(fs::exists(Upload() / "Ostrivane.exe.zip.minisig"));
  EXPECT_EQ(List().find("[sha256]"), std::string::npos);
}

TEST_F(SignedBuild, TheSerialOnlyGrows) {
  const struct {
    const char* epoch;
    const char* serial;
  } builds[] = {
      {"1700000000", "1700000000"},  // the build time
      {"1700000000", "1700000001"},  // the same second: one more
      {"1600000000", "1700000002"},  // the clock went back: still one more
      {"1800000000", "1800000000"},  // later again: the build time
  };
  for (const auto& b : builds) {
    ScopedEnv epoch("SOURCE_DATE_EPOCH", b.epoch);
    ASSERT_EQ(Build({"--sign-key", key_.secretFile.string()}).exitCode, 0);
    EXPECT_EQ(Serial(), b.serial) << "built at " << b.epoch;
    EXPECT_NE(MinisignCheck(Upload() / "updates.lst", key_.publicKey)
                  .find(std::string("serial:") + b.serial),
              std::string::npos);
  }
}

TEST_F(SignedBuild, SettingsSignTheBuildAndTheCommandLineWins) {
  const Key other =
      WriteKey(tmp_, "other", minisignfixture::kOtherPublicKey, minisignfixture::kOtherSecretKey);
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  tmp_.Write("work/settings.ini",
             "[main]\r\nSignKey=" + key_.secretFile.string() + "\r\nValidDays=2\r\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string publicKey;
    const char* expires;
  } cases[] = {
      {"settings alone", {}, key_.publicKey, "2023-11-16T22:13:20Z"},
      {"no expiry asked", {"--valid-days", "0"}, key_.publicKey, ""},
      {"other key",
       {"--sign-key", other.secretFile.string()},
       other.publicKey,
       "2023-11-16T22:13:20Z"},
      {"the longest validity", {"--valid-days", "36500"}, key_.publicKey, "2123-10-21T22:13:20Z"},
  };
  for (const auto& c : cases) {
    ProcessResult r = Build(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(MinisignCheck(Upload() / "updates.lst", c.publicKey).find("FAILED"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(MinisignCheck(Upload() / "Ostrivane.exe.zip", c.publicKey).find("FAILED"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(IniFile((Upload() / "updates.lst").string()).ReadString("release", "Expires", ""),
              c.expires)
        << c.what;
  }
}

TEST_F(SignedBuild, AKeyThatCannotBeUsedStopsTheBuildBeforeAnythingIsWritten) {
  const fs::path protectedKey = EncryptKey(key_.secretFile, "pw", tmp_.path() / "protected.key");
  const struct {
    const char* what;
    const char* password;  // DRAVIMONT_KEY_PASSWORD; nullptr: not set
    std::string settings;
    std::vector<std::string> args;
    const char* out;  // what stdout must hold ("" when only stderr speaks)
  } cases[] = {
      {"wrong password", "PW", "", {"--sign-key", protectedKey.string()}, "Wrong password"},
      {"no terminal to ask on",
       nullptr,
       "",
       {"--sign-key", protectedKey.string()},
       "is protected by a password and there is no terminal"},
      {"missing key",
       nullptr,
       "",
       {"--sign-key", (tmp_.path() / "nope.key").string()},
       "cannot be read"},
      {"public key given",
       nullptr,
       "",
       {"--sign-key", (tmp_.path() / "operator.pub").string()},
       "is not a minisign secret key"},
      {"key from settings",
       "PW",
       "[main]\r\nSignKey=" + protectedKey.string() + "\r\n",
       {},
       "Wrong password"},
      {"bad ValidDays",
       nullptr,
       "[main]\r\nValidDays=soon\r\n",
       {"--sign-key", key_.secretFile.string()},
       "ValidDays"},
      {"ValidDays beyond a century",
       nullptr,
       "[main]\r\nValidDays=36501\r\n",
       {"--sign-key", key_.secretFile.string()},
       "ValidDays"},
      {"valid days beyond a century",
       nullptr,
       "",
       {"--sign-key", key_.secretFile.string(), "--valid-days", "36501"},
       ""},
      {"valid days without key", nullptr, "", {"--valid-days", "3"}, ""},
      {"valid days not a number",
       nullptr,
       "",
       {"--sign-key", key_.secretFile.string(), "--valid-days", "-1"},
       ""},
      {"sign key without file", nullptr, "", {"--sign-key"}, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv password("DRAVIMONT_KEY_PASSWORD", c.password);
    fs::remove_all(tmp_.path() / "work");
    fs::create_directories(tmp_.path() / "work");
    if (!c.settings.empty()) tmp_.Write("work/settings.ini", c.settings);
    ProcessResult r = Build(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    if (std::string(c.out).empty())
      EXPECT_EQ(r.out, "") << c.what;
    else
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out << r.err;
    EXPECT_FALSE(fs::exists(Upload())) << c.what;
  }
}

TEST_F(SignedBuild, APasswordBeyondAsciiUnlocksTheKeyFromTheEnvironment) {
  // Windows hands a program its environment as wide text; read in the ANSI code page, these
  // letters would turn into other bytes and the password into a wrong one.
  const std::string password = "пароль до ключа";
  const fs::path protectedKey = EncryptKey(key_.secretFile, password, tmp_.path() / "c.key");
  ScopedEnv variable("DRAVIMONT_KEY_PASSWORD", password.c_str());
  ProcessResult r = Build({"--sign-key", Utf8Of(protectedKey)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(MinisignCheck(Upload() / "updates.lst", key_.publicKey).find("FAILED"),
            std::string::npos);
}

#ifndef _WIN32  // the Windows console's prompt is driven under Wine by same_package_test.sh
// Reads what the child wrote on the terminal until text appears (or the child stops writing).
std::string ReadUntil(int fd, const std::string& text) {
  std::string seen;
  for (int rounds = 0; rounds < 600 && seen.find(text) == std::string::npos; ++rounds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return seen;
}

TEST_F(SignedBuild, AsksForThePasswordOnTheTerminalWithoutShowingIt) {
  const fs::path protectedKey = EncryptKey(key_.secretFile, "typed secret", tmp_.path() / "p.key");
  ScopedEnv password("DRAVIMONT_KEY_PASSWORD", nullptr);
  const std::string cli = DravimontCliPath();
  const std::string clean = (tmp_.path() / "clean").string();
  const std::string work = (tmp_.path() / "work").string();
  int terminal = -1;
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    ::execl(cli.c_str(), cli.c_str(), clean.c_str(), "--sign-key", protectedKey.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string prompt = ReadUntil(terminal, "Password for " + protectedKey.string() + ": ");
  EXPECT_NE(prompt.find("Password for " + protectedKey.string() + ": "), std::string::npos)
      << prompt;
  ASSERT_EQ(::write(terminal, "typed secret\n", 13), 13);
  std::string rest = ReadUntil(terminal, "files packed.");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << prompt << rest;
  EXPECT_NE(rest.find("Done.3 files packed."), std::string::npos) << rest;
  EXPECT_EQ((prompt + rest).find("typed secret"), std::string::npos) << prompt << rest;
  EXPECT_EQ(MinisignCheck(Upload() / "updates.lst", key_.publicKey).find("FAILED"),
            std::string::npos);
}

#endif

}  // namespace
