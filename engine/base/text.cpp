// Small functions on zero-terminated 8-bit and UTF-16 texts. 8-bit units are
// the code points U+0000-U+00FF, so both widths share one set of helpers.
// Case-insensitive work compares order values, never converted characters.
//
// Map: unit helpers | length and copying | comparison | paths | searching
#include "engine/base/text.h"

#include "engine/base/char_table.h"

namespace OV {

namespace {

// --- Unit helpers ---
constexpr char kEmpty8[] = "";
constexpr char16_t kEmpty16[] = u"";
inline const char* OrEmpty(const char* t) { return t ? t : kEmpty8; }
inline const char16_t* OrEmpty(const char16_t* t) { return t ? t : kEmpty16; }

inline char16_t Unit(char c) { return static_cast<unsigned char>(c); }
inline char16_t Unit(char16_t c) { return c; }

inline void NeedTables() {
  if (!CharTablesReady) InitCharTables();
}

// The value a unit compares by: raw, or its order value (both cases of a
// listed letter share one).
template <class C>
inline uint16_t Key(C c, bool case_sensitive) {
  return case_sensitive ? Unit(c) : CharOrder[Unit(c)];
}

template <class A, class B>
inline bool Same(A a, B b, bool case_sensitive) {
  return Key(a, case_sensitive) == Key(b, case_sensitive);
}

template <class C>
inline bool IsSep(C c) {
  return c == C('/') || c == C('\\');
}

// Path units match when both are separators or their order values agree.
template <class A, class B>
inline bool PathSame(A a, B b) {
  return (IsSep(a) && IsSep(b)) || CharOrder[Unit(a)] == CharOrder[Unit(b)];
}

template <class C>
inline uint16_t Flags(C c) {
  return CharFlagTable[Unit(c)];
}

template <class C>
int LengthOf(const C* text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

template <class D, class S>
int CopyUnits(D* dest, const S* src, int dest_elms) {
  if (!dest || dest_elms <= 0) return 0;
  int n = 0;
  if (src)
    for (; n < dest_elms - 1 && src[n]; ++n) dest[n] = static_cast<D>(Unit(src[n]));
  dest[n] = 0;
  return n;
}

template <class A, class B>
int CompareUnits(const A* a, const B* b, bool case_sensitive) {
  NeedTables();
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    uint16_t x = Key(*a, case_sensitive), y = Key(*b, case_sensitive);
    if (x < y) return -1;
    if (x > y) return 1;
    if (!*a) return 0;  // equal keys: both texts end together
  }
}

template <class C>
bool StartsWithUnits(const C* text, const char* start, bool case_sensitive, uint16_t word_mask) {
  if (!start || !*start) return true;
  if (!text) return false;
  NeedTables();
  int i = 0;
  for (; start[i]; ++i)
    if (!Same(text[i], start[i], case_sensitive)) return false;
  // A word start must not run on into more word characters (Jan, not January).
  if (word_mask && (Flags(start[i - 1]) & word_mask) && (Flags(text[i]) & word_mask)) return false;
  return true;
}

// Number of leading units of path and start that match as path units; stops at
// the end of either.
template <class A, class B>
int PathMatchLength(const A* path, const B* start) {
  int i = 0;
  while (path[i] && start[i] && PathSame(path[i], start[i])) ++i;
  return i;
}

// What path is relative to a prefix start, for the path-prefix functions.
enum class PrefixKind {
  None,         // path does not lie at or below start
  Equal,        // path is start, maybe without start's trailing separator
  AfterSep,     // path continues with a separator right after start
  AfterFolder,  // start ends with a separator and path continues with a name
};

template <class A, class B>
PrefixKind ClassifyPrefix(const A* path, const B* start, int* rest) {
  int i = PathMatchLength(path, start);
  *rest = i;
  if (start[i]) {
    // Path ended one separator short of start: start had a trailing separator.
    bool trailing = !path[i] && IsSep(start[i]) && !start[i + 1];
    return trailing ? PrefixKind::Equal : PrefixKind::None;
  }
  if (!path[i]) return PrefixKind::Equal;
  if (IsSep(path[i])) {
    *rest = i + 1;
    return PrefixKind::AfterSep;
  }
  if (i > 0 && IsSep(start[i - 1])) return PrefixKind::AfterFolder;
  return PrefixKind::None;
}

template <class C>
bool PathStartsWithUnits(const C* path, const C* start) {
  if (!path) return false;
  if (!start || !*start) return true;
  NeedTables();
  int rest;
  return ClassifyPrefix(path, start, &rest) != PrefixKind::None;
}

}  // namespace

// --- Length and copying ---
int Length(const char* text) { return LengthOf(text); }
int Length(const char16_t* text) { return LengthOf(text); }

char* CopyText(char* dest, const char* src, int dest_elms) {
  CopyUnits(dest, src, dest_elms);
  return dest;
}
char16_t* CopyText(char16_t* dest, const char16_t* src, int dest_elms) {
  CopyUnits(dest, src, dest_elms);
  return dest;
}
char* CopyText(char* dest, const char16_t* src, int dest_elms) {
  CopyUnits(dest, src, dest_elms);
  return dest;
}
char16_t* CopyText(char16_t* dest, const char* src, int dest_elms) {
  CopyUnits(dest, src, dest_elms);
  return dest;
}
int CopyTextCount(char16_t* dest, const char16_t* src, int dest_elms) { return CopyUnits(dest, src, dest_elms); }

void AppendText(char16_t* dest, const char* src, int dest_elms) {
  if (!dest || dest_elms <= 0) return;
  // The scan is bounded, so a destination without a terminator in its room is
  // left alone rather than read past.
  int n = 0;
  while (n < dest_elms && dest[n]) ++n;
  if (n >= dest_elms - 1) return;
  CopyUnits(dest + n, src, dest_elms - n);
}

void JoinPath(char16_t* dest, const char16_t* path, const char16_t* name, int dest_elms) {
  if (!dest || dest_elms <= 0) return;
  int n = CopyUnits(dest, path, dest_elms);
  // The separator goes in only with room for it and the terminator.
  if (n > 0 && !IsSep(dest[n - 1]) && n + 2 <= dest_elms) dest[n++] = u'/';
  CopyUnits(dest + n, name, dest_elms - n);
}

// --- Comparison ---
int Compare(const char* a, const char* b, bool case_sensitive) { return CompareUnits(a, b, case_sensitive); }
int Compare(const char16_t* a, const char* b, bool case_sensitive) { return CompareUnits(a, b, case_sensitive); }
int Compare(const char16_t* a, const char16_t* b, bool case_sensitive) {
  return CompareUnits(a, b, case_sensitive);
}

int PathCompare(const char16_t* a, const char16_t* b, bool case_sensitive) {
  NeedTables();
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    bool sa = IsSep(*a), sb = IsSep(*b);
    if (sa && sb) continue;
    // "dir" and "dir/" name the same folder.
    if (!*a && sb && !b[1]) return 0;
    if (!*b && sa && !a[1]) return 0;
    // A separator sorts before a different unit, so "a/b" precedes "ab". The
    // order values give the same (3 and 4 for the separators, only line
    // breaks lower); raw values need the rule.
    if (case_sensitive && (sa || sb) && *a && *b) return sa ? -1 : 1;
    uint16_t x = Key(*a, case_sensitive), y = Key(*b, case_sensitive);
    if (x < y) return -1;
    if (x > y) return 1;
    if (!*a) return 0;
  }
}

