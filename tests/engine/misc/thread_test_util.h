// Helpers for the threading tests: the names the system shows for this
// process's threads, and a short sleep.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ov_test {

inline std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

inline std::string CurrentThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

inline int CountThreadsNamed(const std::string& name) {
  int n = 0;
  for (const std::string& s : ThreadNames()) n += s == name;
  return n;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls cond for up to ms milliseconds.
template <typename F>
bool WaitUntil(F cond, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (cond()) return true;
    SleepMs(1);
  }
  return cond();
}

}  // namespace ov_test
