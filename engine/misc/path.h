// Path pieces: absolute and root tests, the last component, the folder, the
// extension, and ".." resolution. Paths are UTF-16 with '/' and '\' both
// separators. Buffer forms return a pointer into the path or fill the
// caller's buffer of PathBufferLength units; the Str forms wrap them.
#pragma once

#include "engine/base/str.h"

namespace OV {

inline constexpr int PathBufferLength = 1024;
using PathBuffer = char16_t[PathBufferLength];

inline constexpr bool IsSeparator(char16_t c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const char16_t* path);
bool IsRootPath(const char16_t* path);

const char16_t* GetBase(const char16_t* path, bool keep_trailing, PathBuffer& buffer);
Str FileName(const Str& path);

// tail_mode > 0 keeps the separator after the folder, 0 drops it, < 0 keeps
// it only when the path itself ends with a separator.
const char16_t* FileDir(const char16_t* path, int tail_mode, PathBuffer& buffer);
Str FileDir(const Str& path);

const char16_t* FileExt(const char16_t* path, PathBuffer& buffer);  // null: no extension
Str FileExtStr(const Str& path);
Str FileWithoutExt(const Str& path);

Str PathAfterFirstSeparator(const Str& path);
// The text before the first separator, at most 1,023 bytes (a host out of "host/path").
char* PathFirstPart(const char* path, char (&buffer)[PathBufferLength]);

Str NormalizePath(const Str& path);

}  // namespace OV
