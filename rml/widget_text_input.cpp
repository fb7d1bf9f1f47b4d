// --- Value --- sanitising, the shown text, the placeholder
// --- Cursor --- lead bytes, grapheme clusters, words, lines
// --- Editing --- keys, text, the clipboard
// --- Layout --- lines from the text element's line generator
// --- Bidirectional lines --- runs, isolated ranges, caret x, clicks
// --- Drawing --- the text pieces, selection rectangles, the caret
#include "rml/widget_text_input.h"

#include "rml/context.h"
#include "rml/core.h"
#include "rml/element.h"
#include "rml/event.h"
#include "rml/layout_details.h"
#include "rml/mesh_utilities.h"
#include "rml/string_utilities.h"
#include "rml/system_interface.h"
#include "rml/text_hooks.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// Also kept free when lines are wrapped or scrolled, so that a caret after the last character
// still fits inside the content box.
constexpr float kCaretWidth = 1;
// Lines with more cluster boundaries than this find clicks by bisecting each
// run instead of keeping every boundary's x.
constexpr size_t kMaxCachedBoundaries = 4096;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Goes by the lead byte alone and checks nothing: a continuation byte would count as 2, so callers
// have to be on a lead byte or test the byte themselves.
int SequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

// Valid UTF-8: every malformed byte becomes U+FFFD; carriage returns and
// other control characters but tab and newline are dropped, and so are
// newlines when keep_newlines is false.
String SanitizeUtf8(StringView text, bool keep_newlines) {
  String out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      if (lead >= 0x20 || lead == '\t' || (lead == '\n' && keep_newlines)) out += char(lead);
      ++p;
      continue;
    }
    const int n = SequenceLength(lead);
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only code points past
    // U+10FFFF. The length test comes before ToCharacter so that a sequence cut off by the end of
    // the text is not read past it.
    if (lead >= 0xC2 && lead <= 0xF4 && end - p >= n && StringUtilities::ToCharacter(p, p + n) != Character::Null) {
      out.append(p, size_t(n));
      p += n;
      continue;
    }
    // One replacement for each bad byte: a three-byte sequence cut to E2 82 gives two of them, and
    // reading resumes at the very next byte.
    out += "\xEF\xBF\xBD";
    ++p;
  }
  return out;
}

Character CodePointAt(const String& s, int index) {
  // Null outside the text lets callers look past either end; IsWordCharacter counts it as no word
  // character.
  if (index < 0 || index >= int(s.size())) return Character::Null;
  const int n = SequenceLength(static_cast<unsigned char>(s[size_t(index)]));
  return StringUtilities::ToCharacter(s.data() + index, s.data() + std::min<size_t>(s.size(), size_t(index + n)));
}

bool IsWordCharacter(Character c) {
  const auto u = char32_t(c);
  // Beyond ASCII nearly everything counts as part of a word, so an accented letter does not split
  // one, and a run of Chinese characters is taken as a single word.
  if (u >= 0x80) return u != 0x3000 && !(u >= 0x2000 && u <= 0x206F);  // not the spaces and general punctuation
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

}  // namespace

WidgetTextInput::WidgetTextInput(Element* parent) : parent_(parent) {
  for (const char* event : {"keydown", "textinput", "mousedown", "dblclick", "mousemove", "mouseup", "focus", "blur"})
    parent_->AddEventListener(event, this);
}

// The two text elements are the field's children; the page may have replaced
// its children since (inner RML), so one gone is made again.
ElementText* WidgetTextInput::OwnText(ObserverPtr<Element>& element) {
  Element* e = element.get();
  if (!e || e->GetParentNode() != parent_) {
    e = parent_->AppendChild(ElementPtr(new ElementText()));
    // The parent owns the new element; the widget keeps only an observer, which is how it notices
    // that the element has gone.
    element = e->GetObserverPtr();
    // The address of the argument tells which of the two elements was made again. Only the main
    // one needs its text back, because line breaking reads it; the selection's element receives
    // its pieces from ShowLines.
    if (&element == &text_element_) static_cast<ElementText*>(e)->SetText(text_shown_);
  }
  return static_cast<ElementText*>(e);
}

void WidgetTextInput::Initialise() {
  // Takes the starting value without ValueChanged, so the attribute is not written back, and no
  // change event is sent. There are no lines until the first FormatContent.
  value_ = SanitizeUtf8(parent_->GetAttribute("value", ""), IsMultiLine());
  cursor_index_ = anchor_index_ = selection_begin_ = int(value_.size());
  UpdateShownText();
}

WidgetTextInput::~WidgetTextInput() = default;

// --- Value ---

void WidgetTextInput::SetValue(const String& value) {
  String clean = SanitizeUtf8(value, IsMultiLine());
  // The limit counts code points, not bytes; without the attribute it is -1, which means no limit.
  const int max_length = parent_->GetAttribute<int>("maxlength", -1);
  if (max_length >= 0) {
    int count = 0;
    size_t i = 0;
    // Stops on the lead byte of the first code point over the limit, so no sequence is cut in
    // half. With a limit of 2, "aéb" stops at byte 3 and keeps "aé".
    for (; i < clean.size(); ++i)
      if (!IsContinuationByte(clean[i]) && count++ == max_length) break;
    clean.resize(i);
  }
  value_ = std::move(clean);
  cursor_index_ = anchor_index_ = int(value_.size());
  selection_begin_ = cursor_index_;
  selection_length_ = 0;
  // Comes after the cursor and selection are set, because it lays the lines out again and places
  // the caret from them. No change event is sent from here, unlike for edits made through
  // ReplaceSelection.
  ValueChanged();
}