bool StartsWith(const char* text, const char* start, bool case_sensitive, uint16_t word_mask) {
  return StartsWithUnits(text, start, case_sensitive, word_mask);
}
bool StartsWith(const char16_t* text, const char* start, bool case_sensitive, uint16_t word_mask) {
  return StartsWithUnits(text, start, case_sensitive, word_mask);
}

bool EndsWith(const char* text, const char* end, bool case_sensitive) {
  int tl = Length(text), el = Length(end);
  if (el > tl) return false;
  NeedTables();
  const char* tail = text + (tl - el);
  for (int i = 0; i < el; ++i)
    if (!Same(tail[i], end[i], case_sensitive)) return false;
  return true;
}

// --- Paths ---
bool PathStartsWith(const char* path, const char* start) { return PathStartsWithUnits(path, start); }
bool PathStartsWith(const char16_t* path, const char16_t* start) { return PathStartsWithUnits(path, start); }

const char16_t* PathAfterPrefix(const char16_t* path, const char16_t* start) {
  if (!start || !*start) return path;
  NeedTables();
  int rest;
  switch (ClassifyPrefix(OrEmpty(path), start, &rest)) {
    case PrefixKind::Equal: return nullptr;
    case PrefixKind::AfterSep:
    case PrefixKind::AfterFolder: return path + rest;
    case PrefixKind::None: break;
  }
  return path;
}

const char16_t* PathBelowFolder(const char16_t* path, const char16_t* folder) {
  if (!path || !folder || !*folder) return nullptr;
  NeedTables();
  int rest;
  PrefixKind kind = ClassifyPrefix(path, folder, &rest);
  if (kind != PrefixKind::AfterSep && kind != PrefixKind::AfterFolder) return nullptr;
  return path[rest] ? path + rest : nullptr;
}

const char* SkipStart(const char* text, const char* start) {
  if (!text || !StartsWith(text, start, false)) return text;
  return text + Length(start);
}

const char* SkipHttp(const char* text) { return SkipStart(SkipStart(text, "http://"), "https://"); }

const char* SkipWhite(const char* text) {
  if (!text) return text;
  while (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ') ++text;
  return text;
}

// --- Searching in 8-bit texts ---
int TextPos(const char* text, char c) { return TextPos(text, c, 0); }

int TextPos(const char* text, char c, int n) {
  if (!text || !c || n < 0) return -1;
  for (int i = 0; text[i]; ++i) {
    if (text[i] != c) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

const char* FindChar(const char* text, char c) {
  int i = TextPos(text, c);
  return i < 0 ? nullptr : text + i;
}

int TextPos(const char* text, const char* find, bool case_sensitive, uint16_t word_mask) {
  if (!text || !*text || !find || !*find) return -1;
  NeedTables();
  int find_len = Length(find);
  // Word edges are only checked on the sides where find itself is a word character.
  bool word_first = word_mask && (Flags(find[0]) & word_mask);
  bool word_last = word_mask && (Flags(find[find_len - 1]) & word_mask);
  for (int i = 0; text[i]; ++i) {
    int k = 0;
    while (k < find_len && Same(text[i + k], find[k], case_sensitive)) ++k;
    if (k < find_len) continue;
    if (word_first && i > 0 && (Flags(text[i - 1]) & word_mask)) continue;
    if (word_last && (Flags(text[i + find_len]) & word_mask)) continue;
    return i;
  }
  return -1;
}

const char* FindText(const char* text, const char* find, bool case_sensitive, uint16_t word_mask) {
  int i = TextPos(text, find, case_sensitive, word_mask);
  return i < 0 ? nullptr : text + i;
}

}  // namespace OV
