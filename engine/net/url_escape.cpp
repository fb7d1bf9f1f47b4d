/*
 * Appends raw bytes, URL text, form pairs and quoted names to a string, each with its own escaping
 * rules. Escaped bytes become a percent sign and two uppercase hex digits, so '=' (0x3D) turns
 * into %3D.
 */
#include "engine/net/url_escape.h"

#include <cstring>

namespace OV {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendEscape(Str8& out, uint8_t b) {
  out += '%';
  out += HexDigits[b >> 4];
  out += HexDigits[b & 15];
}

bool AlwaysEscaped(uint8_t b) { return b < 0x21 || b >= 0x7F || b == '#' || b == '%' || b == '&'; }

void AppendFormPart(Str8& out, const Str8& text, char extra) {
  for (int i = 0; i < text.length(); i++) {
    uint8_t b = uint8_t(text.data()[i]);
    if (AlwaysEscaped(b) || b == uint8_t(extra))
      AppendEscape(out, b);
    else
      out += char(b);
  }
}

}  // namespace

// Grows by half to keep repeated appends cheap: capacity 100, length 90 and 20 new bytes reserve
// 150, not 110.
void AppendBytes(Str8& out, const void* bytes, int n) {
  if (n <= 0) return;
  int old = out.length();
  if (old + n >= out.capacity()) {
    int64_t grown = int64_t(out.capacity()) * 3 / 2;
    out.reserve(int(grown > old + n ? grown : old + n));
  }
  char* dest = StrAccess::resize(out, old + n);
  std::memcpy(dest + old, bytes, size_t(n));
}

// '&' stays plain here, unlike in form parts. '%' is escaped, so text already holding %20 comes
// out as %2520.
void AppendUrlEscaped(Str8& out, const char* bytes, int n) {
  for (int i = 0; i < n; i++) {
    uint8_t b = uint8_t(bytes[i]);
    if (b < 0x21 || b >= 0x7F || b == '#' || b == '%')
      AppendEscape(out, b);
    else
      out += b == '\\' ? '/' : char(b);
  }
}

void AppendFormPair(Str8& out, const Str8& name, const Str8& value) {
  AppendFormPart(out, name, '=');
  out += '=';
  AppendFormPart(out, value, '+');
}

void AppendQuotedName(Str8& out, const Str8& name) {
  for (int i = 0; i < name.length(); i++) {
    uint8_t b = uint8_t(name.data()[i]);
    // Dropping control bytes, CR and LF among them, keeps the name on one line.
    if (b < 0x20) continue;
    if (b == '"') out += '\\';
    out += char(b);
  }
}

}  // namespace OV
