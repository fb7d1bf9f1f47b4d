// Text fields of the document library with its fixed-advance font (a code
// point is 5px wide at 10px): lines of a textarea, vertical moves, the
// single-line scroll, typing through the context, which elements are fields.
#include "rml_test_support.h"

#include "rml/element_form_control_input.h"
#include "rml/widget_text_input.h"

namespace rmltest {
namespace {

namespace In = Rml::Input;

class TextInputTest : public LayoutFixture {
protected:
  // Replaces whatever is loaded with a page holding one element, which must have the id "f". The
  // pointer belongs to that document, so the next call makes it stale. It is null if the element
  // is not a form control of this type, which textarea is.
  Rml::ElementFormControlInput* Field(const Rml::String& element, const Rml::String& style = "") {
    while (context->GetNumDocuments() > 0) context->UnloadDocument(context->GetDocument(0));
    Page("input, textarea { display: inline-block; } " + style, element);
    return dynamic_cast<Rml::ElementFormControlInput*>(context->GetDocument(0)->GetElementById("f"));
  }
};

TEST_F(TextInputTest, TextareaLinesKeepTheirTrailingSpaces) {
  using Line = Rml::WidgetTextInput::Line;
  struct Case {
    const char* value;
    // The sizes add up to the length of the value, since spaces and newlines stay with the line
    // they end: 4 + 4 + 3 = 11 in the first row. The editable length leaves out the newline, so
    // "ab\n" has size 3 but length 2. Spaces at a line's end may hang over the edge: "aaa   " is
    // 30px wide in 21px and still one line.
    std::vector<Line> lines;  // value offset, size, editable length (widths not compared)
  } cases[] = {
      {"aaa bbb ccc", {{0, 4, 4}, {4, 4, 4}, {8, 3, 3}}},
      {"aaa   bbb", {{0, 6, 6}, {6, 3, 3}}},
      {"ab\ncd", {{0, 3, 2}, {3, 2, 2}}},
      {"aaa \nbb", {{0, 5, 4}, {5, 2, 2}}},  // a newline right after the spaces joins the line
      {"ab\n", {{0, 3, 2}, {3, 0, 0}}},
      {"", {{0, 0, 0}}},
      {"abcdefghij", {{0, 10, 10}}},  // an overlong word stays whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Rml::ElementFormControlInput* f = Field("<textarea id=\"f\"></textarea>", "textarea { width: 21px; }");
    ASSERT_NE(f, nullptr);
    f->SetValue(c.value);
    // Lines are read after an update, so that the new value has been laid out.
    context->Update();
    const auto& lines = f->GetWidget()->GetLines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].value_offset, c.lines[i].value_offset) << i;
      EXPECT_EQ(lines[i].size, c.lines[i].size) << i;
      EXPECT_EQ(lines[i].editable_length, c.lines[i].editable_length) << i;
    }
  }
}

TEST_F(TextInputTest, TextareaTakesItsTextAndMovesBetweenLines) {
  Rml::ElementFormControlInput* f = Field("<textarea id=\"f\" rows=\"3\">aaaa\nbb\ncccc</textarea>",
                                          "textarea { width: 200px; }");
  Rml::WidgetTextInput* w = f->GetWidget();
  EXPECT_EQ(w->GetValue(), "aaaa\nbb\ncccc");
  EXPECT_FLOAT_EQ(f->GetBox().GetContentSize().y, 30);  // three rows of 10px
  f->Focus();
  // Index 3 is x 15 on the first line. "bb" ends at x 10, so the first move down stops at its end,
  // 5 + 2 = 7. The wanted x stays 15, so the second lands at 8 + 3 = 11.
  w->SetCursorIndex(3);
  context->ProcessKeyDown(In::KI_DOWN, 0);
  EXPECT_EQ(w->GetCursorIndex(), 7);  // the end of "bb", nearest to x 15
  context->ProcessKeyDown(In::KI_DOWN, 0);
  EXPECT_EQ(w->GetCursorIndex(), 11);  // back at x 15, as it started
  context->ProcessKeyDown(In::KI_HOME, 0);
  EXPECT_EQ(w->GetCursorIndex(), 8);
  context->ProcessKeyDown(In::KI_UP, In::KM_SHIFT);
  // Shift keeps the selection's start at 8 while the cursor goes up to 5, so bytes 5 to 7 are
  // selected, the newline among them.
  EXPECT_EQ(w->GetSelectedText(), "bb\n");
  // Return replaces the selection with a newline, which leaves an empty line between the two
  // others.
  context->ProcessKeyDown(In::KI_RETURN, 0);
  EXPECT_EQ(w->GetValue(), "aaaa\n\ncccc");
  EXPECT_EQ(w->GetLines().size(), 3u);
}

