// --- Text --- contents and its RML form
// --- Font and shaping context ---
// --- Tokens and lines --- a token is the white space before a word and the word;
//     a word ends at white space or where the break hook allows
#include "rml/element_text.h"

#include "rml/core.h"
#include "rml/layout_details.h"
#include "rml/string_utilities.h"
#include "rml/text_hooks.h"

namespace Rml {

// --- Text ---

ElementText::ElementText(const String& text) : Element("#text"), text_(text) {}

// Equal text returns early and so costs no new layout or geometry. The font face is kept, as it is
// looked up from the style and not from the text.
void ElementText::SetText(const String& text) {
  if (text == text_) return;
  text_ = text;
  DirtyLayout();
  DirtyGeometry();
}

void ElementText::GetRML(String& out) const { out += EscapeRml(text_); }

// --- Font and shaping context ---

FontFaceHandle ElementText::GetFontFaceHandle() {
  if (!font_face_valid_) {
    font_face_ = FindFontFaceHandle(GetComputedValues());
    font_face_valid_ = true;
  }
  return font_face_;
}

TextShapingContext ElementText::GetShapingContext() {
  const ComputedValues& v = GetComputedValues();
  TextShapingContext context;
  // A pointer into the computed values, not a copy, so the context must not be used after those
  // values change or go away.
  context.language = &v.Language();
  context.font_kerning = v.FontKerning();
  context.letter_spacing = v.LetterSpacing();
  context.text_direction = v.Direction();
  // Auto is settled only for text that contains right-to-left characters; other text keeps Auto. A
  // base direction other than Rtl counts as Ltr.
  if (context.text_direction == TextDirection::Auto && TextPipeline::ContainsRtl(text_))
    context.text_direction =
        TextPipeline::BaseDirection(text_) == TextDirection::Rtl ? TextDirection::Rtl : TextDirection::Ltr;
  return context;
}

int ElementText::GetStringWidth(StringView text, Character prior_character) {
  FontFaceHandle face = GetFontFaceHandle();
  if (!face || text.empty()) return 0;
  return GetFontEngineInterface()->GetStringWidth(face, text, GetShapingContext(), prior_character);
}

// --- Tokens and lines ---

namespace {

struct TokenRules {
  bool collapse;  // runs of white space become one space
  bool break_at_endline;  // a newline ends the line
  Style::TextTransform transform;
  const String* language;
};

// Takes the length from the lead byte, so 0xE2 gives 3. A stray continuation byte counts as 1, and
// a sequence cut off by the end is shortened to the bytes left. With p before end the result is at
// least 1, which keeps the caller's loop moving.
size_t SequenceLength(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  while (n > 1 && p + n > end) --n;
  return n;
}

// Appends the next token at p to token (white space as shown, the word case
// mapped) and moves p past it. True when the token ends with a forced break.
bool BuildToken(String& token, const char*& p, const char* end, const char* text_begin, bool trim_prefix,
                const TokenRules& rules) {
  bool any_space = false;
  while (p < end && StringUtilities::IsWhitespace(*p)) {
    // Returns before any collapsed space is added, so spaces ahead of a newline vanish when
    // collapsing. They stay in the token when white space is kept.
    if (*p == '\n' && rules.break_at_endline) {
      ++p;
      return true;
    }
    if (rules.collapse)
      any_space = true;
    else
      token += *p == '\n' ? ' ' : *p;
    ++p;
  }
  if (any_space && !trim_prefix) token += ' ';

  const TextHooks& hooks = GetTextHooks();
  const char* word_begin = p;
  // Null means no character has been taken yet. The hook is not asked before the first one, so a
  // word always moves p forward.
  Character previous = Character::Null;
  while (p < end && !StringUtilities::IsWhitespace(*p)) {
    const size_t n = SequenceLength(p, end);
    const Character current = n == 1 ? Character(static_cast<unsigned char>(*p)) : StringUtilities::ToCharacter(p, end);
    // The hook gets the whole text and a byte offset into it, not an offset into the token or
    // line.
    if (previous != Character::Null && hooks.break_opportunity &&
        hooks.break_opportunity(StringView(text_begin, size_t(end - text_begin)), size_t(p - text_begin), previous,
                                current, false))
      break;
    // A character that decodes to Null is replaced, as it would otherwise look like the start of
    // the word and switch off the next break test.
    previous = current == Character::Null ? Character::Replacement : current;
    p += n;
  }
  // Case mapping comes after the breaks are found in the source text. The token can therefore
  // differ in length from the bytes consumed, and callers have to count with p.
  TextPipeline::AppendTransformed(token, StringView(word_begin, size_t(p - word_begin)), rules.transform,
                                  *rules.language);
  return false;
}

}  // namespace

// Adds tokens until one does not fit, a newline forces a break or the text ends, and returns true
// once the text is used up. line_length counts bytes of the source text, so the next line begins
// at line_begin + line_length.
bool ElementText::GenerateLine(String& line, int& line_length, float& line_width, int line_begin,
                               float maximum_line_width, float right_spacing_width, bool trim_whitespace_prefix,
                               bool, bool allow_empty) {
  line.clear();
  line_length = 0;
  line_width = 0;
  const ComputedValues& v = GetComputedValues();
  const auto white_space = Style::WhiteSpace(v.Get(PropertyId::WhiteSpace).Keyword());
  const bool wrap = white_space == Style::WhiteSpace::Normal || white_space == Style::WhiteSpace::PreWrap ||
                    white_space == Style::WhiteSpace::PreLine;
  const TokenRules rules{white_space == Style::WhiteSpace::Normal || white_space == Style::WhiteSpace::Nowrap ||
                             white_space == Style::WhiteSpace::PreLine,
                         white_space == Style::WhiteSpace::Pre || white_space == Style::WhiteSpace::PreWrap ||
                             white_space == Style::WhiteSpace::PreLine,
                         Style::TextTransform(v.Get(PropertyId::TextTransform).Keyword()), &v.Language()};
  // A start outside the text is moved to its end, which gives an empty line and true.
  if (line_begin < 0 || size_t(line_begin) > text_.size()) line_begin = int(text_.size());
  if (GetTextHooks().prepare_breaks) GetTextHooks().prepare_breaks(text_);

  // The shaping context is worked out once a line: its direction reads the whole text.
  FontFaceHandle face = GetFontFaceHandle();
  FontEngineInterface* engine = GetFontEngineInterface();
  const TextShapingContext shaping = GetShapingContext();
  // Tokens are measured one by one with no prior character, so the line width is a plain sum.
  // Without a face or engine each token measures 0.
  auto measure = [&](const String& token) {
    return face && engine && !token.empty() ? float(engine->GetStringWidth(face, token, shaping, Character::Null)) : 0.f;
  };
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  const char* p = begin + line_begin;
  const float available = maximum_line_width - right_spacing_width;
  bool has_word = false;
  String token;
  while (p < end) {
    const char* token_start = p;
    token.clear();
    // While collapsing, a space is dropped after a line that already ends in one; at the line's
    // start the caller decides.
    const bool trim = rules.collapse && (line.empty() ? trim_whitespace_prefix : line.back() == ' ');
    const bool forced_break = BuildToken(token, p, end, begin, trim, rules);
    const float token_width = measure(token);
    const bool word = token.find_first_not_of(' ') != String::npos;
    // With 100 available, 70 used and a token of 40, the total of 110 is too wide and the word
    // moves on. White space alone does not wrap. A first word that is too wide is still placed
    // unless allow_empty is set; then the line can come back with length 0, and the caller has to
    // allow for that.
    if (word && wrap && !FitsWidth(line_width + token_width, available) && (has_word || allow_empty)) {
      // Goes back to before the token's white space, so the next line starts with that space and
      // can trim it.
      p = token_start;
      break;
    }
    line += token;
    line_width += token_width;
    has_word = has_word || word;
    if (forced_break) {
      // The newline is already behind p and so is counted: "a\n" gives one line of length 2 and
      // returns true, with no empty line after it.
      line_length = int(p - (begin + line_begin));
      return p >= end;
    }
  }
  line_length = int(p - (begin + line_begin));
  return p >= end;
}

}  // namespace Rml
