// The bidirectional algorithm behind the text helpers: character classes, an
// algorithm object over a UTF-8 text, its paragraphs and their lines' runs in
// visual order. FriBidi does the resolving; this wrapper gives it the shape the
// text pipeline calls (byte offsets into UTF-8, paragraphs found from the text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "launcher/ui/text/unicode_text.h"

namespace Rml::Bidi {

enum class BidiType : uint8_t {
  L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, RLE, LRO, RLO, PDF, LRI, RLI, FSI, PDI
};

// A code point above U+10FFFF classifies as ON.
BidiType CodepointGetBidiType(Character c);

// Base level of a paragraph: 0, 1, or from its first strong character
// (left to right when there is none).
constexpr uint8_t LevelDefaultLtr = 0xFE;

class BidiParagraph;

class BidiAlgorithm {
 public:
  // Null when the text is too long for the algorithm.
  static std::unique_ptr<BidiAlgorithm> Create(const char* text, size_t length);
  ~BidiAlgorithm();

  // The paragraph that starts at byte offset and ends after its separator (or
  // at offset + length); null when nothing is left there.
  std::unique_ptr<BidiParagraph> CreateParagraph(size_t offset, size_t length, uint8_t baseLevel) const;

 private:
  BidiAlgorithm() = default;
  struct Text;
  std::unique_ptr<Text> text_;
  friend class BidiParagraph;
};

class BidiParagraph {
 public:
  ~BidiParagraph();
  uint8_t GetBaseLevel() const { return baseLevel_; }
  size_t GetOffset() const { return offset_; }
  size_t GetLength() const { return length_; }
  // The runs of one line over the whole paragraph, in visual order, with the
  // trailing white space at the paragraph level.
  Vector<BidiRun> CreateLineRuns() const;

 private:
  friend class BidiAlgorithm;
  BidiParagraph() = default;
  const BidiAlgorithm::Text* text_ = nullptr;
  size_t offset_ = 0, length_ = 0;
  size_t first_ = 0, count_ = 0;  // code points of the paragraph
  uint8_t baseLevel_ = 0;
  Vector<signed char> levels_;  // resolved levels, one per code point
};

}  // namespace Rml::Bidi