TEST_F(TextInputTest, ASingleLineScrollsToKeepTheCaretInView) {
  Rml::ElementFormControlInput* f = Field("<input id=\"f\"/>", "input { width: 50px; }");
  Rml::WidgetTextInput* w = f->GetWidget();
  f->Focus();
  // Twenty characters make 100px of text in a field of 50px, so the text has to scroll.
  context->ProcessTextInput(Rml::String("0123456789abcdefghij"));
  context->Update();
  EXPECT_EQ(w->GetCursorIndex(), 20);
  EXPECT_GE(w->GetCaretPosition().x, 0);
  EXPECT_LE(w->GetCaretPosition().x, 49);
  // The caret stands 1px inside the right edge, 50 - 1 = 49. The end of the text is at 100, so it
  // has been shifted left by 51.
  EXPECT_NEAR(w->GetCaretPosition().x, 49, 0.01);
  context->ProcessKeyDown(In::KI_HOME, 0);
  context->Update();
  EXPECT_FLOAT_EQ(w->GetCaretPosition().x, 0);
  EXPECT_FLOAT_EQ(w->GetTextElement()->GetLines()[0].position.x, 0);
}

TEST_F(TextInputTest, ATextareaScrollsToKeepTheCaretsLineInView) {
  Rml::ElementFormControlInput* f = Field("<textarea id=\"f\" rows=\"2\"></textarea>", "textarea { width: 200px; }");
  Rml::WidgetTextInput* w = f->GetWidget();
  f->Focus();
  // Five rounds leave six lines, the last one empty with the caret on it. That line starts at 50px
  // and two rows show 20px, so the content scrolls by 40 and the caret appears at y 10.
  for (int i = 0; i < 5; ++i) {
    context->ProcessTextInput(Rml::String("line"));
    context->ProcessKeyDown(In::KI_RETURN, 0);
  }
  context->Update();
  EXPECT_EQ(w->GetLines().size(), 6u);
  EXPECT_FLOAT_EQ(w->GetCaretPosition().y, 10);  // the second of two rows shown
  EXPECT_FLOAT_EQ(w->GetTextElement()->GetLines().back().position.y, 0);  // "line" of the fifth line, on the first row
  context->ProcessKeyDown(In::KI_HOME, In::KM_CTRL);
  context->Update();
  // Ctrl+Home puts the caret on the first line, and the scroll must return to zero with it.
  EXPECT_FLOAT_EQ(w->GetCaretPosition().y, 0);
  EXPECT_FLOAT_EQ(w->GetTextElement()->GetLines().front().position.y, 0);
}

TEST_F(TextInputTest, TypingThroughTheContextEditsTheFocusedField) {
  Rml::ElementFormControlInput* f = Field("<input id=\"f\" value=\"ab\"/>", "input { width: 100px; height: 10px; }");
  int changes = 0;
  struct Counter : Rml::EventListener {
    int* n;
    void ProcessEvent(Rml::Event&) override { ++*n; }
  } counter;
  counter.n = &changes;
  f->AddEventListener("change", &counter);
  const Rml::Vector2f at = f->GetAbsoluteOffset(Rml::BoxArea::Content);
  context->ProcessMouseMove(int(at.x) + 6, int(at.y) + 5, 0);  // just past the first letter's middle
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  // The click alone gives the field its focus; Focus is not called in this test.
  EXPECT_EQ(context->GetFocusElement(), f);
  // x 6 is nearer to the boundary at 5 than to the one at 10, so the cursor goes between 'a' and
  // 'b'.
  EXPECT_EQ(f->GetWidget()->GetCursorIndex(), 1);
  // Typing at 1 turns "ab" into "aXb", End moves to 3, and Backspace takes the 'b', leaving "aX".
  context->ProcessTextInput(Rml::String("X"));
  context->ProcessKeyDown(In::KI_END, 0);
  context->ProcessKeyDown(In::KI_BACK, 0);
  EXPECT_EQ(f->GetValue(), "aX");
  EXPECT_EQ(f->GetAttribute("value", ""), "aX");
  // One event for the insertion and one for the deletion; moving the cursor with End sends none.
  EXPECT_EQ(changes, 2);
  // A value the page sets is taken at the next layout.
  f->SetAttribute("value", "new");
  context->Update();
  EXPECT_EQ(f->GetWidget()->GetValue(), "new");
}

TEST_F(TextInputTest, OnlyTextLikeInputsAndTextareasAreTextFields) {
  struct Case {
    const char* element;
    bool field;
  } cases[] = {
      {"<input id=\"f\"/>", true},
      {"<input id=\"f\" type=\"text\"/>", true},
      {"<input id=\"f\" type=\"password\"/>", true},
      {"<input id=\"f\" type=\"email\"/>", true},
      {"<input id=\"f\" type=\"search\"/>", true},
      {"<textarea id=\"f\"></textarea>", true},
      {"<input id=\"f\" type=\"checkbox\"/>", false},
      {"<input id=\"f\" type=\"range\"/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    Rml::ElementFormControlInput* f = Field(c.element);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Rml::IsTextFieldElement(*f), c.field);
    // The two answers must agree: an element has a text widget exactly when it counts as a text
    // field, so callers must expect null from a checkbox or range.
    EXPECT_EQ(f->GetWidget() != nullptr, c.field);
  }
  EXPECT_FALSE(Rml::IsTextFieldElement(Rml::Element("div")));
}

}  // namespace
}  // namespace rmltest
