/*
 * Captures raw return addresses in one step and turns them into stable texts in another, so a
 * stack can be stored cheaply and named later.
 */
#include "engine/gpu/metal_stack.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace OV {

int MetalCaptureStack(void** frames, int max) { return backtrace(frames, max); }

// "app(draw+0x1a) [0x4010]" first loses its tail from " [0x", then "+0x1a" up to the bracket,
// leaving "app(draw)". Null gives an empty text.
Str MetalSymbolText(const char* symbol) {
  std::string s = symbol ? symbol : "";
  size_t at = s.find(" [0x");
  if (at != std::string::npos) s.erase(at);
  size_t open = s.find('('), offset = s.find("+0x");
  if (open != std::string::npos && offset != std::string::npos && offset > open) {
    size_t close = s.find(')', offset);
    s.erase(offset, close == std::string::npos ? std::string::npos : close - offset);
  }
  return Str(s.c_str());
}

std::vector<Str> MetalStackSymbols(void* const* frames, int count) {
  std::vector<Str> out;
  char** symbols = count > 0 ? backtrace_symbols(frames, count) : nullptr;
  if (!symbols) return out;
  for (int i = 0; i < count; i++) out.push_back(MetalSymbolText(symbols[i]));
  // The pointers and their strings share one allocation, so a single free releases all of them.
  free(symbols);
  return out;
}

}  // namespace OV
