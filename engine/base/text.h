// Small functions on zero-terminated 8-bit and UTF-16 texts: length, copying,
// comparison (raw or through the order table), path prefixes and searching.
// A null text is the empty text everywhere.
#pragma once
#include <cstdint>

namespace OV {

// --- Length and copying (dest_elms counts destination elements with the terminator) ---
int Length(const char* text);
int Length(const char16_t* text);
char* CopyText(char* dest, const char* src, int dest_elms);
char16_t* CopyText(char16_t* dest, const char16_t* src, int dest_elms);
char* CopyText(char* dest, const char16_t* src, int dest_elms);      // low byte kept
// At most n - 1 units narrowed to their low byte, then a terminator; null src gives "".
inline void SetNarrow(char* dest, const char16_t* src, int n) { CopyText(dest, src, n); }
char16_t* CopyText(char16_t* dest, const char* src, int dest_elms);  // widened
int CopyTextCount(char16_t* dest, const char16_t* src, int dest_elms);  // units copied
void AppendText(char16_t* dest, const char* src, int dest_elms);  // widened, truncated
// path + '/' (unless path is empty or already ends in a separator) + name.
void JoinPath(char16_t* dest, const char16_t* path, const char16_t* name, int dest_elms);

// --- Comparison: -1, 0 or 1; case-insensitive forms compare order values ---
int Compare(const char* a, const char* b, bool case_sensitive = false);
int Compare(const char16_t* a, const char* b, bool case_sensitive = false);
int Compare(const char16_t* a, const char16_t* b, bool case_sensitive = false);
// '/' and '\' are equal and sort before other units; "dir" equals "dir/".
int PathCompare(const char16_t* a, const char16_t* b, bool case_sensitive = false);

// word_mask (usually CF_WORD): a start ending in such a character must not be
// followed by another one in text.
bool StartsWith(const char* text, const char* start, bool case_sensitive = false, uint16_t word_mask = 0);
bool StartsWith(const char16_t* text, const char* start, bool case_sensitive = false, uint16_t word_mask = 0);
bool EndsWith(const char* text, const char* end, bool case_sensitive = false);

// --- Path prefixes: case-insensitive, '/' and '\' equal ---
// True when path is start or lies below it; false for a null path.
bool PathStartsWith(const char* path, const char* start);
bool PathStartsWith(const char16_t* path, const char16_t* start);
// The part of path below start; null when path is start itself; path when it
// does not lie below start.
const char16_t* PathAfterPrefix(const char16_t* path, const char16_t* start);
// The part of path below folder when it lies strictly inside, else null.
const char16_t* PathBelowFolder(const char16_t* path, const char16_t* folder);

// --- Skipping a known start ---
const char* SkipStart(const char* text, const char* start);  // case-insensitive
const char* SkipHttp(const char* text);  // past "http://" or "https://"
const char* SkipWhite(const char* text);  // past tab, line feed, carriage return, space

// --- Searching in 8-bit texts ---
int TextPos(const char* text, char c);
int TextPos(const char* text, char c, int n);  // occurrence n, counted from 0
const char* FindChar(const char* text, char c);
// With word_mask, an occurrence must not continue a word on a side where find
// itself has a word character; -1 when absent or either text is empty.
int TextPos(const char* text, const char* find, bool case_sensitive = false, uint16_t word_mask = 0);
const char* FindText(const char* text, const char* find, bool case_sensitive = false, uint16_t word_mask = 0);

}  // namespace OV
