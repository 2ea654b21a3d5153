#include "common/paths.h"

#include <algorithm>

#include "common/platform/file.h"

std::string JoinPath(std::string_view folder, std::string_view relative) {
  std::string rel(relative);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (folder.empty()) return rel;
  std::string out(folder);
  if (out.back() != '/') out += '/';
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
  return {};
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
  return name.find_first_of("/\\:") == std::string_view::npos;
}
