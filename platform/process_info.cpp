/*
 * Answers process queries from /proc, with kill and sysconf beside it. A process can end between
 * two calls, so a listed id may already be gone when asked about.
 */
#include "platform/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool ListProcesses(std::vector<uint32_t>& pids) {
  pids.clear();
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    // Skips entries such as "self" and ".", and signs or spaces that strtoul would accept.
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    unsigned long pid = std::strtoul(name, &end, 10);
    if (*end || pid > 0xFFFFFFFFul) continue;
    pids.push_back(uint32_t(pid));
  }
  closedir(dir);
  return true;
}

std::string ProcessExecutablePath(uint32_t pid) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%u/exe", pid);
  std::string path(4096, '\0');
  ssize_t n = readlink(link, path.data(), path.size());
  // readlink adds no terminator and truncates silently, so a result filling the whole buffer is
  // dropped as possibly cut.
  if (n <= 0 || size_t(n) >= path.size()) return {};
  path.resize(size_t(n));
  return path;
}

// The state letter of /proc/<pid>/stat: the text after the ')' that closes the command name.
static char ProcessState(uint32_t pid) {
  char file[64];
  std::snprintf(file, sizeof file, "/proc/%u/stat", pid);
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The command name may itself hold a ')', so the last one counts: "7 (a) b) S 1" gives 'S'.
  const char* close_paren = std::strrchr(buf, ')');
  if (!close_paren || close_paren[1] != ' ') return 0;
  return close_paren[2];
}

bool ProcessAlive(uint32_t pid) {
  if (pid == 0) return false;
  // Signal 0 sends nothing; an error such as EPERM still means the process exists, so only ESRCH
  // settles it here.
  if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
  char state = ProcessState(pid);
  if (state == 0) return false;          // gone between the two checks
  return state != 'Z' && state != 'X';  // zombie or dead: the program has ended
}

int ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_CONF);
  return n < 1 ? 1 : int(n);
}

}  // namespace platform
