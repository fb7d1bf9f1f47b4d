// Shaping checked against hb-shape on the same font, text, direction and
// features, and the engine's own rules around it: bidi runs, face runs,
// letter-spacing steps, the cache.
#include "font_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace fonttest {
namespace {

using Rml::ShapedString;
using Rml::Style::Direction;
using Rml::Style::FontKerning;
using Weight = Rml::Style::FontWeight;

// One glyph as hb-shape reports it, offsets and advance in 1/64 pixel with y pointing up. The
// cluster is only compared with its neighbour's, to see where a new letter starts.
struct HbGlyph {
  uint32_t gid;
  uint32_t cluster;
  int x_offset, y_offset, x_advance;
};

// hb-shape's "[gid=cluster@x,y+advance|...]", in 1/64 pixel at the size.
std::vector<HbGlyph> RunHbShape(const Rml::String& font, const Rml::String& text, int size, const char* direction,
                                bool kerning) {
  // Multiplying the size by 64 makes hb-shape print 1/64 pixels: size 13 is passed as a font size
  // of 832 with a ppem of 13. Font path and text stand in single quotes for the shell, so neither
  // may contain one.
  std::ostringstream command;
  command << "hb-shape --no-glyph-names --font-size=" << size * 64 << " --font-ppem=" << size
          << " --direction=" << direction << (kerning ? "" : " --features=-kern") << " '" << font << "' '" << text
          << "'";
  FILE* pipe = popen(command.str().c_str(), "r");
  // An empty list means no reference result. The same comes back when the command prints no
  // bracket, for example because hb-shape is not installed; the caller refuses an empty list, so
  // the comparison cannot pass on nothing.
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);

  std::vector<HbGlyph> glyphs;
  size_t p = output.find('[');
  // At the top of each round p is on the '[' or '|' before a glyph. For "[36=0+800|57=1+700]" the
  // first round reads 36, steps over '=', reads 0, steps over '+', reads 800 and leaves p on '|';
  // the second ends on ']', which stops the loop.
  while (p != std::string::npos && p + 1 < output.size() && output[p] != ']') {
    HbGlyph g{};
    const char* s = output.c_str() + p + 1;
    char* end;
    g.gid = uint32_t(strtoul(s, &end, 10));
    g.cluster = uint32_t(strtoul(end + 1, &end, 10));
    // The offset part is optional: without it, '+' follows the cluster directly and both offsets
    // keep their zero from the initialiser.
    if (*end == '@') {
      g.x_offset = int(strtol(end + 1, &end, 10));
      g.y_offset = int(strtol(end + 1, &end, 10));
    }
    g.x_advance = int(strtol(end + 1, &end, 10));
    glyphs.push_back(g);
    p = size_t(end - output.c_str());
  }
  return glyphs;
}

// The language keeps its default here. It is a pointer, so a test that sets it must keep the
// string alive while the context is used.
Rml::TextShapingContext Context(Direction direction = Direction::Auto, FontKerning kerning = FontKerning::Auto,
                                float letter_spacing = 0) {
  Rml::TextShapingContext context;
  context.text_direction = direction;
  context.font_kerning = kerning;
  context.letter_spacing = letter_spacing;
  return context;
}

class ShapingTest : public FontTest {};