// Derives two strings from value_: shown_, which line offsets index, and text_shown_, which the
// text element gets. They differ only under a placeholder, when shown_ is empty and the element
// holds the placeholder. This must run after each change of value_, or offsets into shown_ go
// stale.
void WidgetTextInput::UpdateShownText() {
  const String placeholder = parent_->GetAttribute("placeholder", "");
  placeholder_shown_ = value_.empty() && !placeholder.empty();
  parent_->SetPseudoClass("placeholder-shown", placeholder_shown_);
  if (placeholder_shown_) {
    shown_.clear();
  } else if (IsPassword()) {
    // One asterisk per code point, so shown offsets differ from value offsets as soon as the
    // password has a multi-byte character; ToShown and ToValue convert between them.
    shown_.assign(size_t(std::count_if(value_.begin(), value_.end(), [](char c) { return !IsContinuationByte(c); })),
                  '*');
  } else {
    shown_ = value_;
  }
  text_shown_ = placeholder_shown_ ? placeholder : shown_;
  Text()->SetText(text_shown_);
}

// Turns a byte offset in value_ into one in shown_. For a password it counts the code points
// before it: in "aéb" value offset 3, the "b", is shown offset 2. The index has to lie within 0
// and the value's size.
int WidgetTextInput::ToShown(int value_index) const {
  if (placeholder_shown_) return 0;
  if (!IsPassword()) return value_index;
  return int(std::count_if(value_.begin(), value_.begin() + value_index, [](char c) { return !IsContinuationByte(c); }));
}

// The way back from ToShown: in the password "aéb" shown offset 2 gives value offset 3. An offset
// past the last asterisk gives the end of the value.
int WidgetTextInput::ToValue(int shown_index) const {
  if (placeholder_shown_) return 0;
  if (!IsPassword()) return std::clamp(shown_index, 0, int(value_.size()));
  int count = 0;
  for (size_t i = 0; i < value_.size(); ++i)
    if (!IsContinuationByte(value_[i]) && count++ == shown_index) return int(i);
  return int(value_.size());
}

// Guards editing only: the cursor still moves, and text can still be selected and copied.
bool WidgetTextInput::ReadOnly() const { return parent_->HasAttribute("readonly") || parent_->HasAttribute("disabled"); }

// --- Cursor ---

// To a lead byte, then (unless a code point is being deleted) out of the
// cluster the index is inside, both in the direction of the move.
int WidgetTextInput::SnapCursor(int index, bool forward) const {
  const int size = int(value_.size());
  index = std::clamp(index, 0, size);
  if (forward) {
    while (index < size && IsContinuationByte(value_[size_t(index)])) ++index;
  } else {
    while (index > 0 && IsContinuationByte(value_[size_t(index)])) --index;
  }
  // Backspace sets this flag to stop at a code point, so that it can take the accent alone off an
  // e followed by U+0301.
  if (deleting_code_point) return index;
  if (forward) {
    // The index is inside a cluster as long as the code point at it continues the one before. For
    // an e followed by U+0301 (bytes 65 CC 81), index 1 moves forward to 3, and in the backward
    // loop below to 0. Both ends of the text count as boundaries.
    while (index > 0 && index < size &&
           TextPipeline::ContinuesGraphemeCluster(CodePointAt(value_, PreviousCodePoint(index)),
                                                  CodePointAt(value_, index)))
      index += SequenceLength(static_cast<unsigned char>(value_[size_t(index)]));
    return std::min(index, size);
  }
  while (index > 0 && index < size &&
         TextPipeline::ContinuesGraphemeCluster(CodePointAt(value_, PreviousCodePoint(index)), CodePointAt(value_, index)))
    index = PreviousCodePoint(index);
  return index;
}

int WidgetTextInput::PreviousCodePoint(int index) const {
  if (index <= 0) return 0;
  --index;
  while (index > 0 && IsContinuationByte(value_[size_t(index)])) --index;
  return index;
}

// One byte further is usually inside a sequence or a cluster; the forward snap carries it to the
// end of both. At the end of the value it stays put, so loops over clusters need a bound of their
// own.
int WidgetTextInput::NextCluster(int index) const {
  if (index >= int(value_.size())) return int(value_.size());
  return SnapCursor(index + 1, true);
}

int WidgetTextInput::PreviousCluster(int index) const { return SnapCursor(PreviousCodePoint(index), false); }

// Forward: past the rest of this word and the spaces after it; backward: to
// the start of the word before the cursor.
int WidgetTextInput::WordBoundary(int index, bool forward) const {
  // In "foo bar" a forward jump from 0 lands on 4, and a backward one from 7 lands on 4 as well.
  const int size = int(value_.size());
  if (forward) {
    // A newline is a stop of its own: a jump reaches it, and the next one crosses just the
    // newline. Otherwise a jump, or a deletion with Ctrl, would run on into the neighbouring line.
    if (index < size && value_[size_t(index)] == '\n') return index + 1;
    while (index < size && IsWordCharacter(CodePointAt(value_, index))) index = NextCluster(index);
    while (index < size && !IsWordCharacter(CodePointAt(value_, index)) && value_[size_t(index)] != '\n')
      index = NextCluster(index);
    return index;
  }
  if (index > 0 && value_[size_t(index - 1)] == '\n') return index - 1;
  while (index > 0 && !IsWordCharacter(CodePointAt(value_, PreviousCodePoint(index))) &&
         value_[size_t(index - 1)] != '\n')
    index = PreviousCluster(index);
  while (index > 0 && IsWordCharacter(CodePointAt(value_, PreviousCodePoint(index)))) index = PreviousCluster(index);
  return index;
}

// The word (or the run of non-word characters) holding the cluster that
// starts at cluster_start, selected with the cursor at its end.
void WidgetTextInput::SelectWordAround(int cluster_start) {
  const int size = int(value_.size());
  // Past the end or on a newline there is nothing to take, and the selection stays as it was.
  if (cluster_start >= size || value_[size_t(cluster_start)] == '\n') return;
  const bool word = IsWordCharacter(CodePointAt(value_, cluster_start));
  auto same_kind = [&](int at) {
    return value_[size_t(at)] != '\n' && IsWordCharacter(CodePointAt(value_, at)) == word;
  };
  // Grows both ways by whole clusters while the kind stays the same and no newline is met: in
  // "foo, bar" a start at 3 selects the comma and the space, 3 to 5.
  int begin = cluster_start, end = NextCluster(cluster_start);
  while (begin > 0 && same_kind(PreviousCodePoint(begin))) begin = PreviousCluster(begin);
  while (end < size && same_kind(end)) end = NextCluster(end);
  SetSelectionRange(begin, end);
}

