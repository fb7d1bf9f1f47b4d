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
char16_t* CopyText(char16_t* dest, const char* src, int dest_elms);  // widened
int CopyTextCount(char16_t* dest, const char16_t* src, int dest_elms);
void AppendText(char16_t* dest, const char* src, int dest_elms);
void JoinPath(char16_t* dest, const char16_t* path, const char16_t* name, int dest_elms);

// --- Comparison: -1, 0 or 1 ---
int Compare(const char* a, const char* b, bool case_sensitive = false);
int Compare(const char16_t* a, const char* b, bool case_sensitive = false);
int Compare(const char16_t* a, const char16_t* b, bool case_sensitive = false);
int PathCompare(const char16_t* a, const char16_t* b, bool case_sensitive = false);

bool StartsWith(const char* text, const char* start, bool case_sensitive = false, uint16_t word_mask = 0);
bool StartsWith(const char16_t* text, const char* start, bool case_sensitive = false, uint16_t word_mask = 0);
bool EndsWith(const char* text, const char* end, bool case_sensitive = false);
bool PathStartsWith(const char* path, const char* start);
bool PathStartsWith(const char16_t* path, const char16_t* start);
const char16_t* PathAfterPrefix(const char16_t* path, const char16_t* start);
const char16_t* PathBelowFolder(const char16_t* path, const char16_t* folder);
const char* SkipStart(const char* text, const char* start);
const char* SkipHttp(const char* text);
const char* SkipWhite(const char* text);

// --- Searching in 8-bit texts ---
int TextPos(const char* text, char c);
int TextPos(const char* text, char c, int n);
const char* FindChar(const char* text, char c);
int TextPos(const char* text, const char* find, bool case_sensitive = false, uint16_t word_mask = 0);
const char* FindText(const char* text, const char* find, bool case_sensitive = false, uint16_t word_mask = 0);

}  // namespace OV