TEST_F(ShapingTest, GlyphsAndPositionsMatchHbShape) {
  struct Case {
    const char* name;
    const Rml::String* font;
    const char* family;
    const char* text;
    Direction direction;
    bool kerning;
  } cases[] = {
      {"Arabic", &kNotoArabic, "noto sans arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85",
       Direction::Rtl, true},
      {"Arabic without kerning", &kNotoArabic, "noto sans arabic", "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8", Direction::Rtl,
       false},
      {"Hebrew", &kNotoHebrew, "noto sans hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Direction::Rtl, true},
      {"Thai", &kNotoThai, "noto sans thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
       Direction::Ltr, true},
      {"combining marks", &kDejaVuSans, "dejavu sans", "Cafe\xCC\x81 na\xC3\xAFve\xCC\x83\xCC\x84", Direction::Ltr,
       true},
      {"Latin with kerning", &kDejaVuSans, "dejavu sans", "AVAWAY To\xCC\x81", Direction::Ltr, true},
      {"Latin without kerning", &kDejaVuSans, "dejavu sans", "AVAWAY To\xCC\x81", Direction::Ltr, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(*c.font)) << c.name;
    for (int size : {13, 24}) {
      Rml::FontFaceHandleDefault* handle = Handle(c.family, size);
      ASSERT_NE(handle, nullptr) << c.name;
      const ShapedString& shaped =
          handle->ShapeString(c.text, Context(c.direction, c.kerning ? FontKerning::Auto : FontKerning::None));
      const auto expected = RunHbShape(*c.font, c.text, size, c.direction == Direction::Rtl ? "rtl" : "ltr", c.kerning);
      ASSERT_EQ(shaped.glyphs.size(), expected.size()) << c.name;
      ASSERT_FALSE(expected.empty()) << c.name;
      // The pen stays in unrounded 1/64 pixels and only the final positions are rounded, so errors
      // do not add up. With two advances of 666 the third glyph sits at 1332 / 64 = 20.8, which
      // gives 21; rounding each advance first would give 20.
      int64_t pen = 0;
      int letter = 0;
      // Left-to-right Latin takes a letter-spacing step per cluster (Thai takes none).
      const bool steps = c.direction == Direction::Ltr && Rml::String(c.name) != "Thai";
      for (size_t i = 0; i < expected.size(); i++) {
        const Rml::ShapedGlyph& g = shaped.glyphs[i];
        const HbGlyph& e = expected[i];
        // Each case's text is covered by its own primary face, number 0, so the key is just the
        // marker bit plus the glyph index.
        EXPECT_EQ(g.key, 0x40000000u | e.gid) << c.name << " glyph " << i;
        EXPECT_EQ(g.x, int(std::lround(double(pen + e.x_offset) / 64))) << c.name << " glyph " << i;
        // HarfBuzz offsets point up while the engine's y points down, hence the sign change: an
        // offset of 96 is 1.5 pixels, rounded to 2 and stored as -2.
        EXPECT_EQ(g.y, -int(std::lround(double(e.y_offset) / 64))) << c.name << " glyph " << i;
        // Glyphs of one cluster share a letter index, so a base and its separate mark move
        // together when letter spacing is applied.
        if (steps && i > 0 && e.cluster != expected[i - 1].cluster) letter++;
        if (steps) {
          EXPECT_EQ(g.letter_index, letter) << c.name << " glyph " << i;
        }
        pen += e.x_advance;
      }
      EXPECT_EQ(shaped.width, int(std::lround(double(pen) / 64))) << c.name;
    }
  }
}

// The key is a direction digit (0 auto, 1 left-to-right, 2 right-to-left), a kerning letter, the
// language, a 0x1F separator and the text. The separator keeps language "th" with text "abc" apart
// from "tha" with "bc". Letter spacing is left out: the 7 passed here does not show up in the key.
TEST(ShapingCacheKeyTest, DirectionKerningLanguageText) {
  const Rml::String thai = "th";
  Rml::TextShapingContext context = Context(Direction::Rtl, FontKerning::None, 7);
  context.language = &thai;
  // The old contents show that the key is replaced, not appended to.
  Rml::String key = "left over";
  Rml::ShapingCacheKey("abc", context, key);
  // The literal is split because a hex escape takes every hex digit after it, and a, b and c are
  // hex digits.
  EXPECT_EQ(key, Rml::String("2nth\x1F" "abc"));
  // Normal kerning gives the same letter as Auto does below, so the two share cache entries.
  Rml::ShapingCacheKey("abc", Context(Direction::Auto, FontKerning::Normal), key);
  EXPECT_EQ(key, Rml::String("0k\x1F" "abc"));
  Rml::ShapingCacheKey("", Context(Direction::Ltr), key);
  EXPECT_EQ(key, Rml::String("1k\x1F"));
}

// The shortcut past the bidi algorithm must agree with it wherever it is taken.
TEST(OneRightToLeftRunTest, AgreesWithTheBidiAlgorithm) {
  struct Case {
    const char* text;
    bool one_run;
  } cases[] = {
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85.", true},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xD7\x90! (\xD7\x91) $%- ", true},  // punctuation, trailing space
      {"\xD9\x83\xD9\x8E\xD8\xAA\xD9\x8E\xD8\xA8\xD9\x8E", true},  // harakat
      {" \xD7\x90", true},  // a leading neutral
      {"\xD7\x90 12", false},  // numbers
      {"\xD7\x90 \xD9\xA1\xD9\xA2", false},  // Arabic-Indic digits
      {"\xD7\x90 abc", false},
      {"\xD7\x90\xE2\x80\x8E\xD7\x91", false},  // LRM
      {"\xD7\x90\xE2\x81\xA6\xD7\x91\xE2\x81\xA9", false},  // an isolate
      {"\xD7\x90\n\xD7\x91", false},  // two paragraphs
      {"\xD7\x90\t\xD7\x91", false},  // a segment separator
      {"...", false},  // no strong character
      {"", false},
  };
  for (const Case& c : cases) {
    const char* first = c.text;
    const char* last = first + strlen(c.text);
    EXPECT_EQ(Rml::IsOneRightToLeftRun(first, last), c.one_run) << c.text;
    // A refusal needs no comparison: the shortcut may decline text, but whatever it accepts must
    // match the full algorithm.
    if (!c.one_run) continue;
    // Auto has to find right-to-left from the text itself, and an explicit request must lead to
    // the same single run. For a space and an alef that run is {0, 3, 1}, counted in bytes: one
    // for the space, two for the letter.
    for (Rml::TextDirection requested : {Rml::TextDirectionAuto, Rml::TextDirectionRtl}) {
      std::vector<Rml::BidiRun> runs;
      EXPECT_EQ(Rml::SplitBidiRuns(first, last, requested, runs), Rml::TextDirectionRtl);
      EXPECT_EQ(runs, (std::vector<Rml::BidiRun>{{0, int32_t(last - first), 1}})) << c.text;
    }
  }
}

