// Settings read from the process environment (OV_* switches and the like).
// Tests set them here instead of with setenv: driver threads read the
// environment at any moment, and a setenv beside them may free the block they
// are reading. Programs run from outside keep using real variables.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OV {

// The value of `name`: a ScopedEnv's when one is in force, else the
// environment's; null when neither has it. An override's pointer holds until the
// process ends (the environment's, until setenv).
const char* EnvGet(const char* name);

// Sets `name` to `value` for EnvGet and for the processes started from here
// on (EnvEntries), for the rest of the process: how a program passes on a
// setting it resolved, instead of setenv. A ScopedEnv in force for the name
// still brings its saved state back when it ends.
void EnvSet(const char* name, const char* value);

// The overrides in force (ScopedEnvs and EnvSet), by name: the value, or nullopt for a hidden name. A
// child process is handed these on top of the environment, so it sees what
// EnvGet sees.
std::vector<std::pair<std::string, std::optional<std::string>>> EnvOverrides();

// The process's environment as EnvGet sees it, "NAME=value" entries for a
// child's exec: the environment's own with the overrides applied.
std::vector<std::string> EnvEntries();

// Null-ended pointers into `entries` (EnvEntries' or a program's arguments), as
// exec and spawn take them; valid while `entries` is left unchanged.
std::vector<char*> ExecPointers(std::vector<std::string>& entries);

// Sets `name` to `value` for EnvGet, or hides it when `value` is null, until
// the scope ends; the previous state comes back then. Nest in stack order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : ScopedEnv(name, value ? value->c_str() : nullptr) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

}  // namespace OV
