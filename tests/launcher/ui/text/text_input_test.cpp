// Text fields over real faces with the text pipeline's hooks: editing tables
// (cluster steps, code-point Backspace, right-to-left arrows, words, the
// clipboard), a seeded random key sequence over mixed scripts, bidirectional
// lines (alignment, runs, caret, clicks, selection pieces), words selected by
// a double click, and bad input.
#include "text_layout_fixture.h"

#include "rml/element_form_control_input.h"
#include "rml/string_utilities.h"
#include "rml/widget_text_input.h"

#include <cmath>
#include <random>

namespace textlayout {
namespace {

using Rml::Input::KeyIdentifier;
namespace In = Rml::Input;

// One step: a key with modifiers, or text typed (key KI_UNKNOWN).
struct Step {
  KeyIdentifier key;
  int modifiers = 0;
  // Run tests this pointer, not the key, to tell typing from a key press. The step does not own
  // the text, so the string behind it must live until Run returns.
  const char* text = nullptr;
};
Step Key(KeyIdentifier key, int modifiers = 0) { return {key, modifiers, nullptr}; }
Step Type(const char* text) { return {In::KI_UNKNOWN, 0, text}; }

bool ValidUtf8(const Rml::String& s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length. Continuation bytes and 0xC0 and 0xC1, which could
    // only start overlong forms, give 0 and fail: 0xE2 means three bytes, 0xC1 is refused.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The length is compared with what is left before decoding, so a sequence cut off at the end
    // is refused without reading past the string.
    if (n == 0 || i + n > s.size() || Rml::StringUtilities::ToCharacter(s.data() + i, s.data() + i + n) ==
                                          Rml::Character::Null)
      return false;
    i += n;
  }
  return true;
}

// Tests call Field to get a widget, feed it steps with Run and check its state with ExpectSound.
// The widget belongs to the page that Field loaded last, so a pointer from an earlier call must
// not be used again.
class TextInputTest : public TextLayoutTest {
protected:
  // A focused field in a 300px box, laid out.
  Rml::WidgetTextInput* Field(const Rml::String& attributes, const Rml::String& style = "") {
    while (context->GetNumDocuments() > 0) context->UnloadDocument(context->GetDocument(0));
    // The old documents are unloaded first so that this page is document 0, the index by which the
    // tests look up the field. The attributes go into the tag as they stand, so they must be valid
    // markup.
    Page("input, textarea { display: inline-block; width: 300px; padding: 4px; } " + style,
         "<input id=\"f\" " + attributes + "/>");
    auto* field = dynamic_cast<Rml::ElementFormControlInput*>(context->GetDocument(0)->GetElementById("f"));
    EXPECT_NE(field, nullptr);
    // The ASSERT macros need a void function, so failure is recorded with EXPECT and null is
    // returned for the caller to check.
    if (!field) return nullptr;
    field->Focus();
    context->Update();
    return field->GetWidget();
  }
  // Runs a step through the context, as the backend delivers input.
  void Run(const Step& step) {
    if (step.text)
      context->ProcessTextInput(Rml::String(step.text));
    else
      context->ProcessKeyDown(step.key, step.modifiers);
    // Updating after each step lets the next check see a settled layout and cursor.
    context->Update();
  }
  // The cursor rests on a lead byte at a cluster boundary of a valid value.
  static void ExpectSound(const Rml::WidgetTextInput& w) {
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
    // stop has to ask HasFatalFailure itself.
    const Rml::String& v = w.GetValue();
    const int c = w.GetCursorIndex();
    ASSERT_TRUE(ValidUtf8(v));
    ASSERT_GE(c, 0);
    ASSERT_LE(c, int(v.size()));
    // A cursor at the end of the value has no byte after it to look at, and one at 0 has no
    // character before it.
    if (c < int(v.size())) {
      ASSERT_NE(static_cast<unsigned char>(v[size_t(c)]) & 0xC0, 0x80) << "cursor " << c << " inside a sequence";
      if (c > 0) {
        // Steps back over continuation bytes to the lead byte of the previous character. For
        // cursor 2 in "שa", p starts at 1, a continuation byte, and stops at 0.
        int p = c - 1;
        while (p > 0 && (static_cast<unsigned char>(v[size_t(p)]) & 0xC0) == 0x80) --p;
        const Rml::Character before = Rml::StringUtilities::ToCharacter(v.data() + p, v.data() + c);
        const Rml::Character at = Rml::StringUtilities::ToCharacter(v.data() + c, v.data() + v.size());
        // The characters on both sides decide: a cursor between "e" and U+0301 fails, since the
        // accent continues the cluster.
        ASSERT_FALSE(Rml::ContinuesGraphemeCluster(before, at)) << "cursor " << c << " inside a cluster";
      }
    }
  }
};

struct EditCase {
  const char* name;
  const char* attributes;
  // Given to SetValue once the field exists, which leaves the cursor at the end. Cases that do not
  // begin with Home count on that.
  const char* value;
  std::vector<Step> steps;
  const char* expected;
  // A byte offset, not a count of characters. The six code points of "नमस्ते" take three bytes
  // each, so its end is 18.
  int cursor;
};

TEST_F(TextInputTest, EditingTable) {
  const int ctrl = In::KM_CTRL, shift = In::KM_SHIFT;
  // Arrows and Delete move by clusters, Backspace by code points. "क्ष" is one cluster of three
  // 3-byte code points: Right goes from 0 to 9, but Backspace goes from 9 to 6. "שלום עולם" has 17
  // bytes, so one letter back from its end is 15. Each invalid byte becomes its own U+FFFD: "abx"
  // and three of them end at 12.
  const EditCase cases[] = {
      {"a conjunct is one arrow step", "", "क्षa", {Key(In::KI_HOME), Key(In::KI_RIGHT)}, "क्षa", 9},
      {"and left over it", "", "क्षa", {Key(In::KI_END), Key(In::KI_LEFT), Key(In::KI_LEFT)}, "क्षa", 0},
      {"Backspace takes the last consonant first", "", "क्ष", {Key(In::KI_BACK)}, "क्", 6},
      {"then the virama", "", "क्ष", {Key(In::KI_BACK), Key(In::KI_BACK)}, "क", 3},
      {"then the first consonant", "", "क्ष", {Key(In::KI_BACK), Key(In::KI_BACK), Key(In::KI_BACK)}, "", 0},
      {"a cluster with its vowel sign", "", "नमस्ते", {Key(In::KI_HOME), Key(In::KI_RIGHT), Key(In::KI_RIGHT),
                                                     Key(In::KI_RIGHT)}, "नमस्ते", 18},
      {"Delete before an accented letter takes both", "", "e\u0301x", {Key(In::KI_HOME), Key(In::KI_DELETE)}, "x", 0},
      {"Backspace after it takes the accent", "", "xe\u0301", {Key(In::KI_BACK)}, "xe", 2},
      {"left to right arrows keep their meaning", "", "abc def", {Key(In::KI_HOME), Key(In::KI_RIGHT)}, "abc def", 1},
      {"Ctrl+Right goes to the next word", "", "abc def", {Key(In::KI_HOME), Key(In::KI_RIGHT, ctrl)}, "abc def", 4},
      {"right to left: Left goes forward", "dir=\"rtl\"", "שלום עולם", {Key(In::KI_HOME), Key(In::KI_LEFT)},
       "שלום עולם", 2},
      {"right to left: Right goes back", "dir=\"rtl\"", "שלום עולם", {Key(In::KI_RIGHT)}, "שלום עולם", 15},
      {"right to left: Ctrl+Left to the next word", "dir=\"rtl\"", "שלום עולם",
       {Key(In::KI_HOME), Key(In::KI_LEFT, ctrl)}, "שלום עולם", 9},
      {"right to left: Ctrl+Right to the previous word", "dir=\"rtl\"", "שלום עולם", {Key(In::KI_RIGHT, ctrl)},
       "שלום עולם", 9},
      {"an Arabic value is right to left by itself", "", "سلام", {Key(In::KI_HOME), Key(In::KI_LEFT)}, "سلام", 2},
      {"the numeric pad's 4 without Num Lock", "dir=\"rtl\"", "שלום", {Key(In::KI_HOME), Key(In::KI_NUMPAD4)},
       "שלום", 2},
      {"Shift selects, typing replaces", "", "hello",
       {Key(In::KI_HOME), Key(In::KI_RIGHT, shift), Key(In::KI_RIGHT, shift), Type("X")}, "Xllo", 1},
      {"Ctrl+Backspace deletes a word", "", "hello world", {Key(In::KI_BACK, ctrl)}, "hello ", 6},
      {"Ctrl+Delete deletes a word", "", "hello world", {Key(In::KI_HOME), Key(In::KI_DELETE, ctrl)}, "world", 0},
      {"a mark typed after a letter joins its cluster", "", "ab", {Key(In::KI_LEFT), Type("\u0301")}, "a\u0301b", 3},
      {"invalid UTF-8 typed is stored as U+FFFD", "", "ab", {Type("x\xFF\xE2\x82")}, "abx\uFFFD\uFFFD\uFFFD", 12},
      {"a single line drops newlines", "", "", {Type("one\ntwo")}, "onetwo", 6},
      {"Enter does not edit a single line", "", "ab", {Key(In::KI_RETURN)}, "ab", 2},
      {"Ctrl+A then Delete", "", "שלום abc", {Key(In::KI_A, ctrl), Key(In::KI_DELETE)}, "", 0},
      {"maxlength counts code points", "maxlength=\"3\"", "אב", {Type("גדה")}, "אבג", 6},
      {"readonly takes no edits", "readonly", "abc", {Key(In::KI_BACK), Type("x")}, "abc", 3},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rml::WidgetTextInput* w = Field(c.attributes);
    ASSERT_NE(w, nullptr);
    w->SetValue(c.value);
    context->Update();
    for (const Step& step : c.steps) {
      Run(step);
      // Checking after every step shows which key broke the cursor, even if a later one would put
      // it right again.
      ExpectSound(*w);
    }
    EXPECT_EQ(w->GetValue(), c.expected);
    EXPECT_EQ(w->GetCursorIndex(), c.cursor);
  }
}

TEST_F(TextInputTest, ClipboardCopyCutAndPaste) {
  Rml::WidgetTextInput* w = Field("value=\"שלום world\"");
  Run(Key(In::KI_HOME));
  // Four steps forward cover the four Hebrew letters. Left moves forward here because the first
  // strong character of the value is Hebrew.
  for (int i = 0; i < 4; ++i) Run(Key(In::KI_LEFT, In::KM_SHIFT));  // the base is right to left
  EXPECT_EQ(w->GetSelectedText(), "שלום");
  Run(Key(In::KI_C, In::KM_CTRL));
  EXPECT_EQ(system.clipboard, "שלום");
  Run(Key(In::KI_X, In::KM_CTRL));
  EXPECT_EQ(w->GetValue(), " world");
  // After the cut the cursor is at the start, so End is needed for the paste to land behind "
  // world".
  Run(Key(In::KI_END));
  Run(Key(In::KI_V, In::KM_CTRL));
  EXPECT_EQ(w->GetValue(), " worldשלום");
  system.clipboard = "\xC0\x80z";  // an overlong NUL
  Run(Key(In::KI_V, In::KM_CTRL));
  // The overlong pair is replaced byte by byte, which gives two U+FFFD before the z.
  EXPECT_EQ(w->GetValue(), " worldשלום\uFFFD\uFFFDz");
  ExpectSound(*w);

  // A password is shown masked and never copied.
  w = Field("type=\"password\" value=\"סוד1\"");
  // One asterisk stands for one code point, not one byte: the value has seven bytes but shows
  // four.
  EXPECT_EQ(w->shownText(), "****");
  // A known text is planted so that any write by the copy or the cut below would show.
  system.clipboard = "before";
  Run(Key(In::KI_A, In::KM_CTRL));
  Run(Key(In::KI_C, In::KM_CTRL));
  Run(Key(In::KI_X, In::KM_CTRL));
  EXPECT_EQ(system.clipboard, "before");
  EXPECT_EQ(w->GetValue(), "סוד1");
  // End drops the selection made by Ctrl+A. Without it Backspace would delete the whole value and
  // not just the last character.
  Run(Key(In::KI_END));
  Run(Key(In::KI_BACK));
  EXPECT_EQ(w->GetValue(), "סוד");
  EXPECT_EQ(w->shownText(), "***");
}

// Seeded random keys over mixed Hebrew, Arabic, Devanagari and Latin values.
TEST_F(TextInputTest, RandomKeySequencesKeepTheCursorOnClusterBoundaries) {
  // The fixed seed and the plain modulo give the same sequence on every run and with every
  // standard library, so the round and step in a failure message can be replayed.
  std::mt19937 random(3617);
  // Many pieces are only parts of a cluster or of a UTF-8 sequence. Joined at random, they form
  // clusters across piece borders, and an insertion can change what the characters beside it
  // belong to.
  const char* pieces[] = {"a", "Z", " ", "ש", "לום", "س", "لام", "क", "्", "ष", "ि", "न", "e\u0301", "\u0301",
                          "\u2067", "\u2069", "\u200F", "1", "\xFF", "\xE0\xA4", "\xF0\x9F\x98\x80", ".", "\n"};
  const KeyIdentifier keys[] = {In::KI_LEFT, In::KI_RIGHT, In::KI_HOME, In::KI_END, In::KI_BACK, In::KI_DELETE,
                                In::KI_A,    In::KI_C,     In::KI_X,    In::KI_V,   In::KI_NUMPAD4, In::KI_NUMPAD6};
  for (int round = 0; round < 60; ++round) {
    Rml::String value;
    // Between 0 and 11 pieces, so empty values occur too. The count is drawn once, in the loop's
    // initializer; in the condition it would be drawn again on each pass.
    for (int i = 0, n = int(random() % 12); i < n; ++i) value += pieces[random() % std::size(pieces)];
    // Rounds take turns: a right-to-left field, a password field, then a plain one whose direction
    // follows its text.
    Rml::WidgetTextInput* w = Field(round % 3 == 0 ? "dir=\"rtl\"" : round % 3 == 1 ? "type=\"password\"" : "");
    w->SetValue(value);
    context->Update();
    ExpectSound(*w);
    for (int step = 0; step < 30; ++step) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step);
      // Of ten equally likely picks, 0 to 2 type text, 3 clicks and 4 to 9 press a key.
      const unsigned pick = random() % 10;
      if (pick < 3) {
        Rml::String typed;
        for (int i = 0, n = 1 + int(random() % 3); i < n; ++i) typed += pieces[random() % std::size(pieces)];
        // The step keeps only the pointer, which stays valid because typed outlives the call.
        Run(Type(typed.c_str()));
      } else if (pick < 4) {
        Rml::Element* field = context->GetDocument(0)->GetElementById("f");
        const Rml::Vector2f origin = field->GetAbsoluteOffset();
        // The offsets reach 319px, while the field with its padding is 308px wide, so some presses
        // land outside it.
        context->ProcessMouseMove(int(origin.x) + int(random() % 320), int(origin.y) + int(random() % 30), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        context->Update();
      } else {
        // The value 0 to 3 is masked to the Ctrl and Shift bits, so a key comes with neither,
        // either or both.
        const int modifiers = int(random() % 4) & (In::KM_CTRL | In::KM_SHIFT);
        Run(Key(keys[random() % std::size(keys)], modifiers));
      }
      ExpectSound(*w);
      // Leaves at the first broken state, because the steps after it would only repeat the
      // failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_F(TextInputTest, RightToLeftInputIsRightAlignedAndStartsAtTheRightEnd) {
  Rml::WidgetTextInput* w = Field("dir=\"rtl\" value=\"שלום\"");
  EXPECT_EQ(w->GetEffectiveTextAlign(), Rml::Style::TextAlign::Right);
  Run(Key(In::KI_HOME));
  // The four letters take bytes 0 to 8. They are measured as an isolated right-to-left range so
  // that the width can be compared with that of the drawn line.
  const float width = float(w->GetTextElement()->GetStringWidth(w->MakeIsolatedRange(0, 8, true)));
  // Home is the logical start, which lies at the right edge of the 300px box. End lies one text
  // width further left.
  EXPECT_NEAR(w->GetCaretPosition().x, 300, 1);
  ASSERT_EQ(w->GetTextElement()->GetLines().size(), 1u);
  const Rml::ElementText::Line& line = w->GetTextElement()->GetLines()[0];
  EXPECT_NEAR(line.position.x + line.width, 300, 1);
  EXPECT_NEAR(line.width, width, 1);
  Run(Key(In::KI_END));
  EXPECT_NEAR(w->GetCaretPosition().x, 300 - width, 1);
  // Auto direction with a right-to-left first strong character aligns right too.
  w = Field("value=\"שלום abc\"");
  EXPECT_EQ(w->GetEffectiveTextAlign(), Rml::Style::TextAlign::Right);
  w = Field("value=\"abc שלום\"");
  EXPECT_EQ(w->GetEffectiveTextAlign(), Rml::Style::TextAlign::Left);
}

TEST_F(TextInputTest, HebrewAfterLatinShowsToTheRightAndTakesClicksByItsEdges) {
  Rml::WidgetTextInput* w = Field("value=\"abcאבג\"");
  ASSERT_EQ(w->GetLines().size(), 1u);
  // This reference is used while the value stays unchanged; the clicks below only move the cursor.
  const Rml::WidgetTextInput::Line& line = w->GetLines()[0];
  Rml::Vector<Rml::LineRun> runs;
  ASSERT_TRUE(w->GetLineBidiRuns(line, runs));
  ASSERT_EQ(runs.size(), 2u);
  // Runs are given in bytes: "abc" takes 0 to 3, and three Hebrew letters of two bytes each take 3
  // to 9.
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 3);
  EXPECT_FALSE(runs[0].right_to_left);
  EXPECT_EQ(runs[1].start, 3);
  EXPECT_EQ(runs[1].end, 9);
  EXPECT_TRUE(runs[1].right_to_left);
  // The runs touch on screen, so the second begins where the first one's width ends.
  EXPECT_FLOAT_EQ(runs[1].x, runs[0].width);
  const float hebrew_right = runs[1].x + runs[1].width;

  // The Hebrew reads right to left: its first letter is at its right end.
  EXPECT_NEAR(w->GetLineCursorX(line, 3), hebrew_right, 0.01);
  EXPECT_NEAR(w->GetLineCursorX(line, 9), runs[1].x, 0.01);
  // Offset 5 lies behind the first Hebrew letter. Reading on moves the caret left, so its x is
  // smaller than that of offset 3.
  EXPECT_LT(w->GetLineCursorX(line, 5), w->GetLineCursorX(line, 3));

  // A click at the Hebrew's right end on screen: between abc and the Hebrew.
  EXPECT_EQ(w->CalculateCharacterIndex(0, hebrew_right - 0.5f), 3);
  EXPECT_EQ(w->CalculateCharacterIndex(0, runs[1].x + 0.5f), 9);
  EXPECT_EQ(w->CalculateCharacterIndex(0, 0.5f), 0);
  EXPECT_EQ(w->CalculateCharacterIndex(0, 500), 3);  // far right: nearest is the Hebrew's right end
  // The same through the pointer: the caret lands at the Hebrew's right end.
  Rml::Element* field = context->GetDocument(0)->GetElementById("f");
  // Line positions count from the content box, while the pointer and the keyboard caret use screen
  // coordinates, so this offset is added to convert them.
  const Rml::Vector2f content = field->GetAbsoluteOffset(Rml::BoxArea::Content);
  // The pointer takes whole pixels. One pixel less, rounded down, keeps the press inside the
  // Hebrew run.
  context->ProcessMouseMove(int(content.x + hebrew_right - 1), int(content.y + 5), 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  context->Update();
  EXPECT_EQ(w->GetCursorIndex(), 3);
  EXPECT_NEAR(w->GetCaretPosition().x, hebrew_right, 0.01);
  // The on-screen keyboard is asked for at the caret.
  EXPECT_TRUE(system.keyboard_active);
  EXPECT_NEAR(system.keyboard_caret.x, content.x + hebrew_right, 0.01);
  EXPECT_NEAR(system.keyboard_caret.y, content.y, 0.01);
  EXPECT_FLOAT_EQ(system.keyboard_line_height, 20);
  field->Blur();
  EXPECT_FALSE(system.keyboard_active);
}

TEST_F(TextInputTest, ASelectionAcrossTwoRunsDrawsARectangleInEach) {
  Rml::WidgetTextInput* w = Field("value=\"abcאבג\"");
  // Bytes 1 to 3 are "bc" and 3 to 5 the first Hebrew letter. The range is unbroken in the text
  // but touches two runs, hence two rectangles.
  w->SetSelectionRange(1, 5);  // bc and the first Hebrew letter
  context->Update();
  const Rml::WidgetTextInput::Line& line = w->GetLines()[0];
  Rml::Vector<Rml::LineRun> runs;
  ASSERT_TRUE(w->GetLineBidiRuns(line, runs));
  const Rml::Vector<Rml::Rectanglef>& rects = w->GetSelectionRectangles();
  ASSERT_EQ(rects.size(), 2u);
  const float a = w->MeasureIsolatedRange(0, 1, false);
  EXPECT_NEAR(rects[0].p0.x, a, 0.01);
  EXPECT_NEAR(rects[0].p1.x, runs[0].width, 0.01);
  const float aleph = w->MeasureIsolatedRange(3, 5, true);
  // The Hebrew run fills from its right end, so its first letter is marked from there leftwards by
  // its own width.
  EXPECT_NEAR(rects[1].p1.x, runs[1].x + runs[1].width, 0.01);
  EXPECT_NEAR(rects[1].p0.x, runs[1].x + runs[1].width - aleph, 0.01);
  // The selected pieces are drawn by the selected-text element, as isolated ranges.
  ASSERT_EQ(w->GetSelectedTextElement()->GetLines().size(), 2u);
  EXPECT_EQ(w->GetSelectedTextElement()->GetLines()[0].text, w->MakeIsolatedRange(1, 3, false));
  EXPECT_EQ(w->GetSelectedTextElement()->GetLines()[1].text, w->MakeIsolatedRange(3, 5, true));
  EXPECT_EQ(w->GetTextElement()->GetLines().size(), 2u);  // a, and the rest of the Hebrew
}

// A double click through the context selects what lies under the pointer: a
// point 1px to one side of the caret position of a byte offset (the side the
// text at that offset is drawn on: right in a left-to-right run, left in a
// right-to-left one), or the far right of the field.
TEST_F(TextInputTest, DoubleClickSelectsTheWordUnderThePointer) {
  // Negative, so it cannot be mistaken for a byte offset.
  constexpr int kFarRight = -1;
  struct Case {
    const char* name;
    const char* attributes;
    const char* value;
    int at;     // a byte offset, or kFarRight
    // The caret position is a border between two characters, and this pixel picks one. In "hello
    // world", offset 5 with -1 hits the "o" of "hello", and with +1 the space.
    float side; // +1 or -1 pixel from that offset's caret
    const char* selected;
  } cases[] = {
      {"a Latin word", "", "hello world", 7, +1, "world"},
      {"the right half of a word's last letter", "", "hello world", 5, -1, "hello"},
      {"a word with an accent", "", "cafe\u0301 noir", 2, +1, "cafe\u0301"},
      {"the word ends at punctuation", "", "one, two", 1, +1, "one"},
      {"a space", "", "hello world", 5, +1, " "},
      {"a run of spaces", "", "ab   cd", 3, +1, "   "},
      {"past the line's end: its last word", "", "hello world", kFarRight, 0, "world"},
      {"past the line's end after a space: the space", "", "hello ", kFarRight, 0, " "},
      {"a Hebrew word in a right-to-left field", "dir=\"rtl\"", "שלום עולם", 9, -1, "עולם"},
      {"its space", "dir=\"rtl\"", "שלום עולם", 8, -1, " "},
      {"Hebrew inside Latin", "", "abc שלום def", 6, -1, "שלום"},
      {"a direction change inside a word does not split it", "", "abcאבג", 9, +1, "abcאבג"},
      {"the space left of a Latin-Hebrew seam", "", "abc אבג", 10, -1, " "},
      {"the Hebrew right of it", "", "abc אבג", 10, +1, "אבג"},
      {"a Thai word with its marks", "", "สวัสดี ครับ", 3, +1, "สวัสดี"},
      {"the next Thai word", "", "สวัสดี ครับ", 19, +1, "ครับ"},
      {"a password field: all of it", "type=\"password\"", "open sesame", 2, +1, "open sesame"},
      {"an empty field: nothing", "", "", kFarRight, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rml::WidgetTextInput* w = Field(c.attributes);
    ASSERT_NE(w, nullptr);
    w->SetValue(c.value);
    context->Update();
    const Rml::WidgetTextInput::Line& line = w->GetLines()[0];
    const Rml::Vector2f content =
        context->GetDocument(0)->GetElementById("f")->GetAbsoluteOffset(Rml::BoxArea::Content);
    // 295 is still inside the 300px content box but beyond these short left-aligned texts. Other
    // points add the alignment offset, because the cursor x is measured from the line's own start.
    const float x = c.at == kFarRight ? 295.f
                                      : w->GetLineAlignmentOffset(line) + w->GetLineCursorX(line, c.at) + c.side;
    context->ProcessMouseMove(int(std::lround(content.x + x)), int(content.y + 10), 0);
    // The clock is set by hand, so the two presses are exactly 0.2 seconds apart however slowly
    // the test runs.
    for (double t : {0.0, 0.2}) {
      system.now = t;
      context->ProcessMouseButtonDown(0, 0);
      context->ProcessMouseButtonUp(0, 0);
    }
    context->Update();
    ExpectSound(*w);
    EXPECT_EQ(w->GetSelectedText(), c.selected);
    // The cursor must be the moving end of the selection, so that it lies behind the word and not
    // before it.
    EXPECT_EQ(w->GetCursorIndex(), w->GetSelectionEnd()) << "the cursor ends the word";
  }
}

// The end of a textarea's line selects that line's last word, never the
// newline or the next line; a slow second press only places the cursor.
TEST_F(TextInputTest, DoubleClickKeepsToItsLineAndItsTime) {
  while (context->GetNumDocuments() > 0) context->UnloadDocument(context->GetDocument(0));
  // The page is built here because Field writes an input element, which holds a single line.
  Page("textarea { display: inline-block; width: 300px; padding: 4px; }",
       "<textarea id=\"f\" rows=\"3\">ab cd\nef gh</textarea>");
  auto* field = dynamic_cast<Rml::ElementFormControlInput*>(context->GetDocument(0)->GetElementById("f"));
  ASSERT_NE(field, nullptr);
  Rml::WidgetTextInput* w = field->GetWidget();
  context->Update();
  const Rml::Vector2f content = field->GetAbsoluteOffset(Rml::BoxArea::Content);
  // Time is added to the clock, not set: the first press comes at the current time and the second
  // one gap later.
  auto press_twice = [&](float x, float y, double gap) {
    context->ProcessMouseMove(int(content.x + x), int(content.y + y), 0);
    for (double t : {0.0, gap}) {
      system.now += t;
      context->ProcessMouseButtonDown(0, 0);
      context->ProcessMouseButtonUp(0, 0);
    }
    context->Update();
  };
  press_twice(295, 10, 0.2);
  EXPECT_EQ(w->GetSelectedText(), "cd");
  // At 30px down the press falls on the second line. The clock has not moved since the last press
  // on the first line, yet only "gh" may be selected.
  press_twice(295, 30, 0.2);
  EXPECT_EQ(w->GetSelectedText(), "gh");
  // A second passes so that the first press below cannot pair with the last one above. The gap of
  // 0.7 is then too long for a double click.
  system.now += 1;
  press_twice(2, 10, 0.7);
  EXPECT_EQ(w->GetSelectedText(), "");
  EXPECT_EQ(w->GetCursorIndex(), 0);
}

TEST_F(TextInputTest, PlaceholderPutsTheCaretByTextAlign) {
  struct Case {
    const char* align;
    // Expected caret x within the 300px content box: its left edge, its middle and its right edge.
    float x;
  } cases[] = {{"left", 0}, {"center", 150}, {"right", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    Rml::WidgetTextInput* w = Field("placeholder=\"Search\"", Rml::String("input { text-align: ") + c.align + "; }");
    EXPECT_TRUE(w->IsPlaceholderShown());
    // The placeholder is not part of the shown text. The caret is placed as for an empty line, so
    // only the alignment moves it.
    EXPECT_EQ(w->shownText(), "");
    EXPECT_FLOAT_EQ(w->GetCaretPosition().x, c.x);
    EXPECT_TRUE(context->GetDocument(0)->GetElementById("f")->IsPseudoClassSet("placeholder-shown"));
    Run(Type("x"));
    EXPECT_FALSE(w->IsPlaceholderShown());
  }
}

TEST_F(TextInputTest, HugeAndHostileTextEditsWithoutHarm) {
  struct Case {
    const char* name;
    Rml::String text;
  } cases[] = {
      {"1 MB of Latin and Hebrew", [] {
         Rml::String s;
         while (s.size() < (1u << 20)) s += "abc שלום ";
         return s;
       }()},
      {"10,000 combining marks", "a" + [] {
         Rml::String s;
         for (int i = 0; i < 10000; ++i) s += "\u0301";
         return s;
       }() + "b"},
      {"unpaired isolates", "\u2067\u2067abc\u2069\u2069\u2069\u2066שלום\u2067"},
      {"invalid bytes", Rml::String("\xF8\x88\x80\x80\x80\xED\xA0\x80\xC1\xBF", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rml::WidgetTextInput* w = Field("");
    // The text goes in through the clipboard, so it takes the same path as a user's paste,
    // including the replacement of invalid bytes.
    system.clipboard = c.text;
    Run(Key(In::KI_V, In::KM_CTRL));
    ExpectSound(*w);
    // The keys step and delete at both ends of the value, where a cursor could leave the text or
    // stop inside a cluster.
    for (KeyIdentifier key : {In::KI_HOME, In::KI_RIGHT, In::KI_RIGHT, In::KI_END, In::KI_LEFT, In::KI_BACK,
                              In::KI_HOME, In::KI_DELETE}) {
      Run(Key(key));
      ExpectSound(*w);
    }
  }
  // Ten thousand marks are one cluster: one step crosses them.
  Rml::WidgetTextInput* w = Field("");
  // Picks the combining marks by their place in the table, so a case put before them would change
  // this check.
  w->SetValue(cases[1].text);
  Run(Key(In::KI_HOME));
  Run(Key(In::KI_RIGHT));
  // One byte for the "a" and two for each of the 10,000 marks: the cursor stops just before the
  // "b".
  EXPECT_EQ(w->GetCursorIndex(), 1 + 20000);
}

}  // namespace
}  // namespace textlayout