void WidgetTextInput::SetCursorIndex(int index, bool select) {
  // The snap goes the way the cursor travels, so an index inside a cluster takes the cursor across
  // it and not back to where it was.
  MoveCursorTo(SnapCursor(index, index >= cursor_index_), select);
}

// The common end of cursor moves. It clamps but does not snap, so callers pass a cluster boundary.
// Without select the anchor follows the cursor and the selection empties; with it the anchor
// stays: anchor 5 and cursor 2 give a selection that begins at 2 with length 3.
void WidgetTextInput::MoveCursorTo(int index, bool select) {
  // Forgets the column of earlier up and down moves; the vertical moves put it back afterwards.
  ideal_x_ = -1;
  cursor_index_ = std::clamp(index, 0, int(value_.size()));
  if (!select) anchor_index_ = cursor_index_;
  selection_begin_ = std::min(cursor_index_, anchor_index_);
  selection_length_ = std::abs(cursor_index_ - anchor_index_);
  FormatAgain();
}

void WidgetTextInput::SetSelectionRange(int begin, int end) {
  begin = SnapCursor(std::min(begin, end), false);
  end = SnapCursor(std::max(begin, end), true);
  // With the anchor at the start and the cursor at the end, a later move with Shift changes the
  // end and keeps the start.
  anchor_index_ = begin;
  MoveCursorTo(end, true);
}

String WidgetTextInput::GetSelectedText() const {
  // This is the real text even in a password field, so whoever hands it out has to check for that
  // first.
  return value_.substr(size_t(selection_begin_), size_t(selection_length_));
}

// The line holding the cursor; the end of a wrapped line is the start of the next.
int WidgetTextInput::LineOfCursor() const {
  const int shown = ToShown(cursor_index_);
  // The last line is left out of the test because a cursor at the end of the text lies before no
  // line's end; it falls through to that last line.
  for (size_t i = 0; i + 1 < lines_.size(); ++i)
    if (shown < lines_[i].value_offset + lines_[i].size) return int(i);
  return lines_.empty() ? 0 : int(lines_.size()) - 1;
}

// --- Editing ---

bool WidgetTextInput::ProcessKeyDown(Input::KeyIdentifier key, int modifiers) {
  // Returns true for a key the field takes, even if it changes nothing, and false for one it
  // leaves alone.
  const bool ctrl = modifiers & Input::KM_CTRL, shift = modifiers & Input::KM_SHIFT;
  const bool numlock = modifiers & Input::KM_NUMLOCK;
  const bool rtl = IsRightToLeftInput();
  auto horizontal = [&](bool towards_end) {
    // Works in text order, not in screen order; the arrow cases below turn left and right into
    // towards_end by the field's base direction.
    const int target = ctrl ? WordBoundary(cursor_index_, towards_end)
                            : towards_end ? NextCluster(cursor_index_) : PreviousCluster(cursor_index_);
    MoveCursorTo(SnapCursor(target, towards_end), shift);
  };
  auto vertical = [&](int lines) {
    if (!IsMultiLine() || lines_.empty()) return;
    const int from = LineOfCursor();
    const int to = std::clamp(from + lines, 0, int(lines_.size()) - 1);
    // Moves up and down keep to the x they started from.
    if (ideal_x_ < 0) ideal_x_ = caret_position_.x;
    const float x = ideal_x_;
    // When the clamp leaves the line unchanged, as with Up on the first line, the cursor goes to
    // the very start or end of the value.
    const int index = to == from ? (lines < 0 ? 0 : int(value_.size())) : CalculateCharacterIndex(to, x);
    MoveCursorTo(SnapCursor(index, lines > 0), shift);
    // MoveCursorTo has just reset ideal_x_, so it is restored here; without it each step would
    // start from the x of the previous line's nearest boundary and drift across short lines.
    ideal_x_ = x;
  };
  switch (key) {
  case Input::KI_NUMPAD4:
    // With Num Lock on, the key stands for a digit, so it is not taken as a move.
    if (numlock) return false;
    [[fallthrough]];
  // In a right-to-left field the left arrow leads towards the end of the text.
  case Input::KI_LEFT: horizontal(rtl); return true;
  case Input::KI_NUMPAD6:
    if (numlock) return false;
    [[fallthrough]];
  case Input::KI_RIGHT: horizontal(!rtl); return true;
  case Input::KI_UP: vertical(-1); return true;
  case Input::KI_DOWN: vertical(1); return true;
  // A page is the number of whole lines that fit, at least one: a box 100 high with lines of 18
  // moves by 5. The floor of 1 on the line height avoids a division by zero.
  case Input::KI_PRIOR: vertical(-std::max(1, int(content_size_.y / std::max(1.f, line_height_)))); return true;
  case Input::KI_NEXT: vertical(std::max(1, int(content_size_.y / std::max(1.f, line_height_)))); return true;
  case Input::KI_HOME:
  case Input::KI_END: {
    const bool home = key == Input::KI_HOME;
    int index = home ? 0 : int(value_.size());
    if (!ctrl && !lines_.empty()) {
      const Line& line = lines_[size_t(LineOfCursor())];
      // editable_length leaves out the newline, so End on a line that has one stops before it.
      index = ToValue(home ? line.value_offset : line.value_offset + line.editable_length);
    }
    MoveCursorTo(SnapCursor(index, !home), shift);
    return true;
  }
  case Input::KI_BACK:
    if (ReadOnly()) return true;
    // With nothing selected, the stretch to delete is selected first, so that every deletion goes
    // through DeleteSelection. At the start of the text that stretch is empty and nothing is
    // changed or announced.
    if (selection_length_ == 0) {
      if (ctrl) {
        anchor_index_ = cursor_index_;
        MoveCursorTo(WordBoundary(cursor_index_, false), true);
      } else {
        deleting_code_point = true;
        anchor_index_ = cursor_index_;
        MoveCursorTo(SnapCursor(PreviousCodePoint(cursor_index_), false), true);
        deleting_code_point = false;
      }
    }
    DeleteSelection();
    return true;
  case Input::KI_DELETE:
    if (ReadOnly()) return true;
    if (selection_length_ == 0) {
      anchor_index_ = cursor_index_;
      // Delete takes the whole cluster after the cursor, where Backspace takes one code point.
      MoveCursorTo(ctrl ? WordBoundary(cursor_index_, true) : NextCluster(cursor_index_), true);
    }
    DeleteSelection();
    return true;
  case Input::KI_RETURN:
  case Input::KI_NUMPADENTER:
    if (IsMultiLine()) {
      if (!ReadOnly()) InsertText("\n");
    } else {
      // Enter in a single-line field leaves the value alone and sends change with linebreak 1,
      // which tells it from an edit. It does so in a read-only field too.
      parent_->DispatchEvent("change", {{"value", value_}, {"linebreak", 1}});
    }
    return true;
  case Input::KI_A:
    if (!ctrl) return false;
    anchor_index_ = 0;
    MoveCursorTo(int(value_.size()), true);
    return true;
  case Input::KI_C:
  case Input::KI_X:
    if (!ctrl) return false;
    // Neither copy nor cut works on a password, and an empty selection leaves the clipboard as it
    // is. In a read-only field cut still copies but removes nothing.
    if (selection_length_ > 0 && !IsPassword()) {
      if (SystemInterface* system = GetSystemInterface()) system->SetClipboardText(GetSelectedText());
      if (key == Input::KI_X && !ReadOnly()) DeleteSelection();
    }
    return true;
  case Input::KI_V:
    if (!ctrl) return false;
    if (SystemInterface* system = GetSystemInterface(); system && !ReadOnly()) {
      String text;
      system->GetClipboardText(text);
      // Pasting goes through InsertText, so it is cleaned and cut to maxlength like typed text,
      // and it replaces the selection.
      InsertText(text);
    }
    return true;
  default: return false;
  }
}

