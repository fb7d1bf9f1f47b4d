// The seams the text pipeline plugs into: the line reordering hook and its
// fragment records, the inline boxes' direction slots, the break-opportunity
// and case-transform hooks, and the shaping context.
#include "rml_test_support.h"

namespace rmltest {
namespace {

class TextHooksTest : public LayoutFixture {
protected:
  // The hooks are set through free functions and outlast the test body, while many of the lambdas
  // capture that body's locals by reference. They are cleared before the base teardown so that
  // nothing run there can call into locals that are gone.
  void TearDown() override {
    Rml::SetLineReorderFunction({});
    Rml::SetTextHooks({});
    LayoutFixture::TearDown();
  }
};

// What a hook saw; the boxes live only while their line is laid out, so their elements are kept instead.
struct SeenLine {
  Rml::Vector<Rml::LineFragment> fragments;
  Rml::TextDirection base;
  // Runs parallel to fragments: elements[i] is the element of the box behind fragments[i].
  Rml::Vector<Rml::Element*> elements;
};

TEST_F(TextHooksTest, ClosingLineHandsItsFragmentsToTheReorderHook) {
  Rml::Vector<SeenLine> lines;
  Rml::SetLineReorderFunction([&](Rml::Vector<Rml::LineFragment>& fragments, Rml::TextDirection& base) {
    lines.push_back({fragments, base, {}});
    for (const auto& f : fragments) lines.back().elements.push_back(f.box->GetElement());
  });
  // Letters are 5px wide, so "aa " takes 15. The span adds its 2px margin and "bb" ends at 27.
  // Another " cc" would reach 42, past the 40px line, so the span is split after "bb".
  Page("#p { display: block; width: 40px; } span { margin-left: 2px; padding-right: 3px; }",
       "<div id='p'>aa <span id='s'>bb cc</span> dd</div>");
  ASSERT_EQ(lines.size(), 2u);
  const auto& first = lines[0].fragments;
  ASSERT_EQ(first.size(), 3u);  // "aa ", the span, "bb"
  EXPECT_EQ(first[0].type, Rml::FragmentType::TextRun);
  // parent_fragment is an index into the same line's vector, and -1 marks a fragment that sits
  // directly in the block.
  EXPECT_EQ(first[0].parent_fragment, -1);
  EXPECT_FLOAT_EQ(first[0].layout_width, 15);
  EXPECT_EQ(first[1].type, Rml::FragmentType::InlineBox);
  EXPECT_FLOAT_EQ(first[1].position_x, 15);
  // The split flags tell which edges of the box are missing on this line. The span opens here and
  // goes on to the next line, so only its right side is split; the second line has it the other
  // way round.
  EXPECT_FALSE(first[1].split_left);
  EXPECT_TRUE(first[1].split_right);
  // One past the span's last child: the span is fragment 1 and "bb" is fragment 2, so the range
  // ends at 3. On the second line the span is 0 and "cc" is 1, giving 2.
  EXPECT_EQ(first[1].children_end_index, 3);
  EXPECT_EQ(first[2].parent_fragment, 1);
  EXPECT_FLOAT_EQ(first[2].position_x, 17);  // after the margin
  EXPECT_NE(first[2].fragment_handle, 0u);
  EXPECT_EQ(lines[0].elements[2]->GetParentNode()->GetId(), "s");
  const auto& second = lines[1].fragments;
  ASSERT_EQ(second.size(), 3u);  // the span continued, "cc" (its space collapsed at the line's start), " dd"
  EXPECT_TRUE(second[0].split_left);
  EXPECT_FALSE(second[0].split_right);
  EXPECT_EQ(second[0].children_end_index, 2);
  EXPECT_EQ(second[2].parent_fragment, -1);
  // The continued span gets no left margin again, so "cc" covers 0 to 10, and 3px of padding put "
  // dd" at 13.
  EXPECT_FLOAT_EQ(second[2].position_x, 10 + 3);  // the span's right padding before " dd"
}

TEST_F(TextHooksTest, ReorderedPositionsAreWhereFragmentsLand) {
  // Mirrors each line inside its width: what a right-to-left reordering does to a single-level line.
  Rml::SetLineReorderFunction([](Rml::Vector<Rml::LineFragment>& fragments, Rml::TextDirection&) {
    // The right edge has to be known before any fragment moves, hence two passes. Here it is 20 +
    // 10 = 30, so "aaaa" goes from 0 to 30 - 0 - 20 = 10, and "bb" from 20 to 30 - 20 - 10 = 0.
    float right = 0;
    for (const auto& f : fragments) right = std::max(right, f.position_x + f.layout_width);
    // The spans and the texts inside them are separate fragments, and each is mirrored by its own
    // width, so a text stays within its span.
    for (auto& f : fragments) f.position_x = right - f.position_x - f.layout_width;
  });
  Page("#p { display: block; }", "<div id='p'><span id='a'>aaaa</span><span id='b'>bb</span></div>");
  Rml::ElementDocument* doc = context->GetDocument(0);
  EXPECT_EQ(doc->GetElementById("b")->GetAbsoluteLeft(), 0);
  EXPECT_EQ(doc->GetElementById("a")->GetAbsoluteLeft(), 10);
}

TEST_F(TextHooksTest, AutoBaseDirectionFoundOnOneLineCarriesToTheNext) {
  Rml::Vector<Rml::TextDirection> bases;
  Rml::SetLineReorderFunction([&](Rml::Vector<Rml::LineFragment>&, Rml::TextDirection& base) {
    // The incoming direction is stored before it is overwritten, so the list shows what layout
    // passed in and not what the hook answered.
    bases.push_back(base);
    base = Rml::TextDirection::Rtl;
  });
  // At 20px a line holds one three-letter word, so the first block closes three lines and the
  // second one more, four calls in all.
  Page("#p { display: block; width: 20px; } #q { display: block; direction: ltr; }",
       "<div id='p'>aaa bbb ccc</div><div id='q'>x</div>");
  ASSERT_EQ(bases.size(), 4u);
  EXPECT_EQ(bases[0], Rml::TextDirection::Auto);
  EXPECT_EQ(bases[1], Rml::TextDirection::Rtl);
  EXPECT_EQ(bases[2], Rml::TextDirection::Rtl);
  EXPECT_EQ(bases[3], Rml::TextDirection::Ltr);  // a new container starts from its own direction
}

TEST_F(TextHooksTest, DirectionSlotsAnswerThroughTheHooks) {
  Rml::TextHooks hooks;
  // A toy rule in place of real bidi analysis: a capital R makes the text right-to-left, and
  // anything else is left-to-right.
  hooks.base_direction = [](Rml::StringView text) {
    return text.find('R') != Rml::StringView::npos ? Rml::TextDirection::Rtl : Rml::TextDirection::Ltr;
  };
  // True when the text holds nothing but digits and spaces, so " 42" passes with its leading
  // space.
  hooks.numbers_without_strong = [](Rml::StringView text) { return text.find_first_not_of("0123456789 ") == Rml::StringView::npos; };
  Rml::SetTextHooks(hooks);
  Rml::Vector<std::tuple<Rml::TextDirection, bool, float>> seen;
  Rml::SetLineReorderFunction([&](Rml::Vector<Rml::LineFragment>& fragments, Rml::TextDirection&) {
    for (const auto& f : fragments)
      seen.emplace_back(f.box->GetFragmentDirection(f.fragment_handle), f.box->IsFragmentNumericOnly(f.fragment_handle),
                        f.box->GetMarginSwapOffset());
  });
  Page("span { margin-left: 1px; margin-right: 4px; } i { display: inline-block; width: 10px; margin-right: 2px; }",
       "<div style='display: block'>abc <span>RR</span> 42<i>x</i></div>");
  // The inline-block's own line closes first, then the outer line.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], std::make_tuple(Rml::TextDirection::Ltr, false, 0.f));  // "x" inside the inline-block
  EXPECT_EQ(seen[1], std::make_tuple(Rml::TextDirection::Ltr, false, 0.f));  // "abc "
  // 4 - 1 = 3. The margins belong to the span's box, so the text inside it reports 0, and the span
  // itself has no text to take a direction from, hence Auto.
  EXPECT_EQ(seen[2], std::make_tuple(Rml::TextDirection::Auto, false, 3.f));  // the span: right minus left margin
  EXPECT_EQ(seen[3], std::make_tuple(Rml::TextDirection::Rtl, false, 0.f));  // "RR"
  EXPECT_EQ(seen[4], std::make_tuple(Rml::TextDirection::Ltr, true, 0.f));  // " 42"
  // The inline-block sets no left margin, so its offset is 2 - 0 = 2.
  EXPECT_EQ(seen[5], std::make_tuple(Rml::TextDirection::Auto, false, 2.f));  // the inline-block
}

TEST_F(TextHooksTest, TextSlotsAnswerDefaultsForHandlesNotTheirs) {
  Rml::TextHooks hooks;
  hooks.base_direction = [](Rml::StringView) { return Rml::TextDirection::Rtl; };
  hooks.numbers_without_strong = [](Rml::StringView) { return true; };
  Rml::SetTextHooks(hooks);
  Page("", "<div id='p' style='display: block'>abc</div>");
  // Built by hand and not by layout, so the box has made no fragments yet and neither handle 0 nor
  // 7 belongs to it. The hooks would say Rtl and true for any text, so Auto and false show that
  // they were not used.
  Rml::InlineLevelBox_Text box(TextOf("p"));
  EXPECT_EQ(box.GetFragmentDirection(0), Rml::TextDirection::Auto);
  EXPECT_EQ(box.GetFragmentDirection(7), Rml::TextDirection::Auto);
  EXPECT_FALSE(box.IsFragmentNumericOnly(7));
  // Once the box has made a fragment, the handle it returns leads to that fragment's text, and the
  // same two calls now give the hooks' answers.
  const Rml::FragmentConstructor c = box.CreateFragment(Rml::InlineLayoutMode::WrapAny, 100, 0, true, 0);
  EXPECT_EQ(box.GetFragmentDirection(c.fragment_handle), Rml::TextDirection::Rtl);
  EXPECT_TRUE(box.IsFragmentNumericOnly(c.fragment_handle));
}

TEST_F(TextHooksTest, BreakHookOpensBreaksInsideWordsAndDefaultsToWhiteSpace) {
  // Eight letters need 40px in a block of 20px. With no break hook the word can be parted only at
  // white space, so it overflows its line.
  Page("#p { display: block; width: 20px; }", "<div id='p'>xxxxxxxx yy</div>");
  ASSERT_EQ(TextOf("p")->GetLines().size(), 2u);
  EXPECT_EQ(TextOf("p")->GetLines()[0].text, "xxxxxxxx");  // too wide, but whole

  Rml::Vector<size_t> offsets;
  Rml::TextHooks hooks;
  int prepared = 0;
  hooks.prepare_breaks = [&](Rml::StringView) { ++prepared; };
  hooks.break_opportunity = [&](Rml::StringView whole, size_t offset, Rml::Character previous, Rml::Character current,
                                bool) {
    offsets.push_back(offset);
    // The hook gets the whole text along with the offset, and that offset must point at the
    // current character. Comparing a single byte is enough because the text is ASCII.
    EXPECT_EQ(char32_t(current), char32_t(static_cast<unsigned char>(whole[offset])));
    // Allows a break between any two x's. Four letters take 20px of the 21px line and a fifth
    // would reach 25, so the word falls into two lines of four.
    return previous == Rml::Character('x') && current == Rml::Character('x');
  };
  Rml::SetTextHooks(hooks);
  Rml::ElementDocument* doc = context->GetDocument(0);
  doc->GetElementById("p")->SetProperty("width", "21px");  // any change lays it out again
  context->Update();
  const auto& lines = TextOf("p")->GetLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "xxxx");
  EXPECT_EQ(lines[1].text, "xxxx");
  EXPECT_EQ(lines[2].text, "yy");
  EXPECT_GT(prepared, 0);
  // The first place asked about lies between bytes 0 and 1, after the first letter.
  EXPECT_EQ(offsets.front(), 1u);  // offsets count from the element's first byte
}

// The whole text's direction is read once a line, not once a word, so a long
// text with a direction hook does not cost its length times its words.
TEST_F(TextHooksTest, DirectionOfTheWholeTextIsAskedOnceALine) {
  int calls = 0;
  Rml::TextHooks hooks;
  hooks.contains_rtl = [&](Rml::StringView) {
    ++calls;
    return false;
  };
  Rml::SetTextHooks(hooks);
  Rml::String words;
  // Each word with its space is 25px wide, so 400px hold 16 of them, and 200 words need 12.5
  // lines, rounded up to 13.
  for (int i = 0; i < 200; ++i) words += "word ";
  Page("#p { display: block; width: 400px; }", "<div id='p'>" + words + "</div>");
  const size_t lines = TextOf("p")->GetLines().size();
  ASSERT_EQ(lines, 13u);  // 16 words a line of 400px
  // Leaves room for one call beyond the line count, 14 here, while asking once a word would take
  // about 200.
  EXPECT_LE(calls, int(lines) + 1);
}

// One row of the table below: the CSS transform, whether the case hook is installed, the source
// text, and the text expected on the laid-out line.
struct CaseRow {
  const char* name;
  const char* transform;
  bool hook;
  const char* text;
  const char* shown;
};

class CaseTransform : public TextHooksTest, public ::testing::WithParamInterface<CaseRow> {};

TEST_P(CaseTransform, MapsTheShownTextAndItsWidth) {
  const CaseRow& row = GetParam();
  if (row.hook) {
    Rml::TextHooks hooks;
    // A small Turkish rule: under language "tr" an 'i' in uppercase becomes U+0130, two bytes in
    // UTF-8, and any other character goes through toupper. The result can thus be longer in bytes
    // than the source.
    hooks.case_transform = [](Rml::String& out, Rml::StringView text, Rml::Style::TextTransform t, const Rml::String& lang) {
      for (char c : text) out += c == 'i' && lang == "tr" && t == Rml::Style::TextTransform::Uppercase ? "\xC4\xB0" : Rml::String(1, char(std::toupper(c)));
    };
    Rml::SetTextHooks(hooks);
  }
  Page(Rml::String("#p { display: block; -rmlui-language: tr; text-transform: ") + row.transform + "; }",
       Rml::String("<div id='p'>") + row.text + "</div>");
  ASSERT_EQ(TextOf("p")->GetLines().size(), 1u);
  EXPECT_EQ(TextOf("p")->GetLines()[0].text, row.shown);
  // The width must follow the shown text in code points, not bytes: the hooked row shows 6 code
  // points in 8 bytes and is 30px wide.
  EXPECT_FLOAT_EQ(TextOf("p")->GetLines()[0].width, 5.f * float(Rml::StringUtilities::LengthUTF8(row.shown)));
}

// The language is "tr" in each row, so the first one also shows that without the hook 'i' becomes
// a plain 'I'. Its literals are split after \x9F because the following "e" would be taken as a hex
// digit.
const CaseRow kCaseRows[] = {
    {"UppercaseAsciiByDefault", "uppercase", false, "stra\xC3\x9F" "e in", "STRA\xC3\x9F" "E IN"},
    {"LowercaseAsciiByDefault", "lowercase", false, "MiXeD", "mixed"},
    {"CapitalizeChangesNothing", "capitalize", false, "word", "word"},
    {"HookMapsWithTheLanguage", "uppercase", true, "fix it", "F\xC4\xB0X \xC4\xB0T"},
};
// Names each case after its row. GoogleTest needs these names to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Text, CaseTransform, ::testing::ValuesIn(kCaseRows),
                         [](const auto& info) { return Rml::String(info.param.name); });

