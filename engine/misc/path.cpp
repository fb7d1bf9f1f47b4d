// Map: predicates | last component | folder | extension | first part | normalising
#include "engine/misc/path.h"

#include "engine/base/text.h"

namespace OV {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading "letters:" drive prefix, 0 when there is none.
int DrivePrefix(const char16_t* p) {
  int i = 0;
  while (IsAsciiLetter(p[i])) ++i;
  return (i > 0 && p[i] == ':') ? i + 1 : 0;
}

bool MatchesWordCaseless(const char16_t* p, const char* word) {
  for (; *word; ++p, ++word) {
    char16_t c = *p;
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    char w = *word;
    if (w >= 'A' && w <= 'Z') w = char(w + 32);
    if (c != char16_t(w)) return false;
  }
  return true;
}

const char16_t* CopyInto(PathBuffer& buffer, const char16_t* from, int units) {
  if (units > PathBufferLength - 1) units = PathBufferLength - 1;
  for (int i = 0; i < units; ++i) buffer[i] = from[i];
  buffer[units] = 0;
  return buffer;
}

Str StrOf(const char16_t* text) { return text ? Str(text) : Str(); }

}  // namespace

// --- Predicates ---

bool IsAbsolutePath(const char16_t* path) {
  if (!path) return false;
  return IsSeparator(path[0]) || DrivePrefix(path) > 0;
}

bool IsRootPath(const char16_t* path) {
  if (!path || !path[0]) return false;
  if (int d = DrivePrefix(path)) {
    if (!path[d]) return true;
    return IsSeparator(path[d]) && !path[d + 1];
  }
  if (!IsSeparator(path[0])) return false;
  if (!path[1]) return true;
  // "/Volumes/<name>" with at most one trailing separator.
  if (!MatchesWordCaseless(path + 1, "volumes") || !IsSeparator(path[8])) return false;
  const char16_t* name = path + 9;
  int n = 0;
  while (name[n] && !IsSeparator(name[n])) ++n;
  if (n == 0) return false;
  if (!name[n]) return true;
  return !name[n + 1];
}

// --- Last component ---

const char16_t* GetBase(const char16_t* path, bool keep_trailing, PathBuffer& buffer) {
  if (!path || !path[0]) return nullptr;
  const int len = Length(path);
  const bool trailing = IsSeparator(path[len - 1]);
  if (IsRootPath(path)) {
    if (keep_trailing || !trailing) return path;
    return CopyInto(buffer, path, len - 1);
  }
  const int end = trailing ? len - 1 : len;  // the component ends here
  int start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  if (!trailing || keep_trailing) return path + start;
  return CopyInto(buffer, path + start, end - start);
}

Str FileName(const Str& path) {
  PathBuffer buffer = {};
  return StrOf(GetBase(path.data() ? path.text() : nullptr, false, buffer));
}

// --- Folder ---

const char16_t* FileDir(const char16_t* path, int tail_mode, PathBuffer& buffer) {
  buffer[0] = 0;
  if (!path || !path[0] || IsRootPath(path)) return buffer;
  const int len = Length(path);
  const bool trailing = IsSeparator(path[len - 1]);
  int sep = (trailing ? len - 1 : len) - 1;
  while (sep >= 0 && !IsSeparator(path[sep])) --sep;
  if (sep < 0) return buffer;
  if (sep == 0) return CopyInto(buffer, path, 1);
  if (sep == 1 && path[0] == '\\' && path[1] == '\\') return CopyInto(buffer, path, 2);
  const bool keep = tail_mode > 0 || (tail_mode < 0 && trailing);
  return CopyInto(buffer, path, keep ? sep + 1 : sep);
}

Str FileDir(const Str& path) {
  PathBuffer buffer = {};
  return StrOf(FileDir(path.data() ? path.text() : nullptr, -1, buffer));
}

// --- Extension ---

const char16_t* FileExt(const char16_t* path, PathBuffer& buffer) {
  if (!path || !path[0]) return nullptr;
  const int len = Length(path);
  const bool trailing = IsSeparator(path[len - 1]);
  const int end = trailing ? len - 1 : len;
  for (int i = end - 1; i >= 0; --i) {
    if (IsSeparator(path[i])) return nullptr;
    if (path[i] != '.') continue;
    if (!trailing) return path + i + 1;
    return CopyInto(buffer, path + i + 1, end - i - 1);
  }
  return nullptr;
}

Str FileExtStr(const Str& path) {
  PathBuffer buffer = {};
  return StrOf(FileExt(path.data() ? path.text() : nullptr, buffer));
}

Str FileWithoutExt(const Str& path) {
  Str out = path;
  if (IsSeparator(out.last())) out.removeLast(1);
  for (int i = out.length() - 1; i >= 0; --i) {
    char16_t c = out[i];
    if (IsSeparator(c)) break;
    if (c != '.') continue;
    out.removeLast(out.length() - i);
    break;
  }
  return out;
}

// --- First part ---

Str PathAfterFirstSeparator(const Str& path) {
  for (int i = 0; i < path.length(); ++i)
    if (IsSeparator(path[i])) return Str(path.text() + i + 1);
  return Str();
}

char* PathFirstPart(const char* path, char (&buffer)[PathBufferLength]) {
  int n = 0;
  if (path)
    for (; n < PathBufferLength - 1 && path[n] && path[n] != '/' && path[n] != '\\'; ++n) buffer[n] = path[n];
  buffer[n] = 0;
  return buffer;
}

// --- Normalising ---

Str NormalizePath(const Str& path) {
  const char16_t* p = path.text();
  Str result;
  for (;;) {
    // Resolve ".." components against what has been copied so far.
    while (p[0] == '.' && p[1] == '.' && (!p[2] || IsSeparator(p[2])) && result.length() > 1) {
      result.removeLast(1);
      while (result.length() && !IsSeparator(result.last())) result.removeLast(1);
      p += p[2] ? 3 : 2;
    }
    if (!*p) break;
    const char16_t* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (*p) ++p;
    for (const char16_t* c = start; c < p; ++c) result += *c;
  }
  return result;
}

}  // namespace OV
