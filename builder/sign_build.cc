#include "builder/sign_build.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "builder/build_job.h"
#include "builder/build_settings.h"
#include "builder/signing_key.h"
#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/sha256.h"
#include "common/signed_list.h"
#include "common/update_list.h"

namespace {
void WriteInOneStep(const std::string& path, const std::string& text) {
  AtomicFileWriter writer(path);
  writer.Write(text.data(), text.size());
  writer.Commit();
}
}  // namespace

void PrepareSigning(BuildOptions& options, const std::string& keyPath, const std::string& validDays,
                    const std::function<std::string()>& askPassword) {
  options.signingKey.reset();
  options.validDays = 0;
  if (keyPath.empty()) return;
  if (!ParseValidDays(validDays, options.validDays))
    throw std::runtime_error("ValidDays must be a whole number from 0 to 36500, not \"" +
                             validDays + "\"");
  options.signingKey = std::make_shared<const SigningKey>(SigningKey::Load(keyPath, askPassword));
}

uint64_t PreviousSerial(const std::string& listPath) {
  if (!FileExists(listPath)) return 0;
  std::optional<ListRelease> release = ReadSignedSections(ReadWholeFile(listPath)).release;
  return release ? release->serial : 0;
}

void SignBuildOutput(const SigningKey& key, const SignedBuild& build) {
  const std::string listPath = JoinPath(build.uploadFolder, build.listFileName);
  const std::string updaterArchive = JoinPath(build.uploadFolder, build.updaterName + ".zip");

  ListRelease release;
  // Players refuse a list older than one they have seen, so the serial must grow even when the
  // clock went back or two builds fall in one second.
  release.serial = std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(build.buildTime, 0)),
                                      build.previousSerial + 1);
  if (build.validDays > 0) release.expires = build.buildTime + int64_t{build.validDays} * 86400;

  AppendListLines(
      listPath, SignedListLines(Sha256Hex(FileSha256(updaterArchive)), build.fileHashes, release));
  WriteInOneStep(JoinPath(build.uploadFolder, kListSignatureName),
                 key.SignFile(listPath, ListTrustedComment(build.buildTime, release)));
  WriteInOneStep(updaterArchive + kSignatureSuffix,
                 key.SignFile(updaterArchive, "timestamp:" + std::to_string(build.buildTime) +
                                                  "\tfile:" + build.updaterName + ".zip\thashed"));
}
