#include "common/paths.h"

#include <algorithm>

#include "common/platform/ascii.h"
#include "common/platform/file.h"

std::string JoinPath(std::string_view folder, std::string_view relative) {
  std::string rel(relative);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (folder.empty()) return rel;
  std::string out(folder);
  // A folder given as the system spells it ("C:\game\" on Windows) already ends in a separator.
  if (platform::kPathSeparators.find(out.back()) == std::string_view::npos) out += '/';
  size_t skip = 0;
  while (skip < rel.size() && rel[skip] == '/') ++skip;
  out.append(rel, skip, std::string::npos);
  return out;
}

std::string FileNamePart(std::string_view path) {
  size_t p = path.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string FolderPart(std::string_view path) {
  size_t p = path.find_last_of(platform::kPathSeparators);
  if (p == std::string_view::npos) return std::string();
  // A file at the top of the tree lies in "/", not in the current folder that "" would mean.
  return p == 0 ? std::string("/") : std::string(path.substr(0, p));
}

namespace {
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Windows opens a device for these names in every folder, whatever follows the first dot
// ("nul.txt", "Com1.tar.gz"), and takes the superscript digits of Latin-1 for digits.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (platform::EqualsIgnoringAsciiCase(base, device)) return true;
  if (base.size() < 4) return false;
  const std::string_view port = base.substr(0, 3);
  if (!platform::EqualsIgnoringAsciiCase(port, "COM") &&
      !platform::EqualsIgnoringAsciiCase(port, "LPT"))
    return false;
  const std::string_view number = base.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Names the Linux file system holds as they are and Windows turns into something else.
std::string WindowsRefusal(std::string_view name) {
  if (name.back() == '.') return "ends with a dot, which Windows drops";
  if (name.back() == ' ') return "ends with a blank, which Windows drops";
  if (IsDeviceName(name)) return "is a device on Windows (CON, PRN, AUX, NUL, COM1, LPT1, ...)";
  return {};
}
}  // namespace

std::string PackageNameRefusal(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is \".\" or \"..\", which a path reads as a folder";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "holds a line break";
  if (HasControl(name)) return "holds a control character";
  if (name.find('|') != std::string_view::npos) return "holds \"|\", the list's field separator";
  if (name.find_first_of("\\/") != std::string_view::npos)
    return "holds \"\\\" or \"/\", which the list reads as a folder separator";
  if (name.find(':') != std::string_view::npos)
    return "holds \":\", which names a drive or a stream on Windows";
  if (name.front() == ' ' || name.back() == ' ')
    return "begins or ends with a blank, which the list loses";
  return WindowsRefusal(name);
}

bool IsSafeRelativePath(std::string_view relative) {
  size_t start = 0;
  for (;;) {
    size_t end = relative.find_first_of("/\\", start);
    std::string_view seg =
        relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (!PackageNameRefusal(seg).empty()) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || HasControl(name)) return false;
  return name.find_first_of("/\\:") == std::string_view::npos && WindowsRefusal(name).empty();
}
