#pragma once
// What a signed build adds to the update list, in sections that a reader of the plain format
// never looks at, and the names of the signature files published beside it:
//
//   [sha256]                   the strong hash of every archive, keyed like the list's lines
//   IAM=<64 hex digits>        the updater's archive
//   F1=<64 hex digits>         the archive of F1 in [files], and so on
//   [release]
//   Serial=<decimal>           grows from build to build
//   Expires=<YYYY-MM-DDTHH:MM:SSZ>  only when the operator asked for an expiry
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sha256.h"

inline constexpr const char* kHashSection = "sha256";
inline constexpr const char* kReleaseSection = "release";
inline constexpr const char* kSignatureSuffix = ".minisig";
inline constexpr const char* kListSignatureName = "updates.lst.minisig";
// The small file in the client folder in which a keyed updater remembers, per signing key, the
// highest serial it has accepted.
inline constexpr const char* kTrustStateFileName = "updater.state";

struct ListRelease {
  uint64_t serial = 0;
  std::optional<int64_t> expires;  // seconds since 1970, UTC
};

// The lines of both sections (without line ends). fileHashes[i] belongs to F<i + 1>.
std::vector<std::string> SignedListLines(const std::string& iamHash,
                                         const std::vector<std::string>& fileHashes,
                                         const ListRelease& release);

// The trusted comment of the list's signature: what minisign -V shows the operator.
std::string ListTrustedComment(int64_t buildTime, const ListRelease& release);

// What the extra sections of a list's text say, read in one pass as IniFile reads the text (the
// first section of a name, the first line of a key, names in any letter case).
struct SignedSections {
  // nullopt when Serial is missing or no decimal number, or Expires is present but no time in
  // the form above.
  std::optional<ListRelease> release;
  std::optional<Sha256Digest> iamHash;
  // Each [files] value whose key has a hash in [sha256], with that hash.
  std::vector<std::pair<std::string, Sha256Digest>> fileHashes;
};
SignedSections ReadSignedSections(std::string_view listText);

// A serial as the list carries it: decimal digits only, at most 19 of them.
bool ParseSerial(std::string_view text, uint64_t& serial);

// "2025-01-31T12:00:00Z" and back; parsing takes only that exact form.
std::string FormatUtcTime(int64_t seconds);
bool ParseUtcTime(std::string_view text, int64_t& seconds);
