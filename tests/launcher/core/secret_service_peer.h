// A real Secret Service for tests: a private session bus (dbus-daemon with a
// configuration of our own, so nothing is activated behind our back) and
// gnome-keyring-daemon on it with a fresh keyring unlocked from stdin.
// UseSessionBus points the process at a bus for a scope; ScopedNoSessionBus
// hides every session bus, so the keyring code reports that there is none.
// GIO keeps one session-bus connection per process, so a process talks to
// one private bus in its life: live tests share sharedSecretService(), and a
// test that needs another bus runs in a child process of its own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret_store.h"
#include "tests/support/process_env.h"

extern char** environ;

namespace ivntest {

// No session bus for the keyring code while it lives, whatever the
// environment says.
class ScopedNoSessionBus {
 public:
  ScopedNoSessionBus() : previous_(platform::SetSecretBusHidden(true)) {}
  ~ScopedNoSessionBus() { platform::SetSecretBusHidden(previous_); }
  ScopedNoSessionBus(const ScopedNoSessionBus&) = delete;
  ScopedNoSessionBus& operator=(const ScopedNoSessionBus&) = delete;

 private:
  bool previous_;
};

// The two variables through which GIO finds a session bus, set for a scope.
// GIO reads them itself, so they go into the process environment, which only
// a process without other threads may write; a value already in place is not
// written again.

// Within the scope the keyring code sees the bus, even under a
// ScopedNoSessionBus.
class UseSessionBus {
 public:
  explicit UseSessionBus(const std::string& address)
      : address_("DBUS_SESSION_BUS_ADDRESS", address.c_str()),
        runtime_("XDG_RUNTIME_DIR", nullptr),
        hidden_(platform::SetSecretBusHidden(false)) {}
  ~UseSessionBus() { platform::SetSecretBusHidden(hidden_); }

 private:
  ovtest::ScopedProcessEnv address_, runtime_;
  bool hidden_;
};

inline bool haveProgram(const char* name) {
  const std::string dirs = ovtest::ProcessEnv("PATH").value_or("/usr/bin:/bin");
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string candidate = dirs.substr(from, to - from) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

class SecretServicePeer {
 public:
  SecretServicePeer() = default;
  SecretServicePeer(const SecretServicePeer&) = delete;
  SecretServicePeer& operator=(const SecretServicePeer&) = delete;
  ~SecretServicePeer() { stop(); }

  // The bus alone (withKeyring false) or the bus and the keyring. False with
  // why set when a piece is missing or did not come up. Probing the keyring
  // connects this process to the bus.
  bool start(bool withKeyring, std::string& why) {
    if (!ovtest::OnlyThread()) return fail(why, ovtest::NeedsOwnProcess);
    char tmpl[] = "/tmp/ivn-secret-peer-XXXXXX";
    if (!::mkdtemp(tmpl)) return fail(why, "no temporary folder");
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/home");
    std::filesystem::create_directories(dir_ + "/run");
    ::chmod((dir_ + "/run").c_str(), 0700);
    const std::string socket = dir_ + "/bus";
    address_ = "unix:path=" + socket;
    {
      std::ofstream conf(dir_ + "/bus.conf");
      conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>"
           << address_
           << "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    bus_ = spawn({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"}, {}, nullptr);
    if (bus_ <= 0) return fail(why, "dbus-daemon could not be started (Debian package dbus-daemon)");
    if (!waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(5)))
      return fail(why, "dbus-daemon did not open its socket");
    if (!withKeyring) return true;

    const std::vector<std::string> keyringEnv = {
        "DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + dir_ + "/home",
        "XDG_DATA_HOME=" + dir_ + "/home/.local/share", "XDG_CONFIG_HOME=" + dir_ + "/home/.config",
        "XDG_RUNTIME_DIR=" + dir_ + "/run"};
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, keyringEnv,
                     "ivn-test-keyring");
    if (keyring_ <= 0) return fail(why, "gnome-keyring-daemon could not be started (Debian package gnome-keyring)");
    const platform::SecretSlot probe{"ivn.test.probe", "probe", "1"};
    // GIO keeps the first session-bus connection for the process's life, so
    // the process stays on this bus: the address is set once, here, before
    // GIO's threads start, and never put back.
    ovtest::SetProcessEnv("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    ovtest::SetProcessEnv("XDG_RUNTIME_DIR", nullptr);
    UseSessionBus onIt(address_);
    const bool up = waitFor(
        [&] {
          std::string ignored;
          return platform::SecretLookup(probe, ignored, std::chrono::seconds(1)).status ==
                 platform::SecretStatus::Missing;
        },
        std::chrono::seconds(10));
    if (!up) return fail(why, "gnome-keyring-daemon did not answer as a Secret Service on the private bus");
    return true;
  }

  const std::string& address() const { return address_; }

  void stop() {
    resumeKeyring();
    end(keyring_);
    end(bus_);
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  // A keyring that is stopped keeps its place on the bus and answers nothing.
  void pauseKeyring() {
    if (keyring_ > 0 && !paused_) paused_ = ::kill(keyring_, SIGSTOP) == 0;
  }
  void resumeKeyring() {
    if (keyring_ > 0 && paused_) ::kill(keyring_, SIGCONT);
    paused_ = false;
  }

 private:
  static bool fail(std::string& why, const char* text) {
    why = text;
    return false;
  }

  template <typename Pred>
  static bool waitFor(Pred ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }

  // Starts argv[0] from PATH with the process's environment plus extra; its
  // stdout and stderr go to a log in the peer's folder, and stdinText (when
  // given) is written to its stdin, which is then closed.
  pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, const char* stdinText) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& x : extra) replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in[2] = {-1, -1};
    if (stdinText && ::pipe2(in, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/" + args[0] + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (stdinText) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // A daemon must not hold the test's pipes (a death test waits for their end).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (stdinText) {
      ::close(in[0]);
      if (rc == 0) {
        const std::string text(stdinText);
        ssize_t ignored = ::write(in[1], text.data(), text.size());
        (void)ignored;
      }
      ::close(in[1]);
    }
    return rc == 0 ? pid : -1;
  }

  static void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }

  std::string dir_, address_;
  pid_t bus_ = -1, keyring_ = -1;
  bool paused_ = false;
};

// The process's keyring peer, started on first use and stopped at exit; null
// (with why) when it could not be started.
inline SecretServicePeer* sharedSecretService(std::string& why) {
  static std::string reason;
  static SecretServicePeer peer;
  static const bool up = peer.start(true, reason);
  why = reason;
  return up ? &peer : nullptr;
}

}  // namespace ivntest
