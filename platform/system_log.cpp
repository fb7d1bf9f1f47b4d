#include "platform/system_log.h"

#include <syslog.h>

namespace platform {

void SystemLog(const char* text) {
  if (!text || !text[0]) return;
  syslog(LOG_USER | LOG_INFO, "%s", text);
}

}  // namespace platform
