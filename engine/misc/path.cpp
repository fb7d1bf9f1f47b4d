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

Str StrOf(const char16_t* from, int units) {
  Str out;
  out.reserve(units);
  for (int i = 0; i < units; ++i) out += from[i];
  return out;
}

// A piece of a path, [start, start + units); start null for none.
struct Piece {
  const char16_t* start = nullptr;
  int units = 0;
  Str str() const { return start ? StrOf(start, units) : Str(); }
  const char16_t* into(PathBuffer& buffer) const { return start ? CopyInto(buffer, start, units) : nullptr; }
};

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

namespace {

// The last component; copied says whether it stops short of the path's end
// (a trailing separator dropped), so a pointer into path cannot stand for it.
Piece BaseOf(const char16_t* path, bool keep_trailing, bool& copied) {
  copied = false;
  if (!path || !path[0]) return {};
  const int len = Length(path);
  const bool trailing = IsSeparator(path[len - 1]);
  copied = trailing && !keep_trailing;
  if (IsRootPath(path)) return {path, copied ? len - 1 : len};
  const int end = trailing ? len - 1 : len;  // the component ends here
  int start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  return {path + start, (copied ? end : len) - start};
}

}  // namespace

const char16_t* GetBase(const char16_t* path, bool keep_trailing, PathBuffer& buffer) {
  bool copied;
  Piece base = BaseOf(path, keep_trailing, copied);
  return copied ? base.into(buffer) : base.start;
}

Str FileName(const Str& path) {
  bool copied;
  return BaseOf(path.data() ? path.text() : nullptr, false, copied).str();
}

// --- Folder ---

namespace {

// The folder part: always a prefix of path, empty when there is none.
int DirUnits(const char16_t* path, int tail_mode) {
  if (!path || !path[0] || IsRootPath(path)) return 0;
  const int len = Length(path);
  const bool trailing = IsSeparator(path[len - 1]);
  int sep = (trailing ? len - 1 : len) - 1;
  while (sep >= 0 && !IsSeparator(path[sep])) --sep;
  if (sep < 0) return 0;
  if (sep == 0) return 1;
  if (sep == 1 && path[0] == '\\' && path[1] == '\\') return 2;
  const bool keep = tail_mode > 0 || (tail_mode < 0 && trailing);
  return keep ? sep + 1 : sep;
}

}  // namespace

const char16_t* FileDir(const char16_t* path, int tail_mode, PathBuffer& buffer) {
  return CopyInto(buffer, path, DirUnits(path, tail_mode));
}

Str FileDir(const Str& path) {
  const char16_t* text = path.data() ? path.text() : nullptr;
  return StrOf(text, DirUnits(text, -1));
}

// --- Extension ---

namespace {

// The extension; trailing says whether it stops short of the path's end.
Piece ExtOf(const char16_t* path, bool& trailing) {
  trailing = false;
  if (!path || !path[0]) return {};
  const int len = Length(path);
  trailing = IsSeparator(path[len - 1]);
  const int end = trailing ? len - 1 : len;
  for (int i = end - 1; i >= 0; --i) {
    if (IsSeparator(path[i])) return {};
    if (path[i] == '.') return {path + i + 1, end - i - 1};
  }
  return {};
}

}  // namespace

const char16_t* FileExt(const char16_t* path, PathBuffer& buffer) {
  bool trailing;
  Piece ext = ExtOf(path, trailing);
  return trailing ? ext.into(buffer) : ext.start;
}

Str FileExtStr(const Str& path) {
  bool trailing;
  return ExtOf(path.data() ? path.text() : nullptr, trailing).str();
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

namespace {

// Removes the component a ".." cancels, with the "." components after it,
// from a result that ends with a separator. False, leaving the result as it
// was, when nothing can be cancelled: the result is empty or a lone leading
// separator, or its last real component is itself "..".
bool CancelLastComponent(Str& result) {
  int end = result.length();
  for (;;) {
    if (end <= 1) return false;
    const int stop = end - 1;  // the component's separator
    int start = stop;
    while (start > 0 && !IsSeparator(result[start - 1])) --start;
    const int units = stop - start;
    if (units == 1 && result[start] == '.') {
      end = start;
      continue;
    }
    if (units == 2 && result[start] == '.' && result[start + 1] == '.') return false;
    result.removeLast(result.length() - start);
    return true;
  }
}

}  // namespace

Str NormalizePath(const Str& path) {
  const char16_t* p = path.text();
  Str result;
  for (;;) {
    // Resolve ".." components against what has been copied so far.
    while (p[0] == '.' && p[1] == '.' && (!p[2] || IsSeparator(p[2])) && CancelLastComponent(result))
      p += p[2] ? 3 : 2;
    if (!*p) break;
    const char16_t* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (*p) ++p;
    for (const char16_t* c = start; c < p; ++c) result += *c;
  }
  return result;
}

}  // namespace OV