void WidgetTextInput::InsertText(const String& text) {
  if (ReadOnly()) return;
  String clean = SanitizeUtf8(text, IsMultiLine());
  const int max_length = parent_->GetAttribute<int>("maxlength", -1);
  if (max_length >= 0) {
    const auto count = [](const String& s) {
      return int(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuationByte(c); }));
    };
    // The selected code points are about to go, so they count as free: with a limit of 5, a value
    // of 4 and 2 of them selected, there is room for 3. A value already over the limit can make
    // this negative, and then nothing is inserted.
    int room = max_length - (count(value_) - count(GetSelectedText()));
    size_t i = 0;
    for (; i < clean.size(); ++i)
      if (!IsContinuationByte(clean[i]) && room-- <= 0) break;
    clean.resize(i);
  }
  // Text that was cleaned or cut down to nothing still replaces a selection, which deletes it.
  if (clean.empty() && selection_length_ == 0) return;
  ReplaceSelection(clean);
}

void WidgetTextInput::DeleteSelection() {
  if (selection_length_ > 0) ReplaceSelection(String());
}

// Typing, pasting and deleting all end here, as the one place that edits part of the value and
// sends the change event for it.
void WidgetTextInput::ReplaceSelection(const String& text) {
  value_.replace(size_t(selection_begin_), size_t(selection_length_), text);
  // Text joined to what stood before it may tie into one cluster with it.
  cursor_index_ = anchor_index_ = SnapCursor(selection_begin_ + int(text.size()), true);
  selection_begin_ = cursor_index_;
  selection_length_ = 0;
  ValueChanged();
  // Sent last, when value, cursor and lines agree again, since a listener may read the field or
  // set its value.
  parent_->DispatchEvent("change", {{"value", value_}, {"linebreak", 0}});
}

// Expects value_ and the cursor to be set already. The shown text has to be renewed before the
// lines, which are measured from it.
void WidgetTextInput::ValueChanged() {
  parent_->SetAttribute("value", value_);
  UpdateShownText();
  // The lines stay current for the keys that follow before the next layout.
  if (!lines_.empty()) FormatContent(content_position_, content_size_);
  // The number of lines, and with it the height FormatContent returns, may have changed.
  parent_->DirtyLayout();
  parent_->DirtyGeometry();
}

void WidgetTextInput::ProcessEvent(Event& event) {
  // Events that bubble up from elements inside the field are ignored.
  if (event.GetTargetElement() != parent_) return;
  const String& type = event.GetType();
  if (type == "keydown") {
    // Keys and text still bubble: the page may watch the typing.
    ProcessKeyDown(Input::KeyIdentifier(event.GetParameter<int>("key_identifier", 0)),
                   (event.GetParameter<int>("ctrl_key", 0) ? Input::KM_CTRL : 0) |
                       (event.GetParameter<int>("shift_key", 0) ? Input::KM_SHIFT : 0) |
                       (event.GetParameter<int>("num_lock_key", 0) ? Input::KM_NUMLOCK : 0));
  } else if (type == "textinput") {
    const String text = event.GetParameter<String>("text", "");
    // Typed newlines arrive as the Enter key.
    if (!text.empty() && text != "\n" && text != "\r") InsertText(text);
  } else if (type == "mousedown") {
    if (event.GetParameter<int>("button", 0) != 0) return;
    selecting_with_mouse_ = true;
    const Vector2f point{event.GetParameter<float>("mouse_x", 0), event.GetParameter<float>("mouse_y", 0)};
    // With Shift held the anchor stays, so a click extends the selection to the point.
    MoveCursorTo(GetIndexAtPoint(point), event.GetParameter<int>("shift_key", 0) != 0);
  } else if (type == "dblclick") {
    if (event.GetParameter<int>("button", 0) != 0) return;
    // The word stays selected while the button is held.
    selecting_with_mouse_ = false;
    SelectWordAtPoint({event.GetParameter<float>("mouse_x", 0), event.GetParameter<float>("mouse_y", 0)});
  } else if (type == "mousemove") {
    if (!selecting_with_mouse_) return;
    const Vector2f point{event.GetParameter<float>("mouse_x", 0), event.GetParameter<float>("mouse_y", 0)};
    MoveCursorTo(GetIndexAtPoint(point), true);
  } else if (type == "mouseup") {
    selecting_with_mouse_ = false;
  } else if (type == "focus") {
    focused_ = true;
    // Brings up the keyboard at the caret. Before the first layout there are no lines and this
    // does nothing; the FormatContent that follows then activates it.
    FormatAgain();
  } else if (type == "blur") {
    focused_ = false;
    selecting_with_mouse_ = false;
    if (SystemInterface* system = GetSystemInterface()) system->DeactivateKeyboard();
    parent_->DirtyGeometry();
  }
}

