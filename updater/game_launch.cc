#include "updater/game_launch.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "updater/platform/platform.h"

void RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
  std::string folder = FolderPart(path);
  if (folder.empty()) folder = path.starts_with('/') ? "/" : ".";
  // Everything is checked before the process leaves its folder: a refused start must leave the
  // updater where it was, since the settings dialog and every later step work from there.
  if (!FolderExists(folder))
    throw std::runtime_error("The folder \"" + folder +
                             "\" cannot be entered: " + std::generic_category().message(ENOENT));
  if (FolderExists(path))
    throw std::runtime_error("No program to start: \"" + path + "\" is a folder");
  std::vector<std::string> command = platform::CommandForProgram(path);
  command.insert(command.end(), arguments.begin(), arguments.end());
  try {
    platform::StartDetached(command, folder);
  } catch (const std::system_error& e) {
    throw std::runtime_error("The program \"" + path +
                             "\" cannot be started: " + e.code().message());
  }
  // The game runs in its own folder whatever happens here, and the updater is about to close.
  (void)platform::ChangeCurrentFolder(folder);
}

bool CreateDesktopShortcut(const UpdaterEnvironment& env, const std::string& name) {
  if (!IsPlainFileName(name)) return false;
  const std::string desktop =
      env.desktopFolder.empty() ? platform::DesktopFolder() : env.desktopFolder;
  if (desktop.empty() || !FolderExists(desktop)) return false;
  const platform::ShortcutFile shortcut =
      platform::DesktopShortcut(name, env.programPath, env.baseFolder);
  const std::string path = JoinPath(desktop, shortcut.fileName);
  try {
    AtomicFileWriter writer(path);
    writer.Write(shortcut.content.data(), shortcut.content.size());
    if (std::error_code error = writer.Output().SetPermissions(shortcut.permissions))
      platform::ThrowSystemError(error, path);
    writer.Commit();
  } catch (const std::system_error& e) {
    throw std::runtime_error("The desktop shortcut \"" + path +
                             "\" could not be written: " + e.code().message());
  }
  return true;
}
