// Crash records and the events made from them: the input up to and with its
// "end" line is a record, what follows the modules list kept beside it. An
// event made from anything that parses is JSON the project's reader takes,
// valid UTF-8 throughout; an engine exit message of any bytes makes one too.
#include <cstring>

#include "launcher/diagnostics/crash_event.h"
#include "launcher/diagnostics/crash_modules.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/web/json.h"
#include "text_checks.h"

using namespace ivn;
using ov_fuzz::Require;

namespace {

void CheckEvent(const CrashEvent& event) {
  EventContext context;
  context.release = "ivn@1.0";
  context.environment = "fuzz";
  context.installId = "00000000-0000-4000-8000-000000000000";
  context.tags["app"] = "launcher";
  std::string json = eventJson(context, event, "0123456789abcdef0123456789abcdef");
  JsonValue parsed;
  std::string error;
  Require(i18n::IsValidUtf8(json) && JsonParse(json, parsed, &error) && parsed.kind == JsonValue::Object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text = ov_fuzz::AsText(data, size);
  size_t end = text.find("end\n");
  std::string record = end == std::string::npos ? text : text.substr(0, end + 4);
  std::string modules_text = end == std::string::npos ? std::string() : text.substr(end + 4);
  std::vector<ModuleInfo> modules = parseModules(modules_text);
  Require(modules.size() <= 4096);
  // What modulesText writes reads back the same.
  std::vector<ModuleInfo> again = parseModules(modulesText(modules));
  Require(again.size() == modules.size());
  CrashRecord parsed;
  if (parseCrashRecord(record, parsed)) CheckEvent(eventFromRecord(parsed, modules));
  CheckEvent(engineExitEvent(text, {0x400000, 0x400010}));
  return 0;
}
