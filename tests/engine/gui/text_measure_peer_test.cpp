// Measuring real sentences in DejaVu Sans against HarfBuzz: with the font the
// writer tool rasterises and in glyph-width spacing with no extra step,
// lineWidth is the sum of the advances hb-shape gives without kerning, within
// a pixel a glyph (hinted against unhinted rounding).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "tools/gui/gui_writer.h"

using namespace OV;

namespace {

constexpr const char* DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int Pixels = 16;

// hb-shape's advances, summed; -1 when it cannot be run.
long HbAdvance(const std::string& utf8) {
  std::string cmd = std::string("hb-shape --features=-kern --font-size=") + std::to_string(Pixels) +
                    " --no-glyph-names --no-clusters --output-format=json " + DejaVu + " '" + utf8 + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  for (int c; (c = fgetc(p)) != EOF;) out += char(c);
  if (pclose(p) != 0) return -1;
  long sum = 0;
  for (size_t at = out.find("\"ax\":"); at != std::string::npos; at = out.find("\"ax\":", at + 1))
    sum += std::stol(out.substr(at + 5));
  return sum;
}

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned c = uint8_t(s[i]);
    if (c < 0x80) out += char16_t(c), i++;
    else if (c < 0xE0) out += char16_t((c & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F)), i += 2;
    else out += char16_t((c & 0x0F) << 12 | (uint8_t(s[i + 1]) & 0x3F) << 6 | (uint8_t(s[i + 2]) & 0x3F)), i += 3;
  }
  return out;
}

}  // namespace

TEST(TextMeasurePeer, SentencesInDejaVuSansMatchHarfBuzz) {
  const std::vector<std::string> sentences = {
      "The quick brown fox jumps over the lazy dog.",
      "Everyone is permitted to copy and distribute verbatim copies of this license document.",
      "Über café naïve façade, déjà vu — “quoted” text…",
      "Łódź, Kraków and Ørsted: Œuvres, ſ, ŋ, Ħ.",
      "0123456789 !\"#$%&()*+,-./:;<=>?@[]^_{|}~",
  };
  ov_gui_writer::FontOptions o;
  o.face = DejaVu;
  o.pixelHeight = Pixels;
  o.ranges = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x2000, 0x206F}, {0xFFFD, 0xFFFD}};
  ov_gui_writer::Bytes bytes;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WriteFont(o, bytes, error)) << error;
  auto font = std::make_unique<Font>();
  File f(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(font->load(f));
  ASSERT_GT(font->height, 0);
  TextStyle style;
  style.font = font.get();
  style.spacing = 1;
  style.space = 0;
  style.size = {float(font->height), float(font->height)};  // one unit a pixel
  for (const std::string& s : sentences) {
    SCOPED_TRACE(s);
    long peer = HbAdvance(s);
    ASSERT_GE(peer, 0) << "hb-shape did not run";
    std::u16string text = Utf16(s);
    float ours = style.lineWidth(text.c_str());
    EXPECT_LE(std::fabs(ours - float(peer)), float(text.size())) << "ours " << ours << ", HarfBuzz " << peer;
    EXPECT_NEAR(ours, float(peer), 0.05f * float(peer));
  }
}
