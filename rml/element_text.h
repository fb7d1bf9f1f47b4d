// ElementText: a run of text between tags. Layout cuts it into lines with a
// token builder (a word with the white space before it), measured through the
// font engine with the element's shaping context; painting draws each line.
#pragma once

#include "rml/element.h"
#include "rml/font_engine_interface.h"

namespace Rml {

class ElementText : public Element {
public:
  explicit ElementText(const String& text = String());
  const String& GetText() const { return text_; }
  void SetText(const String& text);
  void GetRML(String& out) const override;

  // --- Line generation ---
  // Takes tokens from line_begin while they fit in maximum_line_width less
  // right_spacing_width. line is the text as shown (white space collapsed,
  // case transformed), line_length the bytes of the element's text it holds.
  // A token wider than the line is taken when it would be the line's first
  // unless allow_empty is set. Returns true when the end of the text was reached.
  bool GenerateLine(String& line, int& line_length, float& line_width, int line_begin, float maximum_line_width,
                    float right_spacing_width, bool trim_whitespace_prefix, bool decode_escaped_characters,
                    bool allow_empty);
  // The face of the inherited font properties; 0 when there is none.
  FontFaceHandle GetFontFaceHandle();
  // Direction, language, kerning and letter spacing as the font engine sees them.
  TextShapingContext GetShapingContext();
  // Width of a string in this element's font and shaping context.
  int GetStringWidth(StringView text, Character prior_character = Character::Null);

  // --- Lines placed by layout ---
  struct Line {
    String text;
    Vector2f position;  // top-left of the line's fragment, from the element's offset
    float width = 0;
    float baseline = 0;  // from position down to the baseline
  };
  void ClearLines() { lines_.clear(); }
  void AddLine(Line line) { lines_.push_back(std::move(line)); }
  const Vector<Line>& GetLines() const { return lines_; }
  // The style changed: the face is looked up again.
  void OnStyleChanged() { font_face_valid_ = false; }

private:
  String text_;
  Vector<Line> lines_;
  FontFaceHandle font_face_ = 0;
  bool font_face_valid_ = false;  // cleared when the style changes
};

}  // namespace Rml
