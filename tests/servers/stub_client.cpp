// The game client's stand-in for the launcher's tests: records what it was
// started with and exits. The record goes to the file named by
// IVN_STUB_RECORD (else "stub_record.txt" in its working folder), one item a
// line: "cwd=", "arg=" per argument, "env=" per environment entry in order,
// "blocked=" and "ignored=" with the signal numbers it inherited blocked or
// ignored (space-separated, empty when none).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  const char* target = std::getenv("IVN_STUB_RECORD");
  std::string out;
  char cwd[4096];
  out += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (int i = 0; i < argc; ++i) out += std::string("arg=") + argv[i] + "\n";
  for (char** e = environ; *e; ++e) out += std::string("env=") + *e + "\n";

  sigset_t blocked;
  sigprocmask(SIG_SETMASK, nullptr, &blocked);
  std::string blockedList, ignoredList;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&blocked, s) == 1) blockedList += std::to_string(s) + " ";
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ignoredList += std::to_string(s) + " ";
  }
  out += "blocked=" + blockedList + "\n";
  out += "ignored=" + ignoredList + "\n";

  const std::string path = target && *target ? target : "stub_record.txt";
  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  if (std::fclose(f) != 0) return 3;
  return std::rename(part.c_str(), path.c_str()) == 0 ? 0 : 3;
}
