/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked, so it loops for the
 * rest.
 */
#include "platform/system_random.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {

bool SystemRandomBytes(void* dest, size_t size) {
  auto* out = static_cast<unsigned char*>(dest);
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      // A signal came before any byte did: ask again.
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= size_t(got);
  }
  return true;
}

}  // namespace platform
