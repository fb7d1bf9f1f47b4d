/*
 * Supplies default answers to what the library asks of its host, so an application overrides only
 * what it needs. Time counts from construction, text passes through untranslated, and log lines go
 * to standard error. The cursor, clipboard and keyboard calls do nothing, and the clipboard reads
 * as empty.
 */
#include "rml/system_interface.h"

#include <chrono>
#include <cstdio>

namespace Rml {
namespace {

// The steady clock never runs backwards, even when the system time is changed.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SystemInterface::SystemInterface() : start_(SteadySeconds()) {}
SystemInterface::~SystemInterface() = default;

double SystemInterface::GetElapsedTime() { return SteadySeconds() - start_; }

int SystemInterface::TranslateString(String& translated, const String& input) {
  translated = input;
  return 0;
}

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
  const size_t colon = path.find(':');
  // Without a slash, find gives npos, the largest value, so "icon:x" passes; "a/b:c" does not.
  if (colon != String::npos && colon < path.find('/')) {
    translated_path = path;
    return;
  }
  String folder = document_path;
  const size_t slash = folder.find_last_of("/\\");
  // The slash stays on the folder, so path can be appended directly.
  folder = slash == String::npos ? String() : folder.substr(0, slash + 1);
  translated_path = folder + path;
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
  // Indexed by Log::Type, so the entries must follow its order.
  static const char* const kPrefix[Log::LT_MAX] = {"", "[error] ", "[assert] ", "[warning] ", "", "[debug] "};
  fprintf(stderr, "%s%s\n", type >= 0 && type < Log::LT_MAX ? kPrefix[type] : "", message.c_str());
  return true;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String& text) { text.clear(); }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}
double SystemInterface::GetDoubleClickTime() { return 0.5; }
float SystemInterface::GetDoubleClickDistance() { return 3; }

}  // namespace Rml
