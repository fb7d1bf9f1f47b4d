// The real process environment, for what our code does not read through
// EnvGet: variables a library reads by itself (OpenAL Soft's ALSOFT_*, the C
// library's TZ, SDL's DISPLAY, the D-Bus session address). Writing it beside
// running threads may free the block one of them is reading, so each write
// first checks that the calling thread is the process's only one and aborts
// the test program otherwise. A child's environment is built as a vector for
// exec instead, before the fork.
#pragma once
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/env.h"

namespace ovtest {

// The names of this process's threads, from /proc/self/task.
inline std::vector<std::string> ProcessThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string name = "?";
    if (FILE* comm = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, comm)) name.assign(line, std::strcspn(line, "\n"));
      std::fclose(comm);
    }
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// True when the calling thread is the process's only one, so the environment
// may be written; a test that must write it skips otherwise (ctest runs each
// test in a process of its own).
inline bool OnlyThread() { return ProcessThreadNames().size() == 1; }
constexpr const char* NeedsOwnProcess =
    "other threads run: this test writes the process environment and needs a process of its own (as ctest runs it)";

// Sets `name` to `value` in the process environment, or removes it when
// `value` is null. A value already in place is left as it is, unwritten.
inline void SetProcessEnv(const char* name, const char* value) {
  const char* now = ::getenv(name);
  if (value ? now && std::strcmp(now, value) == 0 : !now) return;
  const std::vector<std::string> threads = ProcessThreadNames();
  if (threads.size() != 1) {
    std::string list;
    for (const std::string& t : threads) list += " " + t;
    std::fprintf(stderr, "SetProcessEnv(%s) with %zu threads running (%s ): set it before any thread starts\n", name,
                 threads.size(), list.c_str());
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

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// "NAME=value" entries for a child's exec: the process's environment as EnvGet
// sees it, with changes on top (nullopt removes the name). Built before the
// fork, since a child forked from a threaded process must not allocate.
inline std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  for (std::string& entry : OV::EnvEntries()) {
    bool changed = false;
    for (const auto& change : changes) changed = changed || named(entry, change.first);
    if (!changed) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : changes)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// The null-terminated pointer array exec takes; it points into entries.
inline std::vector<char*> ExecPointers(std::vector<std::string>& entries) {
  std::vector<char*> out;
  for (std::string& e : entries) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace ovtest
