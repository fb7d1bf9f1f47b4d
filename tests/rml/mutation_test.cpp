// Seeded mutations (byte flips, cuts, splices) of the test documents and style
// sheets, read, styled, edited and dispatched to. Nothing may crash, hang or
// grow without bound, and the nesting limit holds whatever the input.
#include "rml_test_support.h"

#include "rml/style_sheet.h"

#include <fstream>
#include <random>
#include <sstream>

namespace rmltest {
namespace {

Rml::String ReadFixture(const char* name) {
  std::ifstream in(Rml::String(RML_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Mutator {
public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  Rml::String Mutate(Rml::String text, const Rml::StringList& corpus) {
    const size_t rounds = 1 + Below(4);
    for (size_t r = 0; r < rounds && !text.empty(); ++r) {
      switch (Below(3)) {
        case 0: {  // flip a few bytes, sometimes to the characters markup cares about
          static const char kSpecial[] = "<>/=\"'&#{}();:. \n\xC3\xFF";
          for (size_t n = 1 + Below(8); n > 0; --n) {
            char& c = text[Below(text.size())];
            c = Below(2) ? kSpecial[Below(sizeof kSpecial - 1)] : char(Below(256));
          }
          break;
        }
        case 1: {  // cut a range
          const size_t at = Below(text.size());
          text.erase(at, Below(text.size() - at + 1));
          break;
        }
        default: {  // splice in a piece of another input, maybe many times
          const Rml::String& other = corpus[Below(corpus.size())];
          const size_t from = Below(other.size());
          const Rml::String piece = other.substr(from, Below(other.size() - from + 1));
          const size_t copies = Below(4) == 0 ? 1 + Below(300) : 1;
          Rml::String spliced;
          for (size_t i = 0; i < copies; ++i) spliced += piece;
          text.insert(Below(text.size() + 1), spliced);
        }
      }
    }
    return text;
  }

private:
  std::mt19937 random_;
};

int Depth(Rml::Element* e) {
  int deepest = 0;
  for (int i = 0; i < e->GetNumChildren(); ++i) deepest = std::max(deepest, 1 + Depth(e->GetChild(i)));
  return deepest;
}

void Collect(Rml::Element* e, Rml::ElementList& out) {
  out.push_back(e);
  for (int i = 0; i < e->GetNumChildren(); ++i) Collect(e->GetChild(i), out);
}

// Rebuilds the parent of whatever it hears, as generated rows do.
class Rebuilder : public Rml::EventListener {
public:
  Rml::String replacement;
  void ProcessEvent(Rml::Event& event) override {
    Rml::Element* e = event.GetCurrentElement();
    if (Rml::Element* parent = e->GetParentNode(); parent && parent->GetParentNode())
      parent->SetInnerRML(replacement);
  }
};

// Each mutated document is also laid out, painted into the recording render
// interface and pointed at, before and after it is edited.
TEST_F(RenderTest, MutatedDocumentsAndStyleSheetsNeverBreakTheReader) {
  const Rml::StringList corpus = {ReadFixture("page.rml"), ReadFixture("linked.rml"), ReadFixture("linked.rcss"),
                                  "<div><span>#{a}&#65;&amp;</span><br/></div><p style='color:#fff'>x</p>",
                                  ReadFixture("controller_keyboard.rml")};
  constexpr uint32_t kSeeds = 600;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    Mutator m(seed);
    const Rml::String rml = m.Mutate(corpus[m.Below(corpus.size())], corpus);
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, RML_FIXTURES "/mutated.rml");
    ASSERT_NE(doc, nullptr) << "seed " << seed;
    context->Update();
    ASSERT_LE(Depth(doc), Rml::kMaxRmlNestingDepth + 1) << "seed " << seed;  // + the deepest one's text
    (void)rmldump::DumpTree(*doc);
    context->Render();
    (void)rmldump::DumpBoxes(*doc);

    Rml::ElementList all;
    Collect(doc, all);
    Rebuilder rebuilder;
    rebuilder.replacement = m.Mutate(corpus[m.Below(corpus.size())], corpus);
    all[m.Below(all.size())]->AddEventListener("click", &rebuilder);
    doc->Show();
    Frame();
    context->ProcessMouseMove(int(m.Below(220)) - 10, int(m.Below(120)) - 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseWheel(float(m.Below(5)) - 2.f, 0);
    context->ProcessMouseMove(int(m.Below(200)), int(m.Below(100)), 0);
    context->ProcessMouseButtonUp(0, 0);
    all.clear();
    Collect(doc, all);
    all[m.Below(all.size())]->Click();
    all.clear();
    Collect(doc, all);
    Rml::Element* edited = all[m.Below(all.size())];
    edited->SetInnerRML(m.Mutate(corpus[m.Below(corpus.size())], corpus));
    edited->SetProperty("margin", m.Mutate("1px 2dp 3em 4%", corpus));
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    context->ProcessTextInput("x");
    context->SetDensityIndependentPixelRatio(1.f + float(m.Below(3)));
    Frame();
    ASSERT_LE(Depth(doc), 2 * Rml::kMaxRmlNestingDepth + 1) << "seed " << seed;  // inner RML nests anew
    (void)edited->GetInnerRML();

    Rml::StyleSheet sheet;
    sheet.Parse(m.Mutate(corpus[2], corpus), "mutated.rcss");
    Rml::Vector<const Rml::StyleRule*> rules;
    sheet.GetMatchingRules(*doc, rules);

    doc->Close();
    render.log.clear();
    system.warnings.clear();
    system.translate_calls.clear();
  }
  EXPECT_EQ(context->GetNumDocuments(), 0);
}

}  // namespace
}  // namespace rmltest