TEST_F(ShapingTest, CacheEntriesPerDirectionNotPerLetterSpacing) {
  ASSERT_TRUE(Load(kNotoHebrew));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans hebrew", 16);
  const char* text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  // The address serves as the identity of the cache entry: getting the same one back for a spacing
  // of 5 shows a hit, not an equal copy.
  const ShapedString* first = &handle->ShapeString(text, Context(Direction::Auto));
  EXPECT_EQ(&handle->ShapeString(text, Context(Direction::Auto, FontKerning::Auto, 5)), first);
  handle->ShapeString(text, Context(Direction::Ltr));
  EXPECT_EQ(handle->GetShapingCacheSize(), 2u);
}

TEST_F(ShapingTest, CacheIsClearedWholeWhenFull) {
  ASSERT_TRUE(Load(kNotoHebrew));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans hebrew", 12);
  // Each number makes a distinct text, so every call is a miss and adds one entry until the limit
  // of 4096 is reached.
  for (size_t i = 0; i < Rml::FontFaceHandleDefault::kShapingCacheLimit; i++)
    handle->ShapeString("\xD7\xA9" + std::to_string(i), Context());
  EXPECT_EQ(handle->GetShapingCacheSize(), 4096u);
  handle->ShapeString("\xD7\xA9" "0", Context());  // a hit changes nothing
  EXPECT_EQ(handle->GetShapingCacheSize(), 4096u);
  // The 4097th distinct text empties the cache and is then stored alone. A reference returned by
  // an earlier ShapeString call therefore cannot be relied on after a later miss.
  handle->ShapeString("\xD7\xA9 new", Context());
  EXPECT_EQ(handle->GetShapingCacheSize(), 1u);
}

