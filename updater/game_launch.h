#pragma once
// Starting the game (and other programs) and the desktop shortcut.
#include <string>
#include <vector>

#include "updater/run_state.h"

// Makes the program's folder the current folder and starts it there, with arguments, without
// waiting. Throws std::runtime_error with a text for the player when the folder or the program
// is missing or it cannot be started.
void RunProgram(const std::string& path, const std::vector<std::string>& arguments = {});

// Writes the desktop shortcut named name (a plain file name) to the updater's program file, in
// the form the platform layer gives for this system. Returns false, making nothing, when the
// name is not a plain file name or there is no desktop folder. Throws std::runtime_error with a
// text for the player when the file cannot be written.
bool CreateDesktopShortcut(const UpdaterEnvironment& env, const std::string& name);
