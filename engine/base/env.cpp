/*
 * Keeps a table of overrides in front of the process environment. EnvSet and ScopedEnv write it
 * under one lock, EnvGet consults it before getenv, and EnvEntries merges it with environ for a
 * child process. An atomic count lets readers skip the lock while nothing is overridden.
 */
#include "engine/base/env.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

extern char** environ;

namespace OV {

namespace {

// name -> value, or null for a hidden name. Values are interned and never
// freed, so a pointer EnvGet returned stays valid whatever changes later.
struct Overrides {
  std::mutex lock;
  std::map<std::string, const std::string*, std::less<>> values;
  // Set nodes never move, so pointers to these strings survive later insertions; equal values
  // share one string.
  std::set<std::string, std::less<>> interned;
  std::atomic<int> count{0};  // ScopedEnvs alive and EnvSet entries: none means no lookup at all
};

// Built on first use, so static initialisers in other files may call it.
Overrides& Table() {
  static Overrides* table = new Overrides;  // never destroyed: read until exit
  return *table;
}

}  // namespace

const char* EnvGet(const char* name) {
  Overrides& t = Table();
  if (t.count.load(std::memory_order_acquire) == 0) return std::getenv(name);
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.values.find(name);
  if (it == t.values.end()) return std::getenv(name);
  // A null entry hides the name even when the environment has it.
  return it->second ? it->second->c_str() : nullptr;
}

std::vector<std::pair<std::string, std::optional<std::string>>> EnvOverrides() {
  Overrides& t = Table();
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  if (t.count.load(std::memory_order_acquire) == 0) return out;
  std::lock_guard<std::mutex> hold(t.lock);
  for (const auto& [name, value] : t.values)
    out.emplace_back(name, value ? std::optional<std::string>(*value) : std::nullopt);
  return out;
}

std::vector<std::string> EnvEntries() {
  std::map<std::string, std::optional<std::string>, std::less<>> changed;
  for (auto& [name, value] : EnvOverrides()) changed.emplace(std::move(name), std::move(value));
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    // With A=1 in the environment and A overridden to 2, "A=1" is skipped here and "A=2" appended
    // below; a hidden name is only skipped.
    if (!equals || changed.find(std::string_view(*e, size_t(equals - *e))) == changed.end()) out.emplace_back(*e);
  }
  for (const auto& [name, value] : changed)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

std::vector<char*> ExecPointers(std::vector<std::string>& entries) {
  std::vector<char*> out;
  out.reserve(entries.size() + 1);
  for (std::string& e : entries) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

void EnvSet(const char* name, const char* value) {
  Overrides& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  const std::string* interned = value ? &*t.interned.emplace(value).first : nullptr;
  auto [it, made] = t.values.try_emplace(name, interned);
  // The name already has an entry, from an earlier EnvSet or a live ScopedEnv, which is counted
  // already.
  if (!made) {
    it->second = interned;
    return;
  }
  t.count.fetch_add(1, std::memory_order_release);  // this entry stays: lookups go through the table
}

struct ScopedEnv::Saved {
  std::string name;
  // Tells a name that had no entry from a hidden one, since previous is null for both.
  bool had_override = false;
  const std::string* previous = nullptr;
};

ScopedEnv::ScopedEnv(const char* name, const char* value) : saved_(new Saved{name}) {
  Overrides& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.values.find(saved_->name);
  if (it != t.values.end()) {
    saved_->had_override = true;
    saved_->previous = it->second;
  }
  t.values[saved_->name] = value ? &*t.interned.emplace(value).first : nullptr;
  // Counted even when the name had an entry, because the destructor subtracts one for each scope.
  t.count.fetch_add(1, std::memory_order_release);
}

ScopedEnv::~ScopedEnv() {
  Overrides& t = Table();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    // Puts back the entry seen at construction, so scopes ended out of order would revive an
    // outdated value.
    if (saved_->had_override)
      t.values[saved_->name] = saved_->previous;
    else
      t.values.erase(saved_->name);
    t.count.fetch_sub(1, std::memory_order_release);
  }
  delete saved_;
}

}  // namespace OV
