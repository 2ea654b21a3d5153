#pragma once
// The minisign tool as the operator runs it: a key pair without a password and signatures of
// files, so tests check our verifier against real signatures.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/updater/support/child_process.h"

namespace testproc {

struct MinisignKey {
  std::string publicKey;             // the base64 line of the public key file
  std::filesystem::path secretFile;  // the unencrypted secret key
};

inline std::string MinisignProgram() {
  for (const char* p : {"/usr/bin/minisign", "/usr/local/bin/minisign"})
    if (std::filesystem::exists(p)) return p;
  return "minisign-not-installed";
}

// Makes a key pair named name in folder; publicKey stays empty when the tool failed.
inline MinisignKey MakeMinisignKey(const std::filesystem::path& folder, const std::string& name) {
  MinisignKey key;
  key.secretFile = folder / (name + ".key");
  std::filesystem::path pub = folder / (name + ".pub");
  if (Run({MinisignProgram(), "-G", "-W", "-p", pub.string(), "-s", key.secretFile.string()},
          folder.string()) != 0)
    return key;
  std::ifstream in(pub);
  std::string comment;
  std::getline(in, comment);
  std::getline(in, key.publicKey);
  return key;
}

// Signs file into file + ".minisig" (or signatureFile); legacy makes the non-prehashed form.
inline bool MinisignSign(const MinisignKey& key, const std::filesystem::path& file,
                         bool legacy = false, const std::filesystem::path& signatureFile = {}) {
  std::vector<std::string> argv = {MinisignProgram(),       "-S", "-s",
                                   key.secretFile.string(), "-m", file.string()};
  if (legacy) argv.push_back("-l");
  if (!signatureFile.empty()) {
    argv.push_back("-x");
    argv.push_back(signatureFile.string());
  }
  return Run(argv, file.parent_path().string()) == 0;
}

}  // namespace testproc
