// The library's log: every message goes to the installed system interface.
#pragma once

#include "rml/types.h"

namespace Rml {

class Log {
public:
  enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };

  // printf-style; the text is cut at 1 KiB.
  static void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Message(Type type, StringView text);
};

}  // namespace Rml
