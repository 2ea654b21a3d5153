#pragma once
// The signed half of a build: once every archive is packed and listed, the list gets the strong
// hashes, its serial and expiry, and the operator's key signs it and the updater's archive.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BuildOptions;
class SigningKey;

// Makes options sign the build with the key at keyPath (none when empty) and a list valid for
// validDays days ("0": for ever). Front ends call it before the run starts, so a wrong password
// or a bad setting writes nothing. askPassword is used for a protected key when
// DRAVIMONT_KEY_PASSWORD is not set. Throws std::runtime_error with the reason.
void PrepareSigning(BuildOptions& options, const std::string& keyPath, const std::string& validDays,
                    const std::function<std::string()>& askPassword);

// The Serial of the list that lies at listPath from an earlier build; 0 when there is none.
// Read before the new build touches that list.
uint64_t PreviousSerial(const std::string& listPath);

struct SignedBuild {
  std::string uploadFolder;             // holds the list and the archives
  std::string listFileName;             // the list's name in it
  std::string updaterName;              // its archive is <name>.zip in it
  std::vector<std::string> fileHashes;  // SHA-256 of F1's archive, F2's, ...
  int64_t buildTime = 0;                // seconds since 1970
  int validDays = 0;                    // 0: the list never expires
  uint64_t previousSerial = 0;          // PreviousSerial() of the list this build replaces
};

// Appends [sha256] and [release] to the list and writes updates.lst.minisig and
// <updater>.zip.minisig beside it, each in one step. The serial is the build time, or one more
// than the previous serial when that is not larger. Throws on any failure.
void SignBuildOutput(const SigningKey& key, const SignedBuild& build);
