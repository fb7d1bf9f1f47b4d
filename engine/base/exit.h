// The fatal exit: the one way to stop on a condition that must not happen.
// Exit reports the message (exit callback, standard error, a modal alert unless
// switched off) and ends the process at once with status 255; nothing is unwound.
#pragma once
#include <cstdint>

namespace OV {

class Str;

// What the fatal exit reads from the application object. The application frame
// fills it; the defaults serve any program that has none.
struct ExitSettings {
  void (*callback)(const char16_t* text) = nullptr;  // App's exit callback
  bool trap_on_exit = false;        // AppTrapOnExit
  bool call_stack_on_exit = false;  // AppCallStackOnExit
  bool no_message_box = false;      // AppNoMessageBox
  uint8_t language = 9;             // App's LanguageId (9 English)
  bool (*full_screen_window)() = nullptr;  // true when full screen with a window
  void (*hide_application)() = nullptr;    // hides the application so the alert is seen
  // Called first by Exit, so the fields above are the application's as they
  // are at the exit, not as they were when last copied.
  void (*refresh)() = nullptr;
};
extern ExitSettings ExitConfig;

[[noreturn]] void Exit(const Str& message);
[[noreturn]] void Exit(const char16_t* message);  // no call stack; allocates nothing
void ErrorBox(const char16_t* text);
const char16_t* ErrorTitle();
bool CallStack(Str& out);

// A failed internal check: "<text>\nFile: \"<path>\"\nLine: <line>".
[[noreturn]] void ExitCheck(const char* text, const char* file, int line);

}  // namespace OV

#define OV_CHECK(cond, text) \
  do { if (!(cond)) ::OV::ExitCheck(text, __FILE__, __LINE__); } while (0)
