// Documents laid out by the document library with the interface's font
// engine over real faces (Noto Sans with its Hebrew, Arabic, Devanagari, Thai
// and CJK fallbacks) and every hook of the text pipeline installed; the Thai
// word list is the build's.
#pragma once

#include "launcher/ui/font/font_engine_interface_default.h"
#include "launcher/ui/text/line_generation.h"
#include "launcher/ui/text/word_break_dictionary.h"
#include "rml/rml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace textlayout {

inline const char* const kFaces[] = {
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
};
inline const char* const kLatin = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline const char* const kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

inline void ThaiWordBreaks(const char* first, const char* last, Rml::Vector<int32_t>& offsets) {
  ivn::wordBreakCallback(first, size_t(last - first), offsets);
}

// Quiet, with a clipboard of its own, the last on-screen keyboard request and
// a clock the test moves by hand.
class Quiet : public Rml::SystemInterface {
public:
  double GetElapsedTime() override { return now; }
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
  void SetClipboardText(const Rml::String& text) override { clipboard = text; }
  void GetClipboardText(Rml::String& text) override { text = clipboard; }
  void ActivateKeyboard(Rml::Vector2f caret, float line_height) override {
    keyboard_caret = caret;
    keyboard_line_height = line_height;
    keyboard_active = true;
  }
  void DeactivateKeyboard() override { keyboard_active = false; }
  Rml::String clipboard;
  Rml::Vector2f keyboard_caret;
  float keyboard_line_height = 0;
  bool keyboard_active = false;
  double now = 0;
};

class TextLayoutTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::ifstream in(IVN_THAI_WORDBREAK, std::ios::binary);
    const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(ivn::sharedWordBreakDictionary().parse(words.data(), words.size()), 1000u);
  }
  void SetUp() override {
    Rml::SetSystemInterface(&system);
    Rml::InstallDefaultFontEngine();
    ASSERT_TRUE(Rml::Initialise());
    ASSERT_TRUE(Rml::LoadFontFace(kLatin));
    for (const char* face : kFaces) ASSERT_TRUE(Rml::LoadFontFace(face, true));
    ASSERT_TRUE(Rml::LoadFontFace(kCjk, true, Rml::Style::FontWeight::Auto, 0));
    context = Rml::CreateContext("text", {800, 600});
    ASSERT_NE(context, nullptr);
    Rml::InstallTextPipelineHooks();
    Rml::SetWordBreakCallback(&ThaiWordBreaks);
    Rml::SetTextLocale("en");
  }
  void TearDown() override {
    Rml::Shutdown();
    Rml::SetTextHooks({});
    Rml::SetWordBreakCallback(nullptr);
    Rml::SetTextLocale("en");
  }
  // A shown document in 16px Noto Sans, laid out.
  Rml::ElementDocument* Page(const Rml::String& style, const Rml::String& body) {
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 100%; font-family: \"Noto Sans\"; font-size: 16px; "
        "line-height: 20px; } div { display: block; } " +
        style + "</style></head><body>" + body + "</body></rml>");
    doc->Show();
    context->Update();
    return doc;
  }
  Rml::ElementText* TextOf(const Rml::String& id) {
    return dynamic_cast<Rml::ElementText*>(context->GetDocument(0)->GetElementById(id)->GetChild(0));
  }
  // The lines of the text of a div of that width.
  Rml::StringList Lines(const Rml::String& text, int width, const Rml::String& extra_style = "") {
    while (context->GetNumDocuments() > 0) context->UnloadDocument(context->GetDocument(0));
    context->Update();
    Page("", "<div id=\"t\" style=\"width: " + std::to_string(width) + "px; " + extra_style + "\">" + text + "</div>");
    Rml::StringList lines;
    for (const Rml::ElementText::Line& line : TextOf("t")->GetLines()) lines.push_back(line.text);
    return lines;
  }

  Quiet system;
  Rml::Context* context = nullptr;
};

}  // namespace textlayout