TEST_F(ShapingTest, HebrewComesBackInVisualOrder) {
  ASSERT_TRUE(Load(kNotoHebrew));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans hebrew", 16);
  const ShapedString& shaped = handle->ShapeString("\xD7\x90\xD7\x91\xD7\x92", Context());  // alef bet gimel
  ASSERT_EQ(shaped.glyphs.size(), 3u);
  // HasGlyph returns the glyph's index, not just yes or no, so it can be compared with the low
  // bits of a key.
  const uint32_t gimel = Rml::FreeType::HasGlyph(handle->GetFreeTypeFace(), Rml::Character(0x05D2));
  const uint32_t alef = Rml::FreeType::HasGlyph(handle->GetFreeTypeFace(), Rml::Character(0x05D0));
  EXPECT_EQ(shaped.glyphs.front().key, 0x40000000u | gimel);
  EXPECT_EQ(shaped.glyphs.back().key, 0x40000000u | alef);
  // Positions run from the left edge, so the last letter read, gimel, starts at 0.
  EXPECT_EQ(shaped.glyphs.front().x, 0);
  EXPECT_EQ(shaped.letter_count, 0);  // right-to-left runs take no letter spacing
}

TEST_F(ShapingTest, MixedLatinAndArabicRunsAndLetterSpacing) {
  ASSERT_TRUE(Load(kNotoSans));
  ASSERT_TRUE(Load(kNotoArabic, "", true));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans", 16);
  const Rml::String text = "abc \xD8\xB3\xD9\x84\xD9\x85 def";
  const ShapedString& shaped = handle->ShapeString(text, Context());
  std::vector<uint32_t> faces;
  for (const Rml::ShapedGlyph& g : shaped.glyphs) faces.push_back(Rml::GlyphKeyFace(g.key));
  // Four Latin glyphs with the space, at least three Arabic ones and four more Latin ones. This
  // must be an assertion, since the slices and the subtraction below need that many elements.
  ASSERT_GE(faces.size(), 11u);
  // The spaces next to the Arabic word stay with the primary face, so only the letters go to the
  // fallback.
  EXPECT_EQ(std::vector<uint32_t>(faces.begin(), faces.begin() + 4), std::vector<uint32_t>(4, 0));
  EXPECT_EQ(std::vector<uint32_t>(faces.end() - 4, faces.end()), std::vector<uint32_t>(4, 0));
  for (size_t i = 4; i < faces.size() - 4; i++) EXPECT_EQ(faces[i], 1u) << i;
  // Every Latin letter and space is one step; the Arabic letters none.
  EXPECT_EQ(shaped.letter_count, 8);
  // Spacing is added when measuring, not stored in the shaped result: 8 steps of 3 pixels add 24.
  EXPECT_EQ(handle->GetStringWidth(text, Context(Direction::Auto, FontKerning::Auto, 3), Rml::Character::Null),
            shaped.width + 24);
  // The fallback glyphs are copies in this handle's map.
  EXPECT_TRUE(handle->GetGlyphs().count(shaped.glyphs[5].key));
}

TEST_F(ShapingTest, FallbackRunInsideRightToLeftTextIsShapedInVisualOrder) {
  ASSERT_TRUE(Load(kNotoHebrew));
  ASSERT_TRUE(Load(kNotoArabic, "", true));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans hebrew", 16);
  // alef, Arabic beh (only the fallback has it), bet: one right-to-left run, three face runs.
  const ShapedString& shaped = handle->ShapeString("\xD7\x90\xD8\xA8\xD7\x91", Context());
  ASSERT_EQ(shaped.glyphs.size(), 3u);
  // Face runs must be put in visual order as well as the glyphs within them. Logical order would
  // also give faces 0, 1, 0 here, so the check for bet in front is what tells the two apart.
  auto face_of = [&](size_t i) { return Rml::GlyphKeyFace(shaped.glyphs[i].key); };
  EXPECT_EQ(face_of(0), 0u);
  EXPECT_EQ(face_of(1), 1u);
  EXPECT_EQ(face_of(2), 0u);
  const uint32_t bet = Rml::FreeType::HasGlyph(handle->GetFreeTypeFace(), Rml::Character(0x05D1));
  EXPECT_EQ(Rml::GlyphKeyGlyphIndex(shaped.glyphs[0].key), bet);  // the last letter comes first
  // Rising positions show that each face run continues from where the previous one ended, instead
  // of starting again at 0.
  EXPECT_LT(shaped.glyphs[0].x, shaped.glyphs[1].x);
  EXPECT_LT(shaped.glyphs[1].x, shaped.glyphs[2].x);
}

