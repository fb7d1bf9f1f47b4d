// Call stacks for the backend's traces (pass ends, resource creation): the
// return addresses and their symbol texts from glibc's backtrace_symbols,
// with the address parts dropped so the lines read the same run after run.
#pragma once
#include <vector>

#include "engine/base/str.h"

namespace OV {

int MetalCaptureStack(void** frames, int max);  // the caller's frame first
// One text per frame: "module(symbol)" with the "+0x..." offset and the
// " [0x...]" address dropped; the whole text when it has neither.
std::vector<Str> MetalStackSymbols(void* const* frames, int count);
Str MetalSymbolText(const char* symbol);

}  // namespace OV
