// WidgetTextInput: the editing part of a text field (single-line, multi-line
// and password): its value, cursor and selection, the keys and text that
// change them, and the lines it lays the value out in, drawn through two text
// elements (normal and selected text) it keeps as children of the field.
//
// Values and offsets are UTF-8 bytes. The cursor only ever rests on a lead
// byte at a grapheme-cluster boundary. A line that holds right-to-left text
// is shown in visual order: each directional run is measured and drawn as an
// isolated range, so the caret, the selection and clicks follow the runs on
// screen while the cursor moves logically through the value.
#pragma once

#include "rml/event_listener.h"
#include "rml/input.h"
#include "rml/observer_ptr.h"
#include "rml/property.h"
#include "rml/text_hooks.h"
#include "rml/types.h"

namespace Rml {

class Element;
class ElementText;
struct Mesh;

// One directional run of a formatted line.
struct LineRun {
  int32_t start = 0;  // byte offsets into the shown text
  int32_t end = 0;
  uint8_t right_to_left = 0;
  float x = 0;  // the run's left edge from the line's start, before alignment
  float width = 0;
};

class WidgetTextInput : public EventListener {
public:
  explicit WidgetTextInput(Element* parent);
  ~WidgetTextInput() override;
  // Takes the value attribute; called once the widget is made.
  void Initialise();

  // One formatted line: where it starts in the shown text, its bytes (with
  // its newline, when it ends in one) and its editable length (without).
  struct Line {
    int value_offset = 0;
    int size = 0;
    int editable_length = 0;
    float width = 0;
  };

  // --- Value ---
  const String& GetValue() const { return value_; }
  // Stored as valid UTF-8 (bad sequences become U+FFFD), without newlines in
  // a single-line field, cut to maxlength code points. The cursor goes to the end.
  void SetValue(const String& value);
  // What the field shows: the value (masked for a password), or nothing
  // while the placeholder is shown.
  const String& shownText() const { return shown_; }
  bool IsPlaceholderShown() const { return placeholder_shown_; }

  // --- Cursor and selection --- byte offsets into the value
  int GetCursorIndex() const { return cursor_index_; }
  // Moves the cursor (snapped to a lead byte and a cluster boundary); with
  // select, the selection grows from where it was anchored.
  void SetCursorIndex(int index, bool select = false);
  int GetSelectionBegin() const { return selection_begin_; }
  int GetSelectionEnd() const { return selection_begin_ + selection_length_; }
  void SetSelectionRange(int begin, int end);
  String GetSelectedText() const;

  // --- Input ---
  // A key as the field takes it; false when the field did nothing with it.
  bool ProcessKeyDown(Input::KeyIdentifier key, int modifiers);
  // Typed or pasted text at the cursor, over the selection.
  void InsertText(const String& text);
  void ProcessEvent(Event& event) override;
  // The cursor for a point of the context.
  int GetIndexAtPoint(Vector2f point);
  // What a double click selects: the word under the point (by the word rules
  // of Ctrl+arrows), or the run of spaces and punctuation it falls on; the
  // whole value of a password field.
  void SelectWordAtPoint(Vector2f point);

  // --- Layout and drawing ---
  // Lays the value out for a content box (its height: what is shown of the
  // lines); the height of all the lines.
  float FormatContent(const Vector2f& content_position, const Vector2f& content_size);
  // Appends the selection rectangles and the caret (border-box coordinates).
  void GenerateGeometry(Mesh& mesh, float opacity);
  const Vector<Line>& GetLines() const { return lines_; }
  // Selection rectangles from the content box's top-left, one per piece.
  const Vector<Rectanglef>& GetSelectionRectangles() const { return selection_rectangles_; }
  // The caret's top-left from the content box's top-left, and its height.
  Vector2f GetCaretPosition() const { return caret_position_; }
  float GetLineHeight() const { return line_height_; }
  ElementText* GetTextElement() { return Text(); }
  ElementText* GetSelectedTextElement() { return SelectedText(); }

