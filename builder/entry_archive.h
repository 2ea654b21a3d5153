#pragma once
// One source file into its entry archive, with the archive settings every build uses.
#include <cstdint>
#include <string>

class TZipArchive;

// Maximum compression, bare file names, no folder entries, written in place.
void ConfigureForBuild(TZipArchive& zip);

// Creates (or replaces) the archive at archivePath holding sourcePath as its only entry and
// returns the CRC-32 the archive component computed while it read the source, so each source is
// read once. Throws std::system_error naming the source when it has vanished, and whatever the
// archive component throws when it cannot read or write.
uint32_t MakeEntryArchive(TZipArchive& zip, const std::string& sourcePath,
                          const std::string& archivePath);

// The size of the file at path from its directory entry, without opening it; -1 when nothing is
// there or it is a folder. The true size: a size past 2 GiB is not cut to 32 bits.
int64_t FileSizeOf(const std::string& path);
