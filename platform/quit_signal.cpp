/*
 * Records a quit signal in a flag that the program polls, and lets an alarm end the process if no
 * poll follows. WatchQuitSignals installs both handlers, OnQuitSignal starts the alarm, and the
 * first QuitSignalReceived call that sees the signal cancels it.
 */
#include "platform/quit_signal.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t answered = 0;

void OnQuitSignal(int signal) {
  received = signal;
  if (!answered) alarm(kQuitAnswerSeconds);
}

void OnUnanswered(int) {
  if (answered) return;
  static constexpr char line[] = "quit signal not answered within a second: ending the process (status 0)\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
  _exit(0);
}

}  // namespace

void WatchQuitSignals() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  struct sigaction unanswered = {};
  unanswered.sa_handler = OnUnanswered;
  sigemptyset(&unanswered.sa_mask);
  sigaction(SIGALRM, &unanswered, nullptr);
}

bool QuitSignalReceived() {
  if (!received) return false;
  if (!answered) {
    // Set before the alarm is cancelled, so that a SIGALRM arriving between the two steps finds
    // the request answered and returns.
    answered = 1;
    alarm(0);
  }
  return true;
}

const char* QuitSignalName() {
  switch (received) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "";
  }
}

}  // namespace platform