// Each handle takes its weight from its face's own file (the OS/2 weight class).
TEST_F(ShapingTest, FallbackFaceClosestInWeight) {
  const auto regular = ReadFile(kNotoArabic), bold = ReadFile(kNotoArabicBold);
  const auto primary_regular = ReadFile(kNotoSans), primary_bold = ReadFile(kNotoSansBold);
  struct Case {
    const char* name;
    const Rml::Vector<Rml::byte>* primary;
    std::vector<const Rml::Vector<Rml::byte>*> fallbacks;  // in load order
    // Expected face number: 0 is the primary, and fallbacks count from 1 in load order.
    uint32_t face;
  } cases[] = {
      {"bold text takes the bold fallback", &primary_bold, {&regular, &bold}, 2},
      {"regular text the regular one", &primary_regular, {&regular, &bold}, 1},
      {"an exact weight later in the list wins", &primary_regular, {&bold, &regular}, 2},
      {"and stops the search", &primary_bold, {&bold, &regular}, 1},
  };
  for (const Case& c : cases) {
    // Resets the fixture by hand so that fallbacks loaded for one case are gone before the next;
    // otherwise the face numbers would shift. The framework's own SetUp and TearDown still pair up
    // around the loop.
    TearDown();
    SetUp();
    // Every face is registered as Normal, bold files included, so the argument cannot influence
    // the choice of fallback.
    ASSERT_TRUE(Rml::FontProvider::LoadFontFace(*c.primary, 0, "Primary", Rml::Style::FontStyle::Normal,
                                                Weight::Normal, false));
    // The counter gives each fallback its own family name, Fallback0 and Fallback1.
    int n = 0;
    for (const auto* bytes : c.fallbacks)
      ASSERT_TRUE(Rml::FontProvider::LoadFontFace(*bytes, 0, "Fallback" + std::to_string(n++),
                                                  Rml::Style::FontStyle::Normal, Weight::Normal, true));
    Rml::FontFaceHandleDefault* handle = Handle("primary", 16);
    ASSERT_NE(handle, nullptr);
    const ShapedString& shaped = handle->ShapeString("\xD8\xA8", Context());
    ASSERT_EQ(shaped.glyphs.size(), 1u) << c.name;
    EXPECT_EQ(Rml::GlyphKeyFace(shaped.glyphs[0].key), c.face) << c.name;
  }
}

TEST_F(ShapingTest, MarksControlsAndIgnorables) {
  ASSERT_TRUE(Load(kNotoSans));
  ASSERT_TRUE(Load(kNotoArabic, "", true));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans", 16);
  // A mark after a base letter stays in the base letter's face run even when
  // only a fallback face has it.
  const ShapedString& marked = handle->ShapeString("a\xD9\x94", Context());
  for (const Rml::ShapedGlyph& g : marked.glyphs) EXPECT_EQ(Rml::GlyphKeyFace(g.key), 0u);
  // A control character without a glyph is dropped and adds no width.
  const int ab = handle->ShapeString("a\xCC\x81" "b", Context()).width;
  // The two texts differ only by U+0001, so equal widths show that it takes no space.
  const ShapedString& tabbed = handle->ShapeString("a\xCC\x81\x01" "b", Context());
  EXPECT_EQ(tabbed.width, ab);
  // Default ignorables are removed.
  EXPECT_TRUE(handle->ShapeString("\xE2\x80\x8D", Context()).glyphs.empty());
  // Empty output still has a valid result, with width 0 rather than an error.
  EXPECT_EQ(handle->ShapeString("\xE2\x80\x8D", Context()).width, 0);
}