// The line under a point of the context, and the point's x from the content box's left edge.
int WidgetTextInput::LineAtPoint(Vector2f point, float& x) {
  const Vector2f origin = parent_->GetAbsoluteOffset(BoxArea::Border) + content_position_;
  const float y = point.y - origin.y + scroll_y_;
  x = point.x - origin.x;
  return std::clamp(int(std::floor(y / std::max(1.f, line_height_))), 0, int(lines_.size()) - 1);
}

int WidgetTextInput::GetIndexAtPoint(Vector2f point) {
  if (lines_.empty() || placeholder_shown_) return 0;
  float x = 0;
  const int line = LineAtPoint(point, x);
  return CalculateCharacterIndex(line, x);
}

void WidgetTextInput::SelectWordAtPoint(Vector2f point) {
  if (lines_.empty() || placeholder_shown_) return;
  if (IsPassword()) {
    SetSelectionRange(0, int(value_.size()));  // its words are not to be shown
    return;
  }
  float x = 0;
  const int line = LineAtPoint(point, x);
  // A caret goes to the nearest boundary, but a word needs the cluster under the point: on the
  // right half of a word's last letter the nearest boundary already belongs to what follows.
  const int cluster = ClusterUnderPoint(line, x);
  if (cluster >= 0) SelectWordAround(cluster);
}

// --- Layout ---

float WidgetTextInput::Width(int shown_begin, int shown_end) {
  // Takes offsets in shown_, not in value_. An empty or out-of-range stretch measures 0.
  if (shown_end <= shown_begin || shown_end > int(shown_.size())) return 0;
  return float(Text()->GetStringWidth(StringView(shown_.data() + shown_begin, size_t(shown_end - shown_begin))));
}

// Breaks shown_ into lines for a content box and returns their total height. The lines cover
// shown_ without gaps: size includes a closing newline, editable_length does not. "ab\ncd" gives a
// line at 0 of size 3 and editable length 2, then one at 3 with 2 and 2.
float WidgetTextInput::FormatContent(const Vector2f& content_position, const Vector2f& content_size) {
  // The text element may have been made again, or the placeholder attribute may have changed,
  // since the text was last set.
  if (Text()->GetText() != (placeholder_shown_ ? parent_->GetAttribute("placeholder", "") : shown_))
    UpdateShownText();
  content_position_ = content_position;
  content_size_ = content_size;
  const LineMetrics metrics = GetLineMetrics(parent_->GetComputedValues());
  line_height_ = metrics.line_height;
  baseline_ = metrics.above_baseline;
  lines_.clear();
  boundary_cache_.clear();
  const int size = int(shown_.size());
  if (!IsMultiLine()) {
    // A single line holds the whole text however wide it is, and exists even for an empty one, so
    // the caret always has a line; UpdateCaret scrolls it.
    lines_.push_back({0, size, size, Width(0, size)});
  } else {
    const float available = std::max(0.f, content_size.x - kCaretWidth);
    String line_text;
    int begin = 0;
    while (begin < size) {
      int length = 0;
      float width = 0;
      Text()->GenerateLine(line_text, length, width, begin, available, 0, false, false, false);
      // If the generator takes nothing, one code point is forced onto the line; otherwise the loop
      // would not end.
      if (length <= 0) length = SequenceLength(static_cast<unsigned char>(shown_[size_t(begin)]));
      int end = std::min(size, begin + length);
      const bool newline = end > begin && shown_[size_t(end - 1)] == '\n';
      int editable = end - begin - (newline ? 1 : 0);
      if (!newline) {
        // The spaces after a wrapped line stay on it, and so does a newline right after them.
        const int spaces_from = end;
        while (end < size && shown_[size_t(end)] == ' ') ++end;
        if (end > spaces_from) width += Width(spaces_from, end);
        editable = end - begin;
        if (end < size && shown_[size_t(end)] == '\n') ++end;
      }
      lines_.push_back({begin, end - begin, editable, width});
      begin = end;
    }
    // An empty text, or one that ends in a newline, needs an empty line at the end for the caret
    // to stand on. lines_ is tested first because back() needs a non-empty string.
    if (lines_.empty() || shown_.back() == '\n') lines_.push_back({size, 0, 0, 0});
  }
  // One cache entry per line, all invalid, filled by the first click or vertical move on that
  // line. The entries hold neither scroll nor alignment, so FormatAgain can leave them alone.
  boundary_cache_.resize(lines_.size());
  FormatAgain();
  return line_height_ * float(lines_.size());
}

// Redraws the existing lines after the cursor, selection or focus has changed, without breaking
// them again. The order matters: UpdateCaret settles the scroll, which ShowLines draws with, and
// the caret position, which ActivateKeyboard passes on.
void WidgetTextInput::FormatAgain() {
  if (lines_.empty()) return;
  UpdateCaret();
  ShowLines();
  if (focused_) ActivateKeyboard();
  parent_->DirtyGeometry();
}

