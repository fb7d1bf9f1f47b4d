/*
 * Turns the text of the consent file into one of the CrashConsent values, and reads that file.
 * Reading is bounded and reports no error: a file that cannot be opened gives an empty string,
 * which then parses as not asked. A caller that must tell those cases apart has to look at the
 * text before it parses it.
 */
#include "launcher/diagnostics/crash_consent.h"

#include <cstdio>

#include "launcher/common/regular_file.h"

namespace ivn {
namespace {

constexpr size_t kSmallFileBytes = 65536;
constexpr char kKey[] = "crash_reports=";

struct ConsentValue {
  const char* text;
  int consent;
};
constexpr ConsentValue kValues[] = {{"send", ConsentSend}, {"off", ConsentOff}};

bool isTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int parseCrashConsent(const std::string& text) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t first = at, last = end;
    while (last > first && isTrailingBlank(text[last - 1])) --last;
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    std::string line = text.substr(first, last - first);
    // After the last line this is size + 1, which ends the loop; empty text still gets one pass
    // with an empty line.
    at = end + 1;
    if (line.compare(0, sizeof kKey - 1, kKey) != 0) continue;
    std::string value = line.substr(sizeof kKey - 1);
    for (const ConsentValue& v : kValues)
      if (value == v.text) return v.consent;
    // The first line with the key decides, so an unknown value ends the search even when a later
    // line says send.
    return ConsentNotAsked;
  }
  return ConsentNotAsked;
}

const char* crashConsentName(int consent) {
  if (consent == ConsentSend) return "send";
  if (consent == ConsentOff) return "off";
  return "not asked yet";
}

std::string readSmallFile(const std::string& path) {
  std::string out;
  FILE* file = openRegularStream(path);
  if (!file) return out;
  char piece[1024];
  while (out.size() < kSmallFileBytes) {
    size_t n = std::fread(piece, 1, sizeof piece, file);
    if (n == 0) break;
    out.append(piece, n);
  }
  std::fclose(file);
  return out;
}

}  // namespace ivn
