// Bidirectional queries over UTF-8 text: right-to-left presence, base
// direction, numbers without strong characters, and directional runs.
#include "launcher/ui/text/bidi_algorithm.h"
#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"

namespace Rml {
namespace {

using Bidi::BidiType;

// Needs p < last, as the first step is unconditional. For the bytes C3 A9 it passes C3, then A9 as
// a continuation byte, and stops at the next lead byte or at last.
const char* NextLead(const char* p, const char* last) {
  ++p;
  while (p < last && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return p;
}

BidiType TypeAt(const char* p, const char* last) {
  return Bidi::CodepointGetBidiType(StringUtilities::ToCharacter(p, last));
}

// Walks the characters outside isolates, handing each class to visit until it
// returns false.
template <typename Visit>
void WalkOutsideIsolates(const char* first, const char* last, Visit visit) {
  // Number of isolates open at this point. Initiators and PDI never reach visit, and a PDI with
  // nothing open is ignored, so the count cannot go negative.
  int depth = 0;
  for (const char* p = first; p && p < last; p = NextLead(p, last)) {
    const BidiType type = TypeAt(p, last);
    if (type == BidiType::LRI || type == BidiType::RLI || type == BidiType::FSI) {
      ++depth;
      continue;
    }
    if (type == BidiType::PDI) {
      if (depth > 0) --depth;
      continue;
    }
    // An isolate ends with its paragraph, so one left unclosed must not hide the text after the
    // separator.
    if (type == BidiType::B) depth = 0;
    if (depth == 0 && !visit(type)) return;
  }
}

}  // namespace

bool ContainsRtl(const char* first, const char* last) {
  // Goes byte by byte without decoding: continuation bytes are at most 0xBF, so the test below
  // skips them along with the small lead bytes. Text inside isolates counts here, unlike in
  // BaseDirection.
  for (const char* p = first; p && p < last; ++p) {
    // No right-to-left character is encoded with a smaller lead byte.
    if (static_cast<unsigned char>(*p) < 0xD6) continue;
    const BidiType type = TypeAt(p, last);
    if (type == BidiType::R || type == BidiType::AL || type == BidiType::RLI || type == BidiType::RLE ||
        type == BidiType::RLO)
      return true;
  }
  return false;
}

// The first strong character outside isolates decides, and the walk stops there: "12 abc" gives
// left to right. Without one the answer stays Auto. Separators do not end the search, so a later
// paragraph may decide.
TextDirection BaseDirection(const char* first, const char* last) {
  TextDirection direction = TextDirectionAuto;
  WalkOutsideIsolates(first, last, [&](BidiType type) {
    if (type == BidiType::L) direction = TextDirectionLtr;
    if (type == BidiType::R || type == BidiType::AL) direction = TextDirectionRtl;
    return direction == TextDirectionAuto;
  });
  return direction;
}

bool HasNumbersWithoutStrong(const char* first, const char* last) {
  bool number = false, strong = false;
  // "12:30" gives true; "12 a" gives false, as the letter ends the walk with strong set.
  WalkOutsideIsolates(first, last, [&](BidiType type) {
    if (type == BidiType::L || type == BidiType::R || type == BidiType::AL) {
      strong = true;
      return false;
    }
    if (type == BidiType::EN || type == BidiType::AN) number = true;
    return true;
  });
  return number && !strong;
}

// Fills runs with byte offsets from first, visually ordered within each paragraph, the paragraphs
// themselves in text order. The result is the first paragraph's direction; with Auto, later ones
// may resolve differently.
TextDirection SplitBidiRuns(const char* first, const char* last, TextDirection requested, Vector<BidiRun>& runs) {
  runs.clear();
  const bool rtlRequested = requested == TextDirectionRtl;
  const size_t length = first && last > first ? size_t(last - first) : 0;
  if (length == 0) return rtlRequested ? TextDirectionRtl : TextDirectionLtr;

  const auto algorithm = Bidi::BidiAlgorithm::Create(first, length);
  if (!algorithm) {
    runs.push_back({0, int32_t(length), uint8_t(rtlRequested ? 1 : 0)});
    return rtlRequested ? TextDirectionRtl : TextDirectionLtr;
  }
  const uint8_t baseLevel = requested == TextDirectionLtr ? 0 : rtlRequested ? 1 : Bidi::LevelDefaultLtr;
  TextDirection result = rtlRequested ? TextDirectionRtl : TextDirectionLtr;
  size_t offset = 0;
  for (bool firstParagraph = true; offset < length; firstParagraph = false) {
    const auto paragraph = algorithm->CreateParagraph(offset, length - offset, baseLevel);
    // A paragraph of length zero would leave offset where it is and loop forever.
    if (!paragraph || paragraph->GetLength() == 0) break;
    // Base level 0 or 1 becomes 1 or 2, so this depends on the values of TextDirectionLtr and
    // TextDirectionRtl.
    if (firstParagraph) result = TextDirection(1 + (paragraph->GetBaseLevel() & 1));
    for (const BidiRun& run : paragraph->CreateLineRuns()) runs.push_back(run);
    offset += paragraph->GetLength();
  }
  // If the loop broke off early, the rest becomes one run, so that no text is left out of the
  // runs.
  if (offset < length)
    runs.push_back({int32_t(offset), int32_t(length), uint8_t(result == TextDirectionRtl ? 1 : 0)});
  return result;
}

}  // namespace Rml