void WidgetTextInput::UpdateCaret() {
  if (placeholder_shown_) {
    const Style::TextAlign declared =
        Style::TextAlign(parent_->GetComputedValues().Get(PropertyId::TextAlign).Keyword());
    const float x = declared == Style::TextAlign::Center  ? content_size_.x / 2
                    : declared == Style::TextAlign::Right ? content_size_.x
                                                          : 0;
    scroll_x_ = scroll_y_ = 0;
    caret_position_ = {x, 0};
    return;
  }
  const int line_index = LineOfCursor();
  const Line& line = lines_[size_t(line_index)];
  const float x = GetLineCursorX(line, ToShown(cursor_index_) - line.value_offset) + GetLineAlignmentOffset(line);
  if (!IsMultiLine()) {
    // The caret stays in view: the line scrolls under the content box.
    const float visible = std::max(0.f, content_size_.x - kCaretWidth);
    if (x - scroll_x_ > visible) scroll_x_ = x - visible;
    if (x - scroll_x_ < 0) scroll_x_ = x;
    // After a deletion the scroll may be too large for the shorter line; this pulls it back so
    // that no gap opens at the right. A line that fits is not scrolled at all.
    scroll_x_ = std::max(0.f, std::min(scroll_x_, std::max(0.f, line.width + kCaretWidth - content_size_.x)));
    // Repeated because the limit above rests on line.width, while a caret x added up from
    // separately measured runs can lie beyond that.
    if (x - scroll_x_ > visible) scroll_x_ = x - visible;
  }
  float y = line_height_ * float(line_index);
  if (IsMultiLine()) {
    // The caret's line stays in view: the lines scroll under the content box.
    if (y - scroll_y_ + line_height_ > content_size_.y) scroll_y_ = y + line_height_ - content_size_.y;
    if (y - scroll_y_ < 0) scroll_y_ = y;
    scroll_y_ = std::max(0.f, std::min(scroll_y_, line_height_ * float(lines_.size()) - content_size_.y));
  }
  caret_position_ = {x - scroll_x_, y - scroll_y_};
}

void WidgetTextInput::ActivateKeyboard() {
  SystemInterface* system = GetSystemInterface();
  if (!system || !parent_->GetOwnerDocument()) return;
  const Vector2f origin = parent_->ComputeAbsoluteOffset(BoxArea::Border) + content_position_;
  system->ActivateKeyboard(origin + caret_position_, line_height_);
}

// --- Bidirectional lines ---

TextDirection WidgetTextInput::BaseDirectionOfInput() {
  const TextDirection declared = parent_->GetComputedValues().Direction();
  if (declared != TextDirection::Auto) return declared;
  // A direction set in the style wins. Otherwise the text decides, and one that does not come out
  // as right-to-left counts as left-to-right.
  return TextPipeline::BaseDirection(shown_) == TextDirection::Rtl ? TextDirection::Rtl : TextDirection::Ltr;
}

bool WidgetTextInput::IsRightToLeftInput() { return BaseDirectionOfInput() == TextDirection::Rtl; }

Style::TextAlign WidgetTextInput::GetEffectiveTextAlign() {
  const auto align = Style::TextAlign(parent_->GetComputedValues().Get(PropertyId::TextAlign).Keyword());
  // Left is read as the side where the text starts, so it turns into Right in a right-to-left
  // field. The placeholder does not go through here and uses the declared alignment.
  if (align == Style::TextAlign::Left && IsRightToLeftInput()) return Style::TextAlign::Right;
  return align;
}

float WidgetTextInput::GetLineAlignmentOffset(const Line& line) {
  const Style::TextAlign align = GetEffectiveTextAlign();
  if (align != Style::TextAlign::Center && align != Style::TextAlign::Right) return 0;
  int editable_end = line.value_offset + line.editable_length;
  // Compares addresses, so the argument has to be an element of lines_ itself; a copy of the last
  // line would not be recognised.
  const bool last = &line == &lines_.back();
  const bool wraps = !last && line.size == line.editable_length;
  // The space at which a line wraps is left out of the width, or it would push centred and
  // right-aligned text to the left.
  if (wraps && editable_end > line.value_offset && shown_[size_t(editable_end - 1)] == ' ') --editable_end;
  const float width = Width(line.value_offset, editable_end);
  const float free = content_size_.x - width;
  // In a box 200 wide, text of 150 is moved by 25 when centred and by 50 when right-aligned. Text
  // wider than the box starts at its left edge.
  return std::max(0.f, align == Style::TextAlign::Center ? free / 2 : free);
}

// Splits a line into its directional runs, with x counted from the line's left edge before
// alignment and scroll. False means plain left-to-right text, for which callers use Width; runs is
// empty then. A right-to-left base gives runs even for a purely Latin line.
bool WidgetTextInput::GetLineBidiRuns(const Line& line, Vector<LineRun>& runs) {
  runs.clear();
  if (int(shown_.size()) < line.value_offset + line.size) return false;
  const TextDirection base = BaseDirectionOfInput();
  const StringView text(shown_.data() + line.value_offset, size_t(line.editable_length));
  if (base == TextDirection::Ltr && !TextPipeline::ContainsRtl(text)) return false;
  Vector<BidiRun> bidi;
  TextPipeline::SplitBidiRuns(text, base, bidi);
  // The runs are placed side by side in the order they come, so each one's x is the sum of the
  // widths before it.
  float x = 0;
  for (const BidiRun& r : bidi) {
    LineRun run;
    run.start = line.value_offset + r.start;
    run.end = line.value_offset + r.end;
    // Odd embedding levels are right-to-left.
    run.right_to_left = r.level & 1;
    run.x = x;
    run.width = MeasureIsolatedRange(run.start, run.end, run.right_to_left);
    x += run.width;
    runs.push_back(run);
  }
  return true;
}

// Wraps a piece of a run in a directional isolate, with a mark of that direction at each end, so
// that it keeps the run's direction when shaped alone; a piece of nothing but punctuation would
// otherwise have none of its own.
String WidgetTextInput::MakeIsolatedRange(int start, int end, bool right_to_left) const {
  const char* isolate = right_to_left ? "\u2067" : "\u2066";
  const char* mark = right_to_left ? "\u200F" : "\u200E";
  String out = String(isolate) + mark;
  if (start < end && end <= int(shown_.size())) out.append(shown_, size_t(start), size_t(end - start));
  out += mark;
  out += "\u2069";
  return out;
}

