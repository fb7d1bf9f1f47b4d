// Damaged font files: truncated and bit-flipped copies of the real test fonts
// must load or fail with a logged line; whatever loads is measured and shaped.
#include "font_test_support.h"

#include <random>

namespace fonttest {
namespace {

using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

class FontMutationTest : public FontTest {};

Rml::Vector<Rml::byte> Mutate(const Rml::Vector<Rml::byte>& font, std::mt19937& random) {
  Rml::Vector<Rml::byte> bytes = font;
  switch (random() % 3) {
  case 0:  // cut
    bytes.resize(random() % bytes.size());
    break;
  case 1:  // bit flips, most in the table directory and the first tables
    for (int i = 0, n = 1 + int(random() % 16); i < n; i++) {
      const size_t at = (random() % 2) ? random() % std::min<size_t>(bytes.size(), 4096) : random() % bytes.size();
      bytes[at] ^= Rml::byte(1u << (random() % 8));
    }
    break;
  default:  // a run of one byte value
    for (size_t at = random() % bytes.size(), n = 1 + random() % 64; n-- && at < bytes.size(); at++)
      bytes[at] = Rml::byte(random());
  }
  return bytes;
}

TEST_F(FontMutationTest, DamagedFontsLoadOrFailWithALine) {
  const Rml::Vector<Rml::byte> fonts[] = {ReadFile(kDejaVuSans), ReadFile(kNotoArabic), ReadFile(kNotoHebrew),
                                          ReadFile(kNotoThai), MakeVariableFont({{300, 100}, {700, 100}})};
  const char* texts[] = {
      "Hello, AV World!",
      "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 abc",
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123",
      "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
      "e\xCC\x81\xCC\x82 \xE2\x80\x8D",
  };
  for (uint32_t seed = 0; seed < 300; seed++) {
    std::mt19937 random(seed);
    const auto& source = fonts[seed % std::size(fonts)];
    // The bytes must outlive the faces: each case gets a fresh provider.
    const Rml::Vector<Rml::byte> bytes = Mutate(source, random);
    log.lines.clear();
    const bool loaded = Rml::FontProvider::LoadFontFace(bytes, 0, "Damaged", FontStyle::Normal, FontWeight::Auto,
                                                        seed % 2 == 0);
    if (!loaded) {
      EXPECT_FALSE(log.lines.empty()) << "seed " << seed;
    }
    for (int size : {12, 31}) {
      Rml::FontFaceHandleDefault* handle =
          Rml::FontProvider::GetFontFaceHandle("damaged", FontStyle::Normal, FontWeight::Normal, size);
      if (!handle) continue;
      Rml::TextShapingContext context;
      for (const char* text : texts) {
        EXPECT_GE(handle->GetStringWidth(text, context, Rml::Character::Null), 0) << "seed " << seed;
        context.text_direction = Rml::Style::Direction::Rtl;
        handle->ShapeString(text, context);
      }
      handle->RefreshLayers();
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace fonttest
