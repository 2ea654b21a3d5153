#include "tests/updater/support/update_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "builder/build_job.h"
#include "builder/entry_archive.h"
#include "common/ini_file.h"
#include "common/zip_archive.h"

namespace fs = std::filesystem;

std::string TestBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = 0x9E3779B9u * (seed + 1);
  for (size_t i = 0; i < n; ++i) {
    // Runs of repeated bytes between noisy ones: deflate finds something, but not everything.
    if (i % 7 == 0) x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string ReadFileOrEmpty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteEntryArchive(const fs::path& zipPath, const std::string& name,
                       const std::string& content) {
  TempDir packing;
  const fs::path file = packing.Write(name, content);
  TZipArchive zip;
  ConfigureForBuild(zip);
  MakeEntryArchive(zip, Utf8Of(file), Utf8Of(zipPath));
}

namespace {

uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

void PutLittleEndian(std::string& bytes, size_t at, int size, uint32_t value) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string WithEntryName(const std::string& zip, const std::string& name) {
  const size_t end = zip.size() - 22;  // no archive comment
  const size_t central = LittleEndian(zip, end + 16, 4);
  const size_t localName = LittleEndian(zip, 26, 2);
  const size_t centralName = LittleEndian(zip, central + 28, 2);
  const auto length = static_cast<uint32_t>(name.size());
  std::string local =
      zip.substr(0, 30) + name + zip.substr(30 + localName, central - 30 - localName);
  PutLittleEndian(local, 26, 2, length);
  std::string directory = zip.substr(central, 46) + name +
                          zip.substr(central + 46 + centralName, end - central - 46 - centralName);
  PutLittleEndian(directory, 28, 2, length);
  std::string record = zip.substr(end);
  PutLittleEndian(record, 12, 4, static_cast<uint32_t>(directory.size()));
  PutLittleEndian(record, 16, 4, static_cast<uint32_t>(local.size()));
  return local + directory + record;
}

UpdateSite::UpdateSite(std::string updaterName) : updaterName_(std::move(updaterName)) {
  fs::create_directories(Clean());
  fs::create_directories(Upload());
  // The updater program the list describes in its [self] section; players get a copy of it.
  dir_.Write("clean/" + updaterName_, "#!/bin/sh\n# the published updater\n");
  server_.emplace(Upload());
}

void UpdateSite::WriteClean(const std::string& relative, const std::string& content) const {
  dir_.Write("clean/" + relative, content);
}

std::string UpdateSite::ReadClean(const std::string& relative) const {
  return dir_.Read("clean/" + relative);
}

void UpdateSite::Publish(const std::string& server, const std::string& modHost,
                         std::shared_ptr<const SigningKey> key, int validDays, int64_t buildTime) {
  const fs::path work = dir_.path() / "work";
  dir_.Write("work/settings.ini", "[main]\r\nCustomName=" + updaterName_ + "\r\nServer=" + server +
                                      "\r\nModHost=" + modHost + "\r\n");
  BuildOptions options;
  options.cleanFolder = Utf8Of(Clean());
  options.workingFolder = Utf8Of(work);
  options.updaterName = updaterName_;
  options.jobs = 1;
  options.signingKey = std::move(key);
  options.validDays = validDays;
  options.buildTime = buildTime;
  BuildJob job(options);
  job.Run();
  if (job.Outcome() != BuildOutcome::Packed)
    throw std::runtime_error("the builder did not pack the test client: " + job.Message());
}

std::vector<std::string> UpdateSite::ListValues() const {
  IniFile list(Utf8Of(ListPath()));
  int32_t count = list.ReadInteger("files", "fcount", 0);
  std::vector<std::string> values;
  for (int32_t n = 1; n <= count; ++n)
    values.push_back(list.ReadString("files", "F" + std::to_string(n), ""));
  return values;
}

void UpdateSite::SetListValues(const std::vector<std::string>& values) const {
  IniFile list(Utf8Of(ListPath()));
  int32_t old = list.ReadInteger("files", "fcount", 0);
  for (int32_t n = 1; n <= old; ++n) list.DeleteKey("files", "F" + std::to_string(n));
  list.WriteInteger("files", "fcount", static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    list.WriteString("files", "F" + std::to_string(i + 1), values[i]);
}

std::string UpdateSite::ValueFor(const std::string& relative) const {
  for (const std::string& v : ListValues())
    if (v.substr(0, v.find('|')) == relative) return v;
  ADD_FAILURE() << "no list value for " << relative;
  return {};
}

void UpdateSite::MarkForStartup(const std::string& relative) const {
  std::vector<std::string> values = ListValues();
  bool found = false;
  for (std::string& v : values) {
    if (v.substr(0, v.find('|')) == relative && v.back() == 'n') {
      v.back() = 'c';
      found = true;
    }
  }
  if (!found) ADD_FAILURE() << "no list value for " << relative;
  SetListValues(values);
}

PlayerFolder::PlayerFolder(const UpdateSite& site) : updaterName_(site.UpdaterName()) {
  WriteConfig("[main]\r\nNewsUrl=http://127.0.0.1:1/news.html\r\nUpdatesUrl=" + site.Url() +
              "\r\n[edit]\r\nEXEPath=game.exe\r\n");
  fs::copy_file(site.Clean() / PathOf(updaterName_), File(updaterName_));
  fs::create_directories(Env().desktopFolder);
}

UpdaterEnvironment PlayerFolder::Env() const {
  UpdaterEnvironment env;
  env.baseFolder = Str() + "/";
  env.programPath = Utf8Of(File(updaterName_));
  env.hostsFolder = Utf8Of(dir_.path() / "etc");
  env.desktopFolder = Utf8Of(dir_.path() / "Desktop");
  // Tries again as a player's pass does, without a player's patience.
  env.retry.firstWait = std::chrono::milliseconds(10);
  return env;
}

fs::path PlayerFolder::File(const std::string& relative) const { return Path() / PathOf(relative); }

bool PlayerFolder::Exists(const std::string& relative) const { return fs::exists(File(relative)); }

std::vector<std::string> PlayerFolder::Leftovers() const {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(Path())) {
    std::string name = Utf8Of(e.path().filename());
    bool temporary = name.ends_with(".utmp") || name.find(".tmp-") != std::string::npos ||
                     (name.starts_with(".") && name.ends_with(".tmp")) || name.ends_with(".New") ||
                     name.ends_with(".resume");
    if (!temporary) continue;
    // Spelt with "/" on every system, as the tests spell the list's paths.
    std::string relative = Utf8Of(fs::relative(e.path(), Path()));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    found.push_back(relative);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void PlayerFolder::WriteConfig(const std::string& text) const { Write("updater.ini", text); }

void PlayerFolder::RemoveConfig() const { fs::remove(File("updater.ini")); }
