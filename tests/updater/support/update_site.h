#pragma once
// Both ends of an update for tests: the operator's clean client folder packed by the real
// builder into Upload and served on 127.0.0.1, and a player's folder with its updater.ini.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/http_test_server.h"
#include "updater/run_state.h"

class SigningKey;

class UpdateSite {
 public:
  static constexpr const char* kUpdaterName = "Ostrivane.exe";

  // An empty clean folder with the updater program file (updaterName, UTF-8), a server on Upload.
  explicit UpdateSite(std::string updaterName = kUpdaterName);
  const std::string& UpdaterName() const { return updaterName_; }

  std::filesystem::path Clean() const { return dir_.path() / "clean"; }
  std::filesystem::path Upload() const { return dir_.path() / "work" / "Upload"; }
  std::filesystem::path ListPath() const { return Upload() / "updates.lst"; }
  HttpTestServer& Server() { return *server_; }
  std::string Url() const { return server_->BaseUrl(); }

  void WriteClean(const std::string& relative, const std::string& content) const;
  std::string ReadClean(const std::string& relative) const;
  // Packs the clean folder into Upload with the builder, as the operator would; signed when a
  // key is given, the list then valid for validDays (0: for ever) from buildTime (-1: now).
  void Publish(const std::string& server = "127.0.0.1", const std::string& modHost = "0",
               std::shared_ptr<const SigningKey> key = nullptr, int validDays = 0,
               int64_t buildTime = -1);

  // The [files] values F1..F<fcount> of the published list, and a way to replace them.
  std::vector<std::string> ListValues() const;
  void SetListValues(const std::vector<std::string>& values) const;
  // Turns the flag letter of the entry for relative from "n" into "c" (a start-up entry).
  void MarkForStartup(const std::string& relative) const;
  // The published value for relative; fails the test when there is none.
  std::string ValueFor(const std::string& relative) const;

 private:
  std::string updaterName_;
  TempDir dir_;
  std::optional<HttpTestServer> server_;
};

// A player's client folder: updater.ini pointing at the site and a copy of the published
// updater program, so the self check finds it equal.
class PlayerFolder {
 public:
  explicit PlayerFolder(const UpdateSite& site);

  // The client folder; it lies alone in a temporary folder of its own, so whatever a pass put
  // beside it can be seen and is cleaned up.
  std::filesystem::path Path() const { return dir_.path() / "client"; }
  std::string Str() const { return Utf8Of(Path()); }  // UTF-8
  UpdaterEnvironment Env() const;
  std::filesystem::path File(const std::string& relative) const;  // relative in UTF-8
  void Write(const std::string& relative, const std::string& content) const {
    dir_.Write("client/" + relative, content);
  }
  std::string Read(const std::string& relative) const { return dir_.Read("client/" + relative); }
  bool Exists(const std::string& relative) const;
  // Every file below the folder that a pass must not leave behind (temporary archives and
  // half-written files).
  std::vector<std::string> Leftovers() const;
  void WriteConfig(const std::string& text) const;  // replaces updater.ini
  void RemoveConfig() const;

 private:
  std::string updaterName_;
  TempDir dir_;  // client/, and etc/ and Desktop/ standing for the system's folders
};

// n bytes of a fixed pattern that compresses a little; seed makes files differ.
std::string TestBytes(size_t n, unsigned seed);

// Writes zipPath as the builder packs one file: content as the single entry named name.
void WriteEntryArchive(const std::filesystem::path& zipPath, const std::string& name,
                       const std::string& content);

// The one-entry archive zip (as WriteEntryArchive and the builder make it) with its entry
// renamed to name in both its headers, and the offsets after them moved to match.
std::string WithEntryName(const std::string& zip, const std::string& name);

// Reads a file whole; "" when it does not exist.
std::string ReadFileOrEmpty(const std::filesystem::path& path);
