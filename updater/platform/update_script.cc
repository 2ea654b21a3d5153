// The two replacement scripts as text. Both are written on every system, so each can be read
// and tested anywhere; update_script_<system>.cc chooses the one its system runs.
#include "updater/platform/platform.h"

namespace platform {

namespace {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string WithoutFinalSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string UpdateBatText(const std::string& folder, const std::string& name, bool stagedExists) {
  const std::string q = "\"";
  std::string text = "@echo off\r\n";
  text += "taskkill /IM " + name + " /F\r\n";
  text += "ping 127.0.0.1 -n 1 > nul\r\n";
  if (stagedExists) {
    text += "del " + q + folder + "\\updates.lst" + q + "\r\n";
    text += "del " + q + folder + "\\" + name + q + "\r\n";
    text += "rename " + name + ".New " + name + "\r\n";
  }
  text += "start " + name + "\r\n";
  text += "del " + q + "Update.bat" + q + "\r\n";
  return text;
}

std::string UpdateBatWaitingText(int pid, bool stagedExists) {
  // The updater's name is the script's argument: cmd keeps an argument as the wide text it was
  // given, while it reads the batch file itself in the console's code page, in which a name
  // outside ASCII would be another name. The "~" drops the quotes it came in.
  const std::string n = "%~1";
  const std::string q = "\"";
  const std::string p = std::to_string(pid);
  std::string text = "@echo off\r\n";
  text += "rem Puts the downloaded updater in place of the running one and starts it.\r\n";
  // The updater is the process that wrote this script, whatever its name holds (blanks
  // included): it is asked to end, given about two seconds, then forced. ping is the wait
  // every Windows has.
  text += "taskkill /PID " + p + " >nul 2>&1\r\n";
  text += "ping 127.0.0.1 -n 3 >nul\r\n";
  text += "taskkill /PID " + p + " /F >nul 2>&1\r\n";
  if (stagedExists) {
    text += "del " + q + "updates.lst" + q + " >nul 2>&1\r\n";
    // A program file stays locked until its process is gone: the swap is tried again each
    // second, for about half a minute, and the script goes on regardless.
    text += "set tries=0\r\n";
    text += ":swap\r\n";
    text += "move /y " + q + n + ".New" + q + " " + q + n + q + " >nul 2>&1 && goto swapped\r\n";
    text += "set /a tries+=1\r\n";
    text += "if %tries% geq 30 goto swapped\r\n";
    text += "ping 127.0.0.1 -n 2 >nul\r\n";
    text += "goto swap\r\n";
    text += ":swapped\r\n";
  }
  // The first quoted word of start is a window title; the program comes after it.
  text += "start " + q + q + " " + q + n + q + "\r\n";
  text += "del " + q + "Update.bat" + q + "\r\n";
  return text;
}

std::string UpdateShText(const std::string& folder, const std::string& name, int pid,
                         bool stagedExists, const UpdateShWaits& waits) {
  const std::string f = WithoutFinalSlash(folder);
  const std::string program = ShellQuote(InFolder(f, name));
  const std::string p = std::to_string(pid);
  auto steps = [](std::chrono::milliseconds wait) { return std::to_string(wait.count() / 100); };
  std::string text = "#!/bin/sh\n";
  text += "# Puts the downloaded updater in place of the running one and starts it.\n";
  text += "cd " + ShellQuote(f) + " || exit 1\n";
  // An updater that ends by itself once the script runs (the console one does) is given a
  // moment to do so; then it is asked to end, and after 5 s more it is forced. After 12 s in all
  // the script goes on regardless: a process that has ended but whose parent has not yet
  // collected it still answers kill -0, and the file can be replaced under a running program.
  text += "i=0\n";
  text += "while kill -0 " + p + " 2>/dev/null && [ \"$i\" -lt " + steps(waits.giveUp) + " ]; do\n";
  text += "  if [ \"$i\" -eq " + steps(waits.ask) + " ]; then kill " + p + " 2>/dev/null; fi\n";
  text +=
      "  if [ \"$i\" -eq " + steps(waits.force) + " ]; then kill -9 " + p + " 2>/dev/null; fi\n";
  text += "  sleep 0.1\n";
  text += "  i=$((i + 1))\n";
  text += "done\n";
  if (stagedExists) {
    text += "rm -f " + ShellQuote(InFolder(f, "updates.lst")) + "\n";
    text += "chmod +x " + ShellQuote(InFolder(f, name + ".New")) + " && mv -f " +
            ShellQuote(InFolder(f, name + ".New")) + " " + program + "\n";
    // The rename reaches the disk before the new updater runs; a sync that cannot name a folder
    // (an old or a minimal one) flushes everything.
    text += "sync " + ShellQuote(f) + " 2>/dev/null || sync\n";
  }
  text += program + " </dev/null >/dev/null 2>&1 &\n";
  text += "rm -f " + ShellQuote(InFolder(f, "Update.sh")) + "\n";
  return text;
}

}  // namespace platform
