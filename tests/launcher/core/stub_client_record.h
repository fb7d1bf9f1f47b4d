// What the stub game client (tests/servers/stub_client.cpp) recorded about
// its start: working folder, arguments, environment and signal state.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/core/launcher_test_env.h"

namespace ivn::testing {

struct StubRecord {
  bool present = false;
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value", in order
  std::string blocked, ignored;

  // Every value of name, in order.
  std::vector<std::string> values(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) out.push_back(e.substr(name.size() + 1));
    return out;
  }
  bool has(const std::string& name) const { return !values(name).empty(); }
};

// Waits up to 5 s for the record at path.
inline StubRecord readStubRecord(const std::string& path) {
  StubRecord r;
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(path)) return r;
  r.present = true;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "cwd") r.cwd = value;
    if (key == "arg") r.args.push_back(value);
    if (key == "env") r.env.push_back(value);
    if (key == "blocked") r.blocked = value;
    if (key == "ignored") r.ignored = value;
  }
  return r;
}

}  // namespace ivn::testing
