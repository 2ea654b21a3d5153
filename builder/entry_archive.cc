#include "builder/entry_archive.h"

#include <cerrno>
#include <system_error>

#include "common/platform/file.h"
#include "common/zip_archive.h"

void ConfigureForBuild(TZipArchive& zip) {
  zip.SetCompressionType(TZipCompressionType::ctMaximum);
  zip.StoreRelativePath = false;
  zip.StoreFolders = false;
  zip.UseTempFiles = false;
  zip.SaveMethod = TZipSaveMethod::FastSave;
  zip.OverwriteAction = TOverwriteAction::oaOverwriteAll;
  zip.ApplyAtributes = false;
}

uint32_t MakeEntryArchive(TZipArchive& zip, const std::string& sourcePath,
                          const std::string& archivePath) {
  TZipArchive::CreateArchive(archivePath);
  zip.OpenArchive(archivePath);
  struct Closer {
    TZipArchive& zip;
    ~Closer() { zip.CloseArchive(); }
  } closer{zip};
  const TZipArchiveEntry* entry = zip.AddSourceFile(sourcePath);
  // The component treats a missing source as nothing to add; for a build it means the file went
  // away after the walk met it, and packing on would publish an entry with no checksum.
  if (entry == nullptr) platform::ThrowErrno(ENOENT, sourcePath);
  return entry->central.header.crc32;
}

int64_t FileSizeOf(const std::string& path) {
  platform::PathInfo st;
  if (platform::QueryPath(path, st) || st.kind == platform::PathKind::kFolder) return -1;
  return static_cast<int64_t>(st.size);
}
