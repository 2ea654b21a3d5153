#pragma once
// The open archive file behind TZipArchive, shared by its reading and writing halves.
#include <cstdint>

#include "common/platform/file.h"
#include "common/zip_archive.h"
#include "common/zip_reader.h"

struct TZipArchive::Impl {
  platform::File file;
  uint64_t size = 0;  // as measured at opening, then as left by each add
  zip_reader::ArchiveReader Reader() const { return zip_reader::ArchiveReader(file, size); }
};
