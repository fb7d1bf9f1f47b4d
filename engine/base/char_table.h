// The four character tables (lower case, upper case, order, flags) and the
// character predicates built on them. Case-insensitive work compares order
// values: the two cases of each listed Latin letter share one value.
#pragma once
#include <cstdint>

namespace OV {

enum CharFlag : uint16_t {
  CF_BIN = 0x0001,
  CF_DIGIT = 0x0002,
  CF_HEX = 0x0004,
  CF_SIGN = 0x0008,
  CF_UNDERSCORE = 0x0010,
  CF_LETTER = 0x0020,
  CF_SPACE = 0x0040,
  CF_NBSP = 0x0080,
  CF_UPPER = 0x0100,
  CF_SYMBOL = 0x0200,
  CF_COMBINING = 0x0400,
  CF_COMBINING_ABOVE = 0x0800,
  CF_NOT_LETTER = 0x1000,
  CF_HIGH_SURROGATE = 0x2000,
  CF_LOW_SURROGATE = 0x4000,
  CF_BREAK_ANY = 0x8000,
};
constexpr uint16_t CF_WORD = CF_LETTER | CF_DIGIT | CF_UNDERSCORE;  // 0x32, whole-word matching

// --- Source lists (generated into char_table_data.cpp) ---
struct CasePair {
  char16_t lower, upper;
};
struct CharRange {
  char16_t first, last;  // inclusive
};
// One-to-one simple case pairs of the BMP as of Unicode 5.1, sorted by lower unit.
constexpr int CasePairCount = 973;
extern const CasePair CasePairs[CasePairCount];
// Letters, letter numbers and Thai vowel/tone marks, ascending and disjoint.
constexpr int LetterRangeCount = 328;
extern const CharRange LetterRanges[LetterRangeCount];

// --- The tables ---
extern char16_t CaseDownTable[65536];
extern char16_t CaseUpTable[65536];
extern uint16_t CharOrder[65536];
extern uint16_t CharOrder8[256];
extern uint16_t CharFlagTable[65536];
extern bool CharTablesReady;

void InitCharTables();  // idempotent and thread-safe; runs at start-up before main

// --- Character functions ---
char16_t CaseDown(char16_t c);
char16_t CaseUp(char16_t c);
inline uint16_t CharFlags(char16_t c) { return CharFlagTable[c]; }
inline uint16_t CharFlagsBoth(char16_t a, char16_t b) { return CharFlagTable[a] | CharFlagTable[b]; }
bool IsWhite(char16_t c);     // tab, line feed, carriage return, space, U+3000
bool IsTextChar(char16_t c);  // false for controls other than tab/line feed, and U+FE00-U+FE0F
int HexValue(char c);         // 0-15, or -1

}  // namespace OV