TEST_F(TextHooksTest, ShapingContextCarriesDirectionLanguageSpacingAndKerning) {
  Page("#p { display: block; -rmlui-language: he; letter-spacing: 2px; font-kerning: none; }"
       "#q { display: block; direction: rtl; }",
       "<div id='p'>abc</div><div id='q'>abc</div>");
  Rml::TextShapingContext p = TextOf("p")->GetShapingContext();
  ASSERT_NE(p.language, nullptr);
  EXPECT_EQ(*p.language, "he");
  EXPECT_EQ(p.letter_spacing, 2);
  EXPECT_EQ(p.font_kerning, Rml::Style::FontKerning::None);
  EXPECT_EQ(p.text_direction, Rml::TextDirection::Auto);  // no right-to-left character found
  // The direction set in the style decides here, although the text is Latin and no hook is
  // installed.
  EXPECT_EQ(TextOf("q")->GetShapingContext().text_direction, Rml::TextDirection::Rtl);

  Rml::TextHooks hooks;
  hooks.contains_rtl = [](Rml::StringView) { return true; };
  // contains_rtl says true for any text, so the outcome rests on this hook. It reads text[0], so
  // the text must not be empty.
  hooks.base_direction = [](Rml::StringView text) { return text[0] == 'a' ? Rml::TextDirection::Rtl : Rml::TextDirection::Auto; };
  Rml::SetTextHooks(hooks);
  EXPECT_EQ(TextOf("p")->GetShapingContext().text_direction, Rml::TextDirection::Rtl);
  TextOf("p")->SetText("xyz");
  // The hook gives Auto for "xyz", which settles as Ltr. Since "abc" gave Rtl just before, this
  // also proves that the direction is worked out anew after SetText.
  EXPECT_EQ(TextOf("p")->GetShapingContext().text_direction, Rml::TextDirection::Ltr);
}

}  // namespace
}  // namespace rmltest
