// The real process environment, for what our code does not read through
// EnvGet: variables a library reads by itself (OpenAL Soft's ALSOFT_*, the C
// library's TZ, SDL's DISPLAY, the D-Bus session address) and those a child
// process inherits. Writing it beside running threads may free the block one
// of them is reading, so each write first checks that the calling thread is
// the process's only one and aborts the test program otherwise.
#pragma once
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace ovtest {

// Threads of this process, from /proc/self/task; 0 when it cannot be read.
inline int ProcessThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  int count = 0;
  while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
  closedir(dir);
  return count;
}

// Sets `name` to `value` in the process environment, or removes it when
// `value` is null.
inline void SetProcessEnv(const char* name, const char* value) {
  const int threads = ProcessThreadCount();
  if (threads != 1) {
    std::fprintf(stderr, "SetProcessEnv(%s) with %d threads running: set it before any thread starts\n", name,
                 threads);
    std::abort();
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

inline std::optional<std::string> ProcessEnv(const char* name) {
  const char* value = ::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// SetProcessEnv for a scope: the previous value comes back at its end.
class ScopedProcessEnv {
 public:
  ScopedProcessEnv(const char* name, const char* value) : name_(name), previous_(ProcessEnv(name)) {
    SetProcessEnv(name, value);
  }
  ~ScopedProcessEnv() { SetProcessEnv(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }
  ScopedProcessEnv(const ScopedProcessEnv&) = delete;
  ScopedProcessEnv& operator=(const ScopedProcessEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace ovtest