float WidgetTextInput::MeasureIsolatedRange(int start, int end, bool right_to_left) {
  if (start >= end) return 0;
  // Measures the same wrapped string that ShowLines draws, so that caret and selection edges fall
  // where the text does.
  return float(Text()->GetStringWidth(MakeIsolatedRange(start, end, right_to_left)));
}

// Gives the caret's x for an offset counted in shown bytes from the line's start, before alignment
// and scroll.
float WidgetTextInput::GetLineCursorX(const Line& line, int offset) {
  Vector<LineRun> runs;
  if (!GetLineBidiRuns(line, runs)) {
    const int end = line.value_offset + offset;
    return end > int(shown_.size()) ? 0 : Width(line.value_offset, end);
  }
  const int at = line.value_offset + offset;
  const LineRun* run = nullptr;
  // Where two runs meet, the one that starts there wins; the second search is for the end of the
  // line, where no run starts.
  for (const LineRun& r : runs)
    if (r.start <= at && at < r.end) run = &r;
  if (!run)
    for (const LineRun& r : runs)
      if (r.start < at && at <= r.end) run = &r;
  if (!run) return 0;
  const float w = MeasureIsolatedRange(run->start, at, run->right_to_left);
  // In a right-to-left run the text grows leftwards from its right edge. With such a run at x 30,
  // 30 wide, over offsets 3 to 6, offset 3 is at 60 and offset 6 at 30.
  return run->right_to_left ? run->x + run->width - w : run->x + w;
}

int WidgetTextInput::CalculateCharacterIndex(int line_index, float x) {
  if (line_index < 0 || line_index >= int(lines_.size()) || placeholder_shown_) return 0;
  const Line& line = lines_[size_t(line_index)];
  // Takes x from the content box into the line's own coordinates, the ones GetLineCursorX uses.
  x -= GetLineAlignmentOffset(line) - scroll_x_;
  BoundaryCache& cache = boundary_cache_[size_t(line_index)];
  if (!cache.valid) {
    cache = {};
    cache.valid = true;
    // The cluster boundaries of the line's editable text, as value offsets.
    const int first = ToValue(line.value_offset), last = ToValue(line.value_offset + line.editable_length);
    // Taking at least i + 1 keeps the loop moving.
    for (int i = first; i < last; i = std::max(i + 1, NextCluster(i))) cache.boundaries.push_back(i);
    cache.boundaries.push_back(last);
    Vector<LineRun> runs;
    cache.bidi = GetLineBidiRuns(line, runs);
    cache.runs = runs;
    // xs stays empty just for longer lines, as there is always the line's end in boundaries; x_of
    // then measures when asked.
    if (cache.boundaries.size() <= kMaxCachedBoundaries) {
      for (int b : cache.boundaries) cache.xs.push_back(GetLineCursorX(line, ToShown(b) - line.value_offset));
    }
  }
  const Vector<int>& b = cache.boundaries;
  auto x_of = [&](size_t i) {
    return cache.xs.empty() ? GetLineCursorX(line, ToShown(b[i]) - line.value_offset) : cache.xs[i];
  };
  if (!cache.bidi) {
    // Left to right: the first boundary past x, or the one before it when x is nearer to that.
    size_t lo = 0, hi = b.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (x_of(mid) > x)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo >= b.size()) return b.back();
    // With boundaries at 0, 10 and 20, an x of 14 finds 20 first but is nearer to 10 and returns
    // that one. At 15, halfway, the later boundary wins.
    if (lo > 0 && x - x_of(lo - 1) < x_of(lo) - x) return b[lo - 1];
    return b[lo];
  }
  // With mixed directions x does not grow steadily along the line, so the nearest of all
  // boundaries is looked for, and the earlier one wins a tie.
  size_t best = 0;
  float best_distance = std::fabs(x_of(0) - x);
  if (!cache.xs.empty()) {
    for (size_t i = 1; i < b.size(); ++i) {
      const float d = std::fabs(cache.xs[i] - x);
      if (d < best_distance) best = i, best_distance = d;
    }
    return b[best];
  }
  // Long lines: x moves one way through each run, so each run is bisected.
  for (const LineRun& run : cache.runs) {
    const int first = ToValue(run.start), last = ToValue(run.end);
    size_t lo = size_t(std::lower_bound(b.begin(), b.end(), first) - b.begin());
    size_t hi = size_t(std::upper_bound(b.begin(), b.end(), last) - b.begin());
    if (lo >= hi) continue;
    size_t l = lo, h = hi - 1;
    while (l < h) {
      const size_t mid = (l + h) / 2;
      // In a right-to-left run x falls as the offset grows, so the comparison turns round.
      const bool before = run.right_to_left ? x_of(mid) > x : x_of(mid) < x;
      if (before)
        l = mid + 1;
      else
        h = mid;
    }
    // The search stops at the first boundary not before x; the nearest may be that one or its
    // predecessor. Ties go to the lower index, as in the scan of cached positions.
    for (size_t i : {l > lo ? l - 1 : l, l}) {
      const float d = std::fabs(x_of(i) - x);
      if (d < best_distance || (d == best_distance && i < best)) best = i, best_distance = d;
    }
  }
  return b[best];
}

