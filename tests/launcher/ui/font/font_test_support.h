// Shared pieces of the font engine's tests: the real faces they use (from the
// Debian font packages scripts/install-deps installs), a system interface that
// records log lines, a fixture with the font provider started, and a variable
// font made from DejaVu Sans by adding named instances.
#pragma once

#include "launcher/ui/font/font_face_handle_default.h"
#include "launcher/ui/font/font_provider.h"
#include "rml/core.h"
#include "rml/system_interface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fonttest {

inline const Rml::String kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const Rml::String kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const Rml::String kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline const Rml::String kNotoSansBold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
inline const Rml::String kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
inline const Rml::String kNotoArabicBold = "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf";
inline const Rml::String kNotoHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
inline const Rml::String kNotoThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
inline const Rml::String kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const Rml::String kNotoEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

inline Rml::Vector<Rml::byte> ReadFile(const Rml::String& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogRecorder : public Rml::SystemInterface {
public:
  struct Line {
    Rml::Log::Type type;
    Rml::String text;
  };
  Rml::Vector<Line> lines;

  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
    lines.push_back({type, message});
    return true;
  }
  int Count(const Rml::String& part) const {
    int n = 0;
    for (const Line& line : lines) n += line.text.find(part) != Rml::String::npos;
    return n;
  }
  bool Logged(Rml::Log::Type type, const Rml::String& text) const {
    for (const Line& line : lines)
      if (line.type == type && line.text == text) return true;
    return false;
  }
};

// The provider started over the real FreeType library, log lines recorded.
class FontTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rml::SetSystemInterface(&log);
    ASSERT_TRUE(Rml::FontProvider::Initialise());
  }
  void TearDown() override {
    Rml::FontProvider::Shutdown();
    Rml::SetSystemInterface(nullptr);
  }
  bool Load(const Rml::String& path, const Rml::String& family = "", bool fallback = false,
            Rml::Style::FontWeight weight = Rml::Style::FontWeight::Auto, int face_index = 0) {
    return Rml::FontProvider::LoadFontFace(path, face_index, family, Rml::Style::FontStyle::Normal, weight, fallback);
  }
  Rml::FontFaceHandleDefault* Handle(const Rml::String& family, int size,
                                     Rml::Style::FontWeight weight = Rml::Style::FontWeight::Normal) {
    return Rml::FontProvider::GetFontFaceHandle(family, Rml::Style::FontStyle::Normal, weight, size);
  }

  LogRecorder log;
};

struct NamedInstance {
  float weight, width;
};
// DejaVu Sans with an 'fvar' table naming the given instances on a weight axis
// (100-900) and a width axis (0.5-200). The outlines do not vary; FreeType and
// HarfBuzz read the named instances all the same.
Rml::Vector<Rml::byte> MakeVariableFont(const Rml::Vector<NamedInstance>& instances);
// DejaVu Sans with its family names (name ids 1 and 16) renamed away.
Rml::Vector<Rml::byte> MakeFontWithoutFamily();

}  // namespace fonttest
