// Feeds arbitrary bytes to the archive reader as a file and extracts every entry it finds.
// Errors are expected; crashes, reads out of bounds and runaway output are what this catches.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "common/zip_archive.h"

namespace {

// A folder of its own for the whole run, removed when the run ends. Plain storage, so it is
// still there when the exit handler runs.
char workFolder[] = "/tmp/zip-fuzz-XXXXXX";

std::string WorkFolder() {
  static const bool made = [] {
    if (mkdtemp(workFolder) == nullptr) abort();
    std::atexit([] { ::rmdir(workFolder); });
    return true;
  }();
  (void)made;
  return workFolder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = WorkFolder() + "/input.zip";
  const std::string output = WorkFolder() + "/output.bin";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  TZipArchive zip;
  zip.ApplyAtributes = false;
  try {
    zip.OpenArchive(archive);
    for (int i = 0; i < zip.Count(); ++i) {
      try {
        zip.ExtractEntryToFile(i, output);
      } catch (const std::exception&) {
      }
      // A folder entry makes a folder at the output path; clear it for the next entry.
      ::rmdir(output.c_str());
    }
  } catch (const std::exception&) {
  }
  zip.CloseArchive();
  ::unlink(output.c_str());
  ::unlink(archive.c_str());
  return 0;
}
