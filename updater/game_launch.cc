#include "updater/game_launch.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/atomic_file.h"
#include "common/paths.h"
#include "updater/platform/platform.h"

void RunProgram(const std::string& path) {
  std::string folder = FolderPart(path);
  if (folder.empty()) folder = path.starts_with('/') ? "/" : ".";
  // Everything is checked before the process leaves its folder: a refused start must leave the
  // updater where it was, since the settings dialog and every later step work from there.
  if (!FolderExists(folder))
    throw std::runtime_error("The folder \"" + folder +
                             "\" cannot be entered: " + std::generic_category().message(ENOENT));
  if (FolderExists(path))
    throw std::runtime_error("No program to start: \"" + path + "\" is a folder");
  std::vector<std::string> command = CommandForProgram(path);
  try {
    StartDetached(command, folder);
  } catch (const std::system_error& e) {
    throw std::runtime_error("The program \"" + path +
                             "\" cannot be started: " + e.code().message());
  }
  // The game runs in its own folder whatever happens here, and the updater is about to close.
  try {
    ChangeCurrentFolder(folder);
  } catch (const std::system_error&) {
  }
}

namespace {

// A string value of a desktop entry: backslash and line breaks escaped, and a leading blank
// kept from being trimmed away by readers.
std::string DesktopString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else {
      out += c;
    }
  }
  return out;
}

// One argument of an Exec line: double-quoted, with the four characters that keep a meaning
// inside the quotes escaped, and "%" doubled so it is not read as a field code.
std::string ExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return DesktopString(quoted);
}

}  // namespace

std::string DesktopEntryText(const std::string& name, const std::string& programPath,
                             const std::string& workFolder) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         DesktopString(name) +
         "\n"
         "Comment=Play Korvhal\n"
         "Exec=" +
         ExecArgument(programPath) +
         "\n"
         "Path=" +
         DesktopString(workFolder) +
         "\n"
         "Terminal=false\n";
}

bool CreateDesktopShortcut(const UpdaterEnvironment& env, const std::string& name) {
  if (!IsPlainFileName(name) || env.desktopFolder.empty() || !FolderExists(env.desktopFolder))
    return false;
  const std::string path = JoinPath(env.desktopFolder, name + ".desktop");
  const std::string text = DesktopEntryText(name, env.programPath, env.baseFolder);
  try {
    AtomicFileWriter writer(path);
    writer.Write(text.data(), text.size());
    // Desktops launch only entries marked executable.
    if (::fchmod(writer.Fd(), 0755) != 0)
      throw std::system_error(errno, std::generic_category(), path);
    writer.Commit();
  } catch (const std::system_error& e) {
    throw std::runtime_error("The desktop shortcut \"" + path +
                             "\" could not be written: " + e.code().message());
  }
  return true;
}