TEST_F(ShapingTest, MissingEverywhereBecomesTheReplacementGlyph) {
  ASSERT_TRUE(Load(kNotoSans));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans", 16);
  const ShapedString& shaped = handle->ShapeString("\xD7\x90", Context());  // Hebrew, no face has it
  ASSERT_EQ(shaped.glyphs.size(), 1u);
  // The replacement has a fixed key of its own, not one built from a face and glyph index.
  EXPECT_EQ(shaped.glyphs[0].key, Rml::kReplacementKey);
  // Shaping also has to put the glyph in the handle's map, because drawing looks glyphs up there
  // by key.
  EXPECT_TRUE(handle->GetGlyphs().count(Rml::kReplacementKey));
}

// Bit 30 marks a glyph index key, bits 16 to 29 hold the face and bits 0 to 15 the glyph. Face 1
// with glyph 36 gives 0x40000000 + 0x10000 + 0x24 = 0x40010024, and the largest pair fills all 31
// bits.
TEST(GlyphKeyTest, LayoutAndRefusedValues) {
  struct Case {
    uint32_t face, glyph;
    bool fits;
    uint32_t key;
  } cases[] = {
      {0, 0, true, 0x40000000},
      {1, 36, true, 0x40010024},
      {0x3FFF, 0xFFFF, true, 0x7FFFFFFF},
      {0x4000, 1, false, 0},  // would spill into bit 30
      {0, 0x10000, false, 0},  // would spill into the face bits
  };
  for (const Case& c : cases) {
    Rml::GlyphKey key = 0;
    EXPECT_EQ(Rml::MakeGlyphIndexKey(c.face, c.glyph, key), c.fits);
    // After a refusal the output key is not checked, so callers must test the return value before
    // using it.
    if (!c.fits) continue;
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(Rml::GlyphKeyFace(key), c.face);
    EXPECT_EQ(Rml::GlyphKeyGlyphIndex(key), c.glyph);
  }
}

TEST_F(ShapingTest, HostileTextIsShapedInBoundedWork) {
  ASSERT_TRUE(Load(kNotoSans));
  ASSERT_TRUE(Load(kNotoArabic, "", true));
  Rml::FontFaceHandleDefault* handle = Handle("noto sans", 16);
  Rml::String marks = "a";
  // Two bytes per mark, so the text has 65537 bytes but 32769 code points.
  for (int i = 0; i < 32 * 1024; i++) marks += "\xCC\x81";  // 64 KB of U+0301
  Rml::String isolates;
  // 10000 nested isolates go far beyond the 125 levels that the bidi algorithm allows, so the
  // overflow handling is exercised too.
  for (int i = 0; i < 10000; i++) isolates += "\xE2\x81\xA7";  // RLI
  isolates += "abc \xD8\xA8\xD8\xA8";
  for (int i = 0; i < 10000; i++) isolates += "\xE2\x81\xA9";  // PDI
  const Rml::String cases[] = {
      "\xFF\xFE\x80 bad \xC3 lead \xE2\x82",  // invalid UTF-8
      "\xED\xA0\x80\xED\xB0\x80 surrogates",  // surrogates encoded in UTF-8
      marks,
      isolates,
      "\xD8\xA8\xE2\x80\x8F\xE2\x80\xAE\xD8\xA8\xE2\x80\xAC\xE2\x81\xA6",  // stray controls
  };
  // The long stack of marks is cut for HarfBuzz but nothing is lost.
  EXPECT_EQ(handle->ShapeString(marks, Context()).glyphs.size(), 32u * 1024);  // a + the first mark compose
  for (const Rml::String& text : cases) {
    for (Direction direction : {Direction::Auto, Direction::Rtl}) {
      const ShapedString& shaped = handle->ShapeString(text, Context(direction));
      EXPECT_GE(shaped.width, 0);
      // Broken input must not multiply: however the bytes decode, there is at most one glyph per
      // byte.
      EXPECT_LE(shaped.glyphs.size(), text.size());
      // Every key handed out must have an entry in the map, replacement glyphs for bad bytes
      // included.
      for (const Rml::ShapedGlyph& g : shaped.glyphs) EXPECT_TRUE(handle->GetGlyphs().count(g.key));
      EXPECT_GE(handle->GetStringWidth(text, Context(direction), Rml::Character::Null), 0);
    }
  }
}

}  // namespace
}  // namespace fonttest
