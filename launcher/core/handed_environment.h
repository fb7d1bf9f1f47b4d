// The environment the launcher hands on: to the game client it starts and to
// the launcher it restarts into. Its changes (a self-update marker set, a
// variable the client must not inherit removed) are kept here under a lock
// and reach a child through the vector given to exec; the process's own
// environment is never changed once threads run, since getenv elsewhere
// reads it without a lock.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/spawn_checked.h"

namespace ivn {

void setHandedEnv(const std::string& name, const std::string& value);
void unsetHandedEnv(const std::string& name);

// What a child would see for name: the change when there is one, else the
// process's own value; nullopt when unset.
std::optional<std::string> handedEnv(const std::string& name);

// The process's environment as EnvGet sees it, with the changes applied, then list's pairs
// (as childEnvironment adds them): "NAME=value" entries for exec.
std::vector<std::string> handedEnvironment(const EnvList& list);

// For tests: forget every change.
void forgetHandedEnvChanges();

}  // namespace ivn
