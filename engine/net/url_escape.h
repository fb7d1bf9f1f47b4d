// The percent escapes of request texts; every escape is '%' and two upper-case
// hex digits.
#pragma once
#include "engine/base/str.h"

namespace OV {

// A URL: bytes below 0x21, '#', '%' and bytes from 0x7F up are escaped, '\'
// becomes '/'. '%' is escaped too, so URLs are given unescaped.
void AppendUrlEscaped(Str8& out, const char* bytes, int n);
// name=value of a query parameter or form field: bytes below 0x21 and from
// 0x7F up, and '#', '%', '&' plus '=' in the name and '+' in the value.
void AppendFormPair(Str8& out, const Str8& name, const Str8& value);
// A name inside double quotes: '"' becomes '\"', control bytes are dropped.
void AppendQuotedName(Str8& out, const Str8& name);

// Appends n raw bytes (Str8's own appends stop at a zero byte).
void AppendBytes(Str8& out, const void* bytes, int n);

}  // namespace OV
