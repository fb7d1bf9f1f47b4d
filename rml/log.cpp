/*
 * Formats messages into a fixed buffer and passes them to the system interface, or to stderr while
 * none is installed.
 */
#include "rml/log.h"

#include "rml/core.h"
#include "rml/system_interface.h"

#include <cstdarg>
#include <cstdio>

namespace Rml {

void Log::Message(Type type, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length, so it is capped at the 1023 characters stored.
  Message(type, StringView(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1)));
}

void Log::Message(Type type, StringView text) {
  if (SystemInterface* system = GetSystemInterface()) {
    system->LogMessage(type, String(text));
    return;
  }
  fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

}  // namespace Rml
