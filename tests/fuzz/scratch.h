// A scratch folder per fuzzing process, /tmp/ov_fuzz/<name>.<pid>, removed at
// exit. A crash skips that, so each new process first removes the folders of
// processes that are gone.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ov_fuzz {

inline void RemoveTree(const std::string& path) {
  // rm walks trees of any depth without running out of descriptors.
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) __builtin_trap();
}

inline const std::string& ScratchFolder(const char* name) {
  static const std::string path = [name] {
    const std::string top = "/tmp/ov_fuzz", prefix = std::string(name) + ".";
    mkdir(top.c_str(), 0700);
    if (DIR* d = opendir(top.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (entry.rfind(prefix, 0) != 0) continue;
        long pid = std::atol(entry.c_str() + prefix.size());
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) RemoveTree(top + "/" + entry);
      }
      closedir(d);
    }
    std::string mine = top + "/" + prefix + std::to_string(getpid());
    RemoveTree(mine);
    if (mkdir(mine.c_str(), 0700) != 0) __builtin_trap();
    return mine;
  }();
  // Registered once the path is made, so it runs before the path is destroyed.
  static const bool cleanup = std::atexit([] { RemoveTree(path); }) == 0;
  (void)cleanup;
  return path;
}

}  // namespace ov_fuzz
