// Shared pieces of the document library's tests: a system interface that
// records log lines and answers translations from a table, and a fixture with
// the library started and one context made.
#pragma once

#include "recording_render_interface.h"
#include "rml/rml.h"
#include "rml/rml_reader.h"
#include "tools/rmldump/dump.h"

#include <gtest/gtest.h>

#include <map>

namespace rmltest {

class RecordingSystem : public Rml::SystemInterface {
public:
  std::map<Rml::String, Rml::String> translations;  // "#{key}" -> text
  Rml::StringList warnings;  // warnings and errors, in order
  Rml::StringList translate_calls;

  int TranslateString(Rml::String& translated, const Rml::String& input) override {
    translate_calls.push_back(input);
    auto it = translations.find(input);
    if (it == translations.end()) return Rml::SystemInterface::TranslateString(translated, input);
    translated = it->second;
    return 1;
  }
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
    if (type == Rml::Log::LT_WARNING || type == Rml::Log::LT_ERROR) warnings.push_back(message);
    return true;
  }
  bool Warned(const Rml::String& part) const {
    for (const Rml::String& w : warnings)
      if (w.find(part) != Rml::String::npos) return true;
    return false;
  }
};

class RmlTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rml::SetSystemInterface(&system);
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("test", {800, 600});
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { Rml::Shutdown(); }

  Rml::ElementDocument* Load(const Rml::String& rml) { return context->LoadDocumentFromMemory(rml); }
  Rml::String Dump(const Rml::String& rml) { return rmldump::DumpTree(*Load(rml)); }

  RecordingSystem system;
  Rml::Context* context = nullptr;
};

// Documents laid out in the 800x600 context with the fixed-advance font as
// "sans": a code point is half the font size wide.
class LayoutFixture : public RmlTest {
protected:
  void SetUp() override {
    RmlTest::SetUp();
    static const Rml::byte kFace[] = {0};
    ASSERT_TRUE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(kFace), "sans", Rml::Style::FontStyle::Normal));
  }
  // A shown document whose body fills the context, in 10px sans with lines of 10px, laid out.
  Rml::ElementDocument* Page(const Rml::String& style, const Rml::String& body) {
    Rml::ElementDocument* doc = Load("<rml><head><style>body { display: block; width: 100%; font-family: sans; "
                                     "font-size: 10px; line-height: 1; } " +
                                     style + "</style></head><body>" + body + "</body></rml>");
    doc->Show();
    context->Update();
    return doc;
  }
  // The text that is the first child of the element with that id.
  Rml::ElementText* TextOf(const Rml::String& id) {
    return dynamic_cast<Rml::ElementText*>(context->GetDocument(0)->GetElementById(id)->GetChild(0));
  }
};

// A clock the test moves by hand.
class SteppedSystem : public RecordingSystem {
public:
  double now = 0;
  Rml::StringList cursors;
  double GetElapsedTime() override { return now; }
  void SetMouseCursor(const Rml::String& cursor) override { cursors.push_back(cursor); }
};

// The library drawing into a recording render interface of 200x100 pixels,
// with the fixed-advance font loaded as "sans" and a stepped clock.
class RenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("render", {200, 100});
    ASSERT_NE(context, nullptr);
    static const Rml::byte kFace[] = {0};
    ASSERT_TRUE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(kFace), "sans", Rml::Style::FontStyle::Normal));
  }
  void TearDown() override { Rml::Shutdown(); }

  // A shown document with a body that fills the context.
  Rml::ElementDocument* Page(const Rml::String& style, const Rml::String& body) {
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 100%; height: 100%; font-family: sans; font-size: 10px; "
        "line-height: 1; } div { display: block; } " +
        style + "</style></head><body>" + body + "</body></rml>");
    doc->Show();
    return doc;
  }
  void Frame(Rml::Colourb clear = {0, 0, 0, 255}) {
    render.BeginFrame(clear);
    context->Update();
    context->Render();
  }
  Rml::Colourb Pixel(int x, int y) const { return render.GetCanvas().At(x, y); }

  SteppedSystem system;
  RecordingRenderInterface render{200, 100};
  Rml::Context* context = nullptr;
};

}  // namespace rmltest

namespace Rml {
inline std::ostream& operator<<(std::ostream& os, const Colourb& c) {
  return os << "rgba(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha) << ")";
}
}  // namespace Rml
