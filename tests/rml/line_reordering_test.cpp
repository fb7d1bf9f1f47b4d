// Bidirectional line reordering on laid-out documents. The text hooks here read
// ASCII as a stand-in script: capital letters are right-to-left, small letters
// left-to-right, digits numbers. The fixed-advance font makes every character
// 5 pixels wide at 10px.
#include "rml/line_reordering.h"

#include "rml_test_support.h"

#include <cctype>

namespace rmltest {
namespace {

using Rml::TextDirection;

Rml::TextHooks CapitalsAreRightToLeft() {
  Rml::TextHooks hooks;
  hooks.base_direction = [](Rml::StringView text) {
    for (char c : text) {
      if (std::isupper(static_cast<unsigned char>(c))) return TextDirection::Rtl;
      if (std::islower(static_cast<unsigned char>(c))) return TextDirection::Ltr;
    }
    return TextDirection::Auto;
  };
  hooks.numbers_without_strong = [](Rml::StringView text) {
    bool digit = false;
    for (char c : text) {
      if (std::isalpha(static_cast<unsigned char>(c))) return false;
      digit = digit || std::isdigit(static_cast<unsigned char>(c));
    }
    return digit;
  };
  hooks.contains_rtl = [](Rml::StringView text) {
    for (char c : text)
      if (std::isupper(static_cast<unsigned char>(c))) return true;
    return false;
  };
  return hooks;
}

class LineReorderingTest : public RmlTest {
protected:
  void SetUp() override {
    RmlTest::SetUp();
    static const Rml::byte kFace[] = {0};
    ASSERT_TRUE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(kFace), "sans", Rml::Style::FontStyle::Normal));
    Rml::SetTextHooks(CapitalsAreRightToLeft());
  }
  void TearDown() override {
    Rml::SetTextHooks({});
    Rml::SetLineReorderFunction({});
    RmlTest::TearDown();
  }
  void Page(const Rml::String& style, const Rml::String& body) {
    doc = Load("<rml><head><style>body { display: block; width: 400px; font-family: sans; font-size: 10px; "
               "line-height: 1; } div { display: block; } " +
               style + "</style></head><body>" + body + "</body></rml>");
    doc->Show();
    context->Update();
  }
  float Left(const Rml::String& id) { return doc->GetElementById(id)->GetAbsoluteLeft(); }
  float Top(const Rml::String& id) { return doc->GetElementById(id)->GetAbsoluteTop(); }

  Rml::ElementDocument* doc = nullptr;
};

// Each case: a block, and where its spans land from the left, in order.
TEST_F(LineReorderingTest, VisualOrderOfOneLine) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::pair<const char*, float>> lefts;
  } cases[] = {
      {"left-to-right text around a right-to-left box keeps its order",
       "<div><span id='a'>aa </span><span id='h'>HH</span><span id='b'> bb</span></div>",
       {{"a", 0}, {"h", 15}, {"b", 25}}},
      {"two adjacent right-to-left boxes swap",
       "<div>aa <span id='x'>XX</span><span id='y'>YYY</span></div>", {{"y", 15}, {"x", 30}}},
      {"digits stay left-to-right after a Latin word in right-to-left text",
       "<div dir='rtl'><span id='h'>HHH </span><span id='l'>abc</span><span id='d'>123</span></div>",
       {{"l", 0}, {"d", 15}, {"h", 30}}},
      {"an auto block takes its direction from its first strong text",
       "<div><span id='h'>HH </span><span id='a'>aa</span></div>", {{"a", 0}, {"h", 10}}},
      {"a box with its own dir is one neutral item; its children use its direction",
       "<div dir='rtl'><span id='p'>PP </span><span id='i' dir='ltr'><span id='m'>mm </span><span "
       "id='q'>QQ</span></span><span id='r'> RR</span></div>",
       {{"r", 0}, {"i", 15}, {"m", 15}, {"q", 30}, {"p", 40}}},
      {"a single item keeps its place; its children are still reordered",
       "<div>x<span id='o'><span id='s'>SS</span><span id='t'>TTT</span></span></div>",
       {{"o", 5}, {"t", 5}, {"s", 20}}},
      {"neutral boxes take the right-to-left block's direction",
       "<div dir='rtl'><span id='a'>..</span><span id='b'>!!!</span></div>", {{"b", 0}, {"a", 15}}},
      {"left-to-right boxes in a right-to-left block keep their order",
       "<div dir='rtl'><span id='a'>aa</span><span id='b'>bbb</span></div>", {{"a", 0}, {"b", 10}}},
  };
  for (const Case& c : cases) {
    Page("", c.body);
    for (auto [id, left] : c.lefts) EXPECT_FLOAT_EQ(Left(id), left) << c.name << ": #" << id;
    context->UnloadDocument(doc);
    context->Update();
  }
}

TEST_F(LineReorderingTest, AutoBlockOfDigitsLeavesTheNextLineToDecide) {
  Page("", "<div><span id='n'>123</span> <span id='m'>45</span><br/><span id='h'>HH</span> <span id='k'>KK</span></div>");
  // The first line has digits only: it stays in order and the block stays automatic...
  EXPECT_FLOAT_EQ(Left("n"), 0);
  EXPECT_FLOAT_EQ(Left("m"), 20);
  // ...so the second line's first strong text makes it right-to-left.
  ASSERT_EQ(Top("h"), Top("k"));
  EXPECT_FLOAT_EQ(Left("k"), 0);
  EXPECT_FLOAT_EQ(Left("h"), 15);
}

TEST_F(LineReorderingTest, MarginsSwapOnlyOnBoxesShownWhole) {
  // Mirrored between two texts, the box's left margin moves to its right.
  Page("span { margin-left: 4px; }", "<div dir='rtl'>AA <span id='s'>SS</span> BB</div>");
  EXPECT_FLOAT_EQ(Left("s"), 15);
  context->UnloadDocument(doc);
  context->Update();
  // Split onto the next line, it keeps its margin where it was.
  Page("#p { width: 40px; } span { margin-left: 4px; }", "<div id='p' dir='rtl'>AA <span id='s'>SS TT</span></div>");
  EXPECT_FLOAT_EQ(Left("s"), 4);
}

}  // namespace
}  // namespace rmltest
