#pragma once
// What a folder holds, to show that a build left the package exactly as it was.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/builder/run_process.h"
#include "tests/support/temp_dir.h"

// Everything below a folder: each file's bytes, each folder marked as one.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string relative = Utf8Of(std::filesystem::relative(e.path(), folder).generic_string());
    found[relative] = e.is_directory() ? std::string("<folder>") : SlurpFile(e.path());
  }
  return found;
}

// The paths whose content or kind differs between two snapshots (a failure names them rather
// than printing every byte).
inline std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                            const std::map<std::string, std::string>& b) {
  std::vector<std::string> differ;
  for (const auto& [path, content] : a) {
    auto other = b.find(path);
    if (other == b.end() || other->second != content) differ.push_back(path);
  }
  for (const auto& [path, content] : b)
    if (a.find(path) == a.end()) differ.push_back(path);
  return differ;
}
