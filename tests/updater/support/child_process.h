#pragma once
// Small helpers for tests that run real programs: start one and wait for it (POSIX), and wait
// (for a bounded number of rounds) for a file that a detached program writes (every system).
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testproc {

// Polls until pred() holds, at most rounds times 50 ms apart. No test asserts on the time taken;
// the bound only keeps a broken run from hanging.
template <typename Pred>
bool WaitUntil(Pred pred, int rounds = 600) {
  for (int i = 0; i < rounds; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

inline bool WaitForFile(const std::filesystem::path& path, int rounds = 600) {
  return WaitUntil([&] { return std::filesystem::exists(path); }, rounds);
}

}  // namespace testproc

#ifndef _WIN32
extern char** environ;

namespace testproc {

// Starts argv[0] (a full path) in folder with the extra environment entries ("NAME=value") in
// place of ours of the same name; standard input is /dev/null, and standard output and error go
// to outputFile when one is given. Returns the process id, -1 when it
// fails.
inline pid_t Start(const std::vector<std::string>& argv, const std::string& folder,
                   const std::vector<std::string>& extraEnv = {},
                   const std::string& outputFile = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Shells let a later entry of a name win, so ours must not repeat one we were given.
  std::vector<std::string> envStore = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extraEnv) replaced = replaced || x.rfind(name, 0) == 0;
    if (!replaced) envStore.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status of a finished child, or -1 when it did not exit normally (a signal).
inline int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int Run(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& extraEnv = {}, const std::string& outputFile = {}) {
  pid_t pid = Start(argv, folder, extraEnv, outputFile);
  return pid < 0 ? -3 : Wait(pid);
}

// Runs body in a forked child of this process and returns its exit status (-1 when it did not
// exit). With a file size limit, a write past it fails with EFBIG instead of ending the process,
// as a write to a full disk fails. body runs in the child alone: what it finds must come back in
// its status or on the disk, never through the test's assertions.
inline int InChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{fileSizeLimit, fileSizeLimit};
    if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    ::_exit(body());
  }
  return pid < 0 ? -1 : Wait(pid);
}

// Writes an executable shell script.
inline void WriteScript(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::string text = "#!/bin/sh\n" + body;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  chmod(path.c_str(), 0755);
}

}  // namespace testproc
#endif
