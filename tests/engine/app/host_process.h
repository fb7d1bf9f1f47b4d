// Runs the host program as a child process and collects its exit status and
// output; a child that outlives its time limit is killed and reported as such.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// Spawns a program with its stdout and stderr on two pipes, drains both against one deadline, then
// reaps the child and gives its result as a HostRun. The constructor fixes environment and
// arguments, start() launches, and finish() must follow it once, as it closes the pipes and waits
// for the child. RunHost does this in one call; a test that acts while the child runs holds a
// HostProcess itself.
extern char** environ;

struct HostRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  bool timed_out = false;
  std::string out, err;
  pid_t pid = 0;
  double cpu_seconds = 0;  // user and system time the child used

  // Only the line's end is anchored: "Update 1" does not match "Update 10", but "InitPre" also
  // matches "log: InitPre". A last line without a newline is not found.
  bool has(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
  // Index of the line in the output, or npos.
  size_t at(const std::string& line) const { return out.find(line + "\n"); }
};

class HostProcess {
 public:
  HostProcess(std::vector<std::string> env, std::vector<std::string> args = {},
              const std::string& program = OV_HOST_PROGRAM) {
    std::vector<std::string> names;
    // The '=' stays in the name, so "A=1" replaces an inherited "A=" but not "AB=". Each entry
    // therefore needs an '='.
    for (const std::string& e : env) names.push_back(e.substr(0, e.find('=') + 1));
    for (char** p = environ; *p; ++p) {
      std::string kv = *p;
      // Inherited OV_ settings are dropped, so that the caller's shell cannot change a test's run.
      bool replaced = kv.rfind("OV_", 0) == 0 && kv.rfind("OV_NO_MSG_BOX=", 0) != 0;
      for (const std::string& n : names)
        if (kv.rfind(n, 0) == 0) replaced = true;
      if (!replaced) env_.push_back(kv);
    }
    for (const std::string& e : env) env_.push_back(e);
    env_.push_back("OV_NO_MSG_BOX=1");
    args_.push_back(program);
    for (const std::string& a : args) args_.push_back(a);
  }

  void start() {
    // Close-on-exec keeps these descriptors out of the children; the dup2 copies on 1 and 2 lose
    // the flag and survive the exec.
    pipe2(out_, O_CLOEXEC);
    pipe2(err_, O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_[1], 2);
    std::vector<char*> argv, envp;
    for (std::string& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn(&run_.pid, args_[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // A pipe ends only when its last write end is closed; with these open, finish() would run to
    // its deadline.
    close(out_[1]);
    close(err_[1]);
  }

  // Reads before it waits, since a child blocked on a full pipe would never exit. After a timeout
  // the output read so far is kept.
  HostRun finish(int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool open_out = true, open_err = true;
    while (open_out || open_err) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) {
        run_.timed_out = true;
        kill(run_.pid, SIGKILL);
        break;
      }
      // poll ignores a negative descriptor, so a stream that has ended does not wake it again and
      // again.
      pollfd fds[2] = {{open_out ? out_[0] : -1, POLLIN, 0}, {open_err ? err_[0] : -1, POLLIN, 0}};
      if (poll(fds, 2, left) <= 0) continue;
      char buf[4096];
      if (open_out && (fds[0].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(out_[0], buf, sizeof buf);
        if (n > 0) run_.out.append(buf, size_t(n)); else open_out = false;
      }
      if (open_err && (fds[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(err_[0], buf, sizeof buf);
        if (n > 0) run_.err.append(buf, size_t(n)); else open_err = false;
      }
    }
    close(out_[0]);
    close(err_[0]);
    int st = 0;
    rusage usage{};
    wait4(run_.pid, &st, 0, &usage);
    run_.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child ended by a signal, as after the timeout's SIGKILL, keeps -1.
    run_.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run_;
  }

  pid_t pid() const { return run_.pid; }

 private:
  std::vector<std::string> env_, args_;
  int out_[2] = {-1, -1}, err_[2] = {-1, -1};
  HostRun run_;
};

inline HostRun RunHost(std::vector<std::string> env, std::vector<std::string> args = {}, int timeout_ms = 20000,
                       const std::string& program = OV_HOST_PROGRAM) {
  HostProcess p(std::move(env), std::move(args), program);
  p.start();
  return p.finish(timeout_ms);
}
