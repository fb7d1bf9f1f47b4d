// The Unicode 16.0 classes behind grapheme clusters and bidirectional text, as
// runs of code points (unicode_tables.cpp, made by tools/unicode/gen_text_tables.py
// from the character database), and their lookups.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Rml::Bidi {
enum class BidiType : uint8_t;  // bidi_algorithm.h
}

namespace Rml::UnicodeTables {

// Grapheme_Cluster_Break.
enum class GraphemeBreak : uint8_t {
  Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT
};

// Indic_Conjunct_Break.
enum class IndicConjunctBreak : uint8_t { NotConjunct, InCBLinker, InCBConsonant, InCBExtend };

struct GraphemeProperties {
  GraphemeBreak gcb = GraphemeBreak::Other;
  IndicConjunctBreak incb = IndicConjunctBreak::NotConjunct;
  bool pictographic = false;  // Extended_Pictographic
};

struct GraphemeRun {
  char32_t first, last;
  GraphemeBreak gcb;
  IndicConjunctBreak incb;
  bool pictographic;
};

struct BidiClassRun {
  char32_t first, last;
  Bidi::BidiType type;
};

// Sorted and disjoint; a code point in no run has the defaults (Other, no
// conjunct class, not pictographic; bidi class L).
extern const GraphemeRun kGraphemeRuns[];
extern const size_t kGraphemeRunCount;
extern const BidiClassRun kBidiRuns[];
extern const size_t kBidiRunCount;

GraphemeProperties GraphemePropertiesOf(char32_t c);
Bidi::BidiType BidiClassOf(char32_t c);  // ON above U+10FFFF

}  // namespace Rml::UnicodeTables