  // --- Bidirectional lines ---
  Style::TextAlign GetEffectiveTextAlign();
  float GetLineAlignmentOffset(const Line& line);
  // The runs of a line in visual order; false when the line is shown left to right as it stands.
  bool GetLineBidiRuns(const Line& line, Vector<LineRun>& runs);
  String MakeIsolatedRange(int start, int end, bool right_to_left) const;
  float MeasureIsolatedRange(int start, int end, bool right_to_left);
  // The caret's x for a byte offset of the shown text inside the line, before alignment.
  float GetLineCursorX(const Line& line, int offset);
  // The cursor for an x inside a line (from the content box's left edge).
  int CalculateCharacterIndex(int line_index, float x);

  // Set while Backspace deletes: the cursor then stops at every code point.
  bool deleting_code_point = false;

protected:
  virtual bool IsMultiLine() const { return false; }
  virtual bool IsPassword() const { return false; }

private:
  void UpdateShownText();
  bool IsRightToLeftInput();
  TextDirection BaseDirectionOfInput();
  int ToShown(int value_index) const;
  int ToValue(int shown_index) const;
  int SnapCursor(int index, bool forward) const;
  int NextCluster(int index) const;
  int PreviousCodePoint(int index) const;
  int PreviousCluster(int index) const;
  int WordBoundary(int index, bool forward) const;
  void SelectWordAround(int cluster_start);
  int ClusterUnderPoint(int line_index, float x);
  int LineAtPoint(Vector2f point, float& x);
  int LineOfCursor() const;
  void MoveCursorTo(int index, bool select);
  void DeleteSelection();
  void ReplaceSelection(const String& text);
  void ValueChanged();
  void FormatAgain();
  void ShowLines();
  void UpdateCaret();
  void ActivateKeyboard();
  float Width(int shown_begin, int shown_end);
  bool ReadOnly() const;

  ElementText* OwnText(ObserverPtr<Element>& element);
  ElementText* Text() { return OwnText(text_element_); }
  ElementText* SelectedText() { return OwnText(selected_text_element_); }

  Element* parent_;
  ObserverPtr<Element> text_element_;
  ObserverPtr<Element> selected_text_element_;
  String text_shown_;  // the text element's text: the shown text or the placeholder
  String value_;
  String shown_;
  bool placeholder_shown_ = false;
  int cursor_index_ = 0;
  int anchor_index_ = 0;
  int selection_begin_ = 0;
  int selection_length_ = 0;
  bool selecting_with_mouse_ = false;
  bool focused_ = false;

  Vector<Line> lines_;
  // Per line, made on the first click on it: the cluster boundaries (value
  // offsets) and their caret x.
  struct BoundaryCache {
    bool valid = false;
    bool bidi = false;
    Vector<LineRun> runs;
    Vector<int> boundaries;
    Vector<float> xs;  // empty for very long lines
  };
  Vector<BoundaryCache> boundary_cache_;
  Vector2f content_position_;
  Vector2f content_size_;
  float line_height_ = 0;
  float baseline_ = 0;
  float scroll_x_ = 0;  // single-line fields scroll sideways to keep the caret in view,
  float scroll_y_ = 0;  // multi-line ones up and down
  float ideal_x_ = -1;  // the caret x vertical moves keep to; -1 when none
  Vector2f caret_position_;
  Vector<Rectanglef> selection_rectangles_;
};

class WidgetTextInputSingleLine : public WidgetTextInput {
public:
  using WidgetTextInput::WidgetTextInput;
};

class WidgetTextInputMultiLine : public WidgetTextInput {
public:
  using WidgetTextInput::WidgetTextInput;

protected:
  bool IsMultiLine() const override { return true; }
};

// Shows one '*' per code point; its value is never copied to the clipboard.
class WidgetTextInputSingleLinePassword : public WidgetTextInputSingleLine {
public:
  using WidgetTextInputSingleLine::WidgetTextInputSingleLine;

protected:
  bool IsPassword() const override { return true; }
};

}  // namespace Rml
