/*
 * Encodes title and text as UTF-8 for the platform's message box and takes a result below 0 as
 * failure.
 */
#include "engine/misc/system_message_box.h"

#include "platform/message_box.h"

namespace OV {

bool SystemMessageBox(const Str& title, const Str& text, bool error) {
  static const char* const Buttons[] = {"OK"};
  const int level = error ? platform::MESSAGE_BOX_ERROR : platform::MESSAGE_BOX_INFO;
  return platform::ShowMessageBox(EncodeUTF8(title).text(), EncodeUTF8(text).text(), level, Buttons, 1) >= 0;
}

}  // namespace OV
