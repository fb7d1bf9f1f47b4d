/*
 * Cuts a name to the system's limit and gives it to the calling thread.
 */
#include "platform/thread_name.h"

#include <pthread.h>
#include <cstring>

namespace platform {

void SetCurrentThreadName(const char* name) {
  if (!name || !*name) return;
  // strncpy leaves a cut name unterminated; the zeroed extra byte ends it.
  char cut[ThreadNameMax + 1] = {};
  std::strncpy(cut, name, ThreadNameMax);
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace platform