// The value offset of the cluster drawn under x (from the content box's left
// edge): in the run under x, the cluster whose span holds it; left or right
// of every run, the cluster at that end of the line; -1 on an empty line.
int WidgetTextInput::ClusterUnderPoint(int line_index, float x) {
  const Line& line = lines_[size_t(line_index)];
  if (line.editable_length <= 0) return -1;
  const float local = x - (GetLineAlignmentOffset(line) - scroll_x_);
  Vector<LineRun> runs;
  const bool bidi = GetLineBidiRuns(line, runs);
  if (!bidi) {
    const int end = line.value_offset + line.editable_length;
    // Plain text is treated as a single left-to-right run from x 0, so the search below serves
    // both kinds of line.
    runs = {{line.value_offset, end, 0, 0, Width(line.value_offset, end)}};
  }
  const LineRun* run = local < runs.front().x ? &runs.front() : &runs.back();
  for (const LineRun& r : runs)
    if (r.start < r.end && local >= r.x && local < r.x + r.width) run = &r;
  // How far into the run x lies, in its reading direction.
  const float depth = run->right_to_left ? run->x + run->width - local : local - run->x;
  auto width_to = [&](int value_index) {
    const int shown = ToShown(value_index);
    return bidi ? MeasureIsolatedRange(run->start, shown, run->right_to_left) : Width(run->start, shown);
  };
  Vector<int> starts;  // the run's cluster starts
  const int last = ToValue(run->end);
  for (int i = ToValue(run->start); i < last; i = std::max(i + 1, NextCluster(i))) starts.push_back(i);
  if (starts.empty()) return -1;
  // The last cluster that starts at or before the depth; widths grow along the run.
  size_t lo = 0, hi = starts.size();
  // Keeps the answer between lo and hi: with clusters starting at widths 0, 10 and 20, a depth of
  // 14 ends on the one at 10. A depth before the run leaves lo at 0, and one beyond it gives the
  // last cluster.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (width_to(starts[mid]) <= depth)
      lo = mid;
    else
      hi = mid;
  }
  return starts[lo];
}

// --- Drawing ---

void WidgetTextInput::ShowLines() {
  // Cuts each line at the selection's ends: selected pieces go to the second text element and also
  // get a rectangle. Uses the scroll UpdateCaret has just set.
  Text()->ClearLines();
  SelectedText()->ClearLines();
  selection_rectangles_.clear();
  for (ElementText* e : {Text(), SelectedText()}) {
    Element::LayoutState& layout = e->GetLayoutState();
    layout.kind = Element::LayoutState::Kind::Inline;
    layout.offset_parent = parent_;
    // Both elements get the field's content corner as their origin, so the line positions added
    // below are relative to it.
    layout.offset = content_position_;
    layout.box = Box(content_size_);
    layout.dirty = false;
    e->DirtyGeometry();
  }
  if (placeholder_shown_) {
    const String placeholder = parent_->GetAttribute("placeholder", "");
    const float width = float(Text()->GetStringWidth(placeholder));
    const auto declared = Style::TextAlign(parent_->GetComputedValues().Get(PropertyId::TextAlign).Keyword());
    const float free = std::max(0.f, content_size_.x - width);
    const float x = declared == Style::TextAlign::Center ? free / 2 : declared == Style::TextAlign::Right ? free : 0;
    Text()->AddLine({placeholder, {x, 0}, width, baseline_});
    return;
  }
  const int selection_begin = ToShown(selection_begin_);
  const int selection_end = ToShown(selection_begin_ + selection_length_);
  Vector<LineRun> runs;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const float y = line_height_ * float(i) - scroll_y_;
    const float align = GetLineAlignmentOffset(line) - scroll_x_;
    const int first = line.value_offset, last = line.value_offset + line.editable_length;
    auto add = [&](String text, float left, float right, bool selected) {
      if (selected) selection_rectangles_.push_back({{left, y}, {right, y + line_height_}});
      (selected ? SelectedText() : Text())->AddLine({std::move(text), {left, y}, right - left, baseline_});
    };
    if (!GetLineBidiRuns(line, runs)) {
      // Clamping the selection to the line handles all cases: a line outside it gets a equal to b
      // at one edge and is drawn in one piece. An empty selection splits the cursor's line in two,
      // with no selected piece.
      const int a = std::clamp(selection_begin, first, last), b = std::clamp(selection_end, first, last);
      const float xa = align + Width(first, a), xb = align + Width(first, b);
      if (a > first) add(shown_.substr(size_t(first), size_t(a - first)), align, xa, false);
      if (b > a) add(shown_.substr(size_t(a), size_t(b - a)), xa, xb, true);
      if (last > b) add(shown_.substr(size_t(b), size_t(last - b)), xb, align + line.width, false);
      continue;
    }
    for (const LineRun& run : runs) {
      const int a = std::clamp(selection_begin, run.start, run.end), b = std::clamp(selection_end, run.start, run.end);
      // A run from 10 to 20 with 12 to 15 selected gives the pieces 10-12, 12-15 and 15-20; the
      // middle one is the selected one, and empty pieces are skipped.
      const int cuts[4] = {run.start, a, b, run.end};
      for (int piece = 0; piece < 3; ++piece) {
        const int p = cuts[piece], q = cuts[piece + 1];
        if (q <= p) continue;
        const float w1 = MeasureIsolatedRange(run.start, p, run.right_to_left);
        const float w2 = MeasureIsolatedRange(run.start, q, run.right_to_left);
        // Both edges are measured from the run's start, so pieces join up. In a right-to-left run
        // the end of a piece is its left edge: with the run at x 30, 30 wide, a piece from width
        // 10 to 20 spans 40 to 50.
        const float left = align + (run.right_to_left ? run.x + run.width - w2 : run.x + w1);
        const float right = align + (run.right_to_left ? run.x + run.width - w1 : run.x + w2);
        add(MakeIsolatedRange(p, q, run.right_to_left), left, right, piece == 1);
      }
    }
  }
}

// Draws the selection first and the caret over it. Both take the positions stored by the last
// FormatAgain, which already include the scroll and only need the content box's offset.
void WidgetTextInput::GenerateGeometry(Mesh& mesh, float opacity) {
  const Colourb text = parent_->GetComputedValues().Color();
  if (!selection_rectangles_.empty()) {
    // The highlight is the text colour at an alpha of 80 out of 255, so it follows the style's
    // colour and lets the background show through.
    const ColourbPremultiplied selection = ToPremultiplied({text.red, text.green, text.blue, 80}, opacity);
    for (const Rectanglef& r : selection_rectangles_)
      MeshUtilities::GenerateQuad(mesh, content_position_ + r.p0, r.p1 - r.p0, selection);
  }
  if (focused_)
    MeshUtilities::GenerateQuad(mesh, content_position_ + caret_position_, {kCaretWidth, line_height_},
                                ToPremultiplied(text, opacity));
}

}  // namespace Rml
