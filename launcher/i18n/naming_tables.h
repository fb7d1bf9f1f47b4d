// The constant tables behind ivn::naming, each sorted by its first field(s)
// for binary search. All but the repertoire are generated from the Unicode
// Character Database 16.0 by tools/unicode/gen_naming_tables.py into
// naming_tables.cpp; the repertoire is kept by hand in naming_repertoire.cpp.
// The counts are fixed here so that a table of another size does not compile.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ivn::naming::gen {

// A run of code points sharing one non-zero canonical combining class.
struct CccRun {
  uint32_t first;
  uint32_t last;
  uint8_t ccc;
};

// A canonical decomposition into one or two code points (second 0 = none).
struct Decomposition {
  uint32_t codePoint;
  uint32_t first;
  uint32_t second;
};

// A pair that composes in Normalization Form C, ordered by first, then second.
struct Composition {
  uint32_t first;
  uint32_t second;
  uint32_t composite;
};

// The full lower case of codePoint: count code points of kLowerExpansion from start.
struct LowerMapping {
  uint32_t codePoint;
  uint32_t start;
  uint8_t count;
};

enum RepertoireClass : uint8_t {
  RepertoireLetter = 1,
  RepertoireNonSpacingMark = 2,
  RepertoireSyllable = 3,  // ideograph, kana or Hangul syllable
  RepertoireIterationMark = 4,
  RepertoireSpacingMark = 5,
};

enum RepertoireScriptId : uint8_t {
  ScriptLatin = 1,
  ScriptGreek = 2,
  ScriptCyrillic = 3,
  ScriptHan = 4,
  ScriptHiragana = 5,
  ScriptKatakana = 6,
  ScriptKanaLengthMark = 7,
  ScriptHangul = 8,
  ScriptThai = 9,
  ScriptDevanagari = 10,
  ScriptArabic = 11,
  ScriptBengali = 12,
  ScriptTamil = 13,
};

// Allowed code points first..last of one script (never 0).
struct RepertoireRange {
  uint32_t first;
  uint32_t last;
  uint8_t script;
  uint8_t cls;
};

inline constexpr size_t kCccCount = 393;
inline constexpr size_t kDecompCount = 2081;
inline constexpr size_t kComposeCount = 961;
inline constexpr size_t kLowerCount = 1460;
inline constexpr size_t kLowerExpansionCount = 1453;
inline constexpr size_t kRepertoireCount = 146;

extern const CccRun kCcc[kCccCount];
extern const Decomposition kDecomp[kDecompCount];
extern const Composition kCompose[kComposeCount];
extern const LowerMapping kLower[kLowerCount];
extern const uint32_t kLowerExpansion[kLowerExpansionCount];
extern const RepertoireRange kRepertoire[kRepertoireCount];

}  // namespace ivn::naming::gen
