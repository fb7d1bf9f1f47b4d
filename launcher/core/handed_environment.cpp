/*
 * Records changes to environment variables without touching the process's own environment, and
 * applies them when a child's environment is built. Reads consult the recorded changes first and
 * then the process. One mutex guards the map.
 */
#include "launcher/core/handed_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/base/env.h"

namespace ivn {

namespace {

std::mutex changesLock;
std::map<std::string, std::optional<std::string>> changes;  // nullopt: removed

}  // namespace

void setHandedEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> hold(changesLock);
  changes[name] = value;
}

void unsetHandedEnv(const std::string& name) {
  std::lock_guard<std::mutex> hold(changesLock);
  changes[name] = std::nullopt;
}

std::optional<std::string> handedEnv(const std::string& name) {
  {
    std::lock_guard<std::mutex> hold(changesLock);
    const auto changed = changes.find(name);
    // A recorded removal returns nullopt here, hiding a value the process itself still has.
    if (changed != changes.end()) return changed->second;
  }
  const char* own = OV::EnvGet(name.c_str());
  if (!own) return std::nullopt;
  return std::string(own);
}

std::vector<std::string> handedEnvironment(const EnvList& list) {
  // Works on a copy, so the lock is not held while the environment is built.
  std::map<std::string, std::optional<std::string>> changed;
  {
    std::lock_guard<std::mutex> hold(changesLock);
    changed = changes;
  }
  // If B was removed but list holds B=2, the removal is dropped here and the child gets B=2.
  for (const auto& pair : list) changed.erase(pair.first);  // list's pairs always reach the child
  EnvList merged;
  std::vector<std::string> removed;
  for (const auto& [name, value] : changed) {
    if (value)
      merged.emplace_back(name, *value);
    else
      removed.push_back(name);
  }
  merged.insert(merged.end(), list.begin(), list.end());
  // The environment as EnvGet sees it (a test's overrides applied), the changes on top.
  std::vector<std::string> own = OV::EnvEntries();
  std::vector<std::string> env = childEnvironment(OV::ExecPointers(own).data(), merged);
  // The '=' test keeps longer names: removing FOO drops "FOO=1" but not "FOOBAR=1".
  std::erase_if(env, [&](const std::string& entry) {
    for (const std::string& name : removed)
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
        return true;
    return false;
  });
  return env;
}

void forgetHandedEnvChanges() {
  std::lock_guard<std::mutex> hold(changesLock);
  changes.clear();
}

}  // namespace ivn
