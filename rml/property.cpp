// --- Definitions --- the table of known properties and their initial values
// --- Value parsers --- numbers, lengths, colours, keywords, lists
// --- Declarations --- longhands and the shorthands that expand to them
#include "rml/property.h"

#include "rml/string_utilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace Rml {

// --- Definitions ---

namespace {

// Masks of the parsers a property accepts. ParseValue tries the matching ones in its own fixed
// order, whatever the order of the flags here.
constexpr uint16_t kLen = kLength | kPercent;
constexpr uint16_t kLenAuto = kLength | kPercent | kKeyword;

// A keyword's position in its list becomes the number stored in the parsed value, so reordering a
// list changes what code reading that number sees. Each initial value must parse under its own
// row's parsers, because GetInitialValue dereferences the result unchecked.
constexpr PropertyDefinition kDefinitions[] = {
    {PropertyId::Display, "display", false, "inline", kKeyword, "none block inline inline-block"},
    {PropertyId::Position, "position", false, "static", kKeyword, "static relative absolute fixed"},
    {PropertyId::Top, "top", false, "auto", kLenAuto, "auto"},
    {PropertyId::Right, "right", false, "auto", kLenAuto, "auto"},
    {PropertyId::Bottom, "bottom", false, "auto", kLenAuto, "auto"},
    {PropertyId::Left, "left", false, "auto", kLenAuto, "auto"},
    {PropertyId::Width, "width", false, "auto", kLenAuto, "auto"},
    {PropertyId::Height, "height", false, "auto", kLenAuto, "auto"},
    {PropertyId::MarginTop, "margin-top", false, "0px", kLenAuto, "auto"},
    {PropertyId::MarginRight, "margin-right", false, "0px", kLenAuto, "auto"},
    {PropertyId::MarginBottom, "margin-bottom", false, "0px", kLenAuto, "auto"},
    {PropertyId::MarginLeft, "margin-left", false, "0px", kLenAuto, "auto"},
    {PropertyId::PaddingTop, "padding-top", false, "0px", kLen, ""},
    {PropertyId::PaddingRight, "padding-right", false, "0px", kLen, ""},
    {PropertyId::PaddingBottom, "padding-bottom", false, "0px", kLen, ""},
    {PropertyId::PaddingLeft, "padding-left", false, "0px", kLen, ""},
    {PropertyId::BorderTopWidth, "border-top-width", false, "0px", kLength, ""},
    {PropertyId::BorderRightWidth, "border-right-width", false, "0px", kLength, ""},
    {PropertyId::BorderBottomWidth, "border-bottom-width", false, "0px", kLength, ""},
    {PropertyId::BorderLeftWidth, "border-left-width", false, "0px", kLength, ""},
    {PropertyId::BorderTopColor, "border-top-color", false, "#000000", kColour, ""},
    {PropertyId::BorderRightColor, "border-right-color", false, "#000000", kColour, ""},
    {PropertyId::BorderBottomColor, "border-bottom-color", false, "#000000", kColour, ""},
    {PropertyId::BorderLeftColor, "border-left-color", false, "#000000", kColour, ""},
    {PropertyId::BoxSizing, "box-sizing", false, "content-box", kKeyword, "content-box border-box"},
    {PropertyId::LineHeight, "line-height", true, "1.2", kLength | kPercent | kNumber | kKeyword, "normal"},
    {PropertyId::OverflowX, "overflow-x", false, "visible", kKeyword, "visible hidden auto scroll"},
    {PropertyId::OverflowY, "overflow-y", false, "visible", kKeyword, "visible hidden auto scroll"},
    {PropertyId::BackgroundColor, "background-color", false, "#00000000", kColour, ""},
    {PropertyId::Color, "color", true, "#ffffff", kColour, ""},
    {PropertyId::Opacity, "opacity", false, "1", kNumber, ""},
    {PropertyId::ZIndex, "z-index", false, "auto", kInteger | kKeyword, "auto"},
    {PropertyId::FontFamily, "font-family", true, "", kString, ""},
    {PropertyId::FontSize, "font-size", true, "12px", kLength | kPercent, ""},
    {PropertyId::FontWeight, "font-weight", true, "normal", kKeyword | kInteger, "normal bold auto"},
    {PropertyId::FontStyle, "font-style", true, "normal", kKeyword, "normal italic"},
    {PropertyId::TextAlign, "text-align", true, "left", kKeyword, "left right center justify"},
    {PropertyId::LetterSpacing, "letter-spacing", true, "normal", kLength | kKeyword, "normal"},
    {PropertyId::TextTransform, "text-transform", true, "none", kKeyword, "none capitalize uppercase lowercase"},
    {PropertyId::WhiteSpace, "white-space", true, "normal", kKeyword, "normal pre nowrap pre-wrap pre-line"},
    {PropertyId::Direction, "direction", true, "auto", kKeyword, "auto ltr rtl"},
    {PropertyId::FontKerning, "font-kerning", true, "auto", kKeyword, "auto normal none"},
    {PropertyId::PointerEvents, "pointer-events", true, "auto", kKeyword, "auto none"},
    {PropertyId::TabIndex, "tab-index", false, "none", kKeyword | kInteger, "none auto"},
    {PropertyId::Cursor, "cursor", true, "", kString, ""},
    {PropertyId::Decorator, "decorator", false, "none", kDecorator, ""},
    {PropertyId::FontEffect, "font-effect", true, "none", kFontEffect, ""},
    {PropertyId::Transition, "transition", false, "none", kTransition, ""},
    {PropertyId::RmluiLanguage, "-rmlui-language", true, "", kString, ""},
    {PropertyId::Visibility, "visibility", true, "visible", kKeyword, "visible hidden"},
    // The width a vertical scroll bar takes from the content box while the content overflows.
    {PropertyId::ScrollbarWidth, "-rmlui-scrollbar-width", false, "0px", kLength, ""},
    // A list of 2D transform functions, read when the element is drawn.
    {PropertyId::Transform, "transform", false, "none", kKeyword | kString, "none"},
};
static_assert(std::size(kDefinitions) == kNumProperties, "one definition per property id");

// Evaluated at compile time. GetPropertyDefinition and GetPropertyName index the table directly by
// id, so a row out of place would silently answer for another property.
constexpr bool DefinitionsInIdOrder() {
  for (size_t i = 0; i < std::size(kDefinitions); ++i)
    if (size_t(kDefinitions[i].id) != i) return false;
  return true;
}
static_assert(DefinitionsInIdOrder(), "the table is indexed by property id");

// --- Value parsers ---

bool ParseFloat(StringView text, float& out) {
  if (text.empty()) return false;
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must use up the whole text, so "12x" fails. The finite check is needed because
  // std::from_chars also reads "inf" and "nan".
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Splits on white space outside parentheses and quotes.
StringList SplitValue(StringView text, char separator = ' ') {
  StringList out;
  String current;
  int depth = 0;
  char quote = 0;
  // Empty pieces are dropped, so repeated separators add nothing: "a,,b" split on commas gives two
  // pieces. Callers can rely on every piece having at least one character.
  auto flush = [&] {
    StringView piece = StringUtilities::StripWhitespace(current);
    if (!piece.empty()) out.emplace_back(piece);
    current.clear();
  };
  bool escaped = false;  // a backslash in quotes takes the next character as it stands
  for (char c : text) {
    if (quote) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == quote)
        quote = 0;
      // Quotes and backslashes stay in the piece, because Unquote needs them later to tell a
      // quoted string from a bare one.
      current += c;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(') ++depth;
    // An unmatched closing parenthesis must not take depth below 0, or no later separator would
    // split again.
    if (c == ')' && depth > 0) --depth;
    // The default separator stands for any white space. With a comma, image("a, b" cover),
    // image(c) gives two pieces, as the first comma lies inside parentheses and quotes.
    const bool split = depth == 0 && (separator == ' ' ? StringUtilities::IsWhitespace(c) : c == separator);
    if (split) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
  return out;
}

// A quoted string without its quotes, each backslash escape taken as the
// character after it.
String Unquote(StringView text) {
  // Text without a matching pair of quotes around it is returned unchanged, backslashes included.
  if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') || text.back() != text.front())
    return String(text);
  String out;
  StringView inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    // Skips the backslash and keeps what follows, so an escaped quote comes out as a plain quote.
    // A backslash at the very end has nothing to escape and stays.
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out += inner[i];
  }
  return out;
}

// name(args) → name and the text between the parentheses.
bool SplitFunction(StringView text, String& name, String& args) {
  const size_t open = text.find('(');
  // Finding an opening parenthesis first proves the text is not empty, which back() requires.
  if (open == StringView::npos || text.back() != ')') return false;
  name = String(StringUtilities::StripWhitespace(text.substr(0, open)));
  // For "rgb(1, 2)" open is 3 and the size 9, so the 4 characters "1, 2" are taken. Both outputs
  // may have been written even when the result is false.
  args = String(text.substr(open + 1, text.size() - open - 2));
  return !name.empty();
}

// Reads a number with one of the units the parsers mask allows. Percentages pass only with
// kPercent, so a border width in % is refused.
std::optional<Property> ParseLength(StringView text, uint16_t parsers) {
  struct UnitSuffix {
    const char* suffix;
    Unit unit;
    uint16_t parser;
  };
  static constexpr UnitSuffix kUnits[] = {
      {"px", Unit::Px, kLength}, {"dp", Unit::Dp, kLength}, {"em", Unit::Em, kLength}, {"%", Unit::Percent, kPercent}};
  for (const UnitSuffix& u : kUnits) {
    StringView suffix = u.suffix;
    if (!(parsers & u.parser) || text.size() <= suffix.size() || !text.ends_with(suffix)) continue;
    float value;
    // Once a suffix matches, the rest must be a number; no other unit is tried.
    if (!ParseFloat(text.substr(0, text.size() - suffix.size()), value)) return std::nullopt;
    return Property::Number(value, u.unit);
  }
  float value;
  // A bare number is a length only if it is zero, and becomes 0px. Since ParseValue tries lengths
  // before plain numbers, a line-height of "0" is stored as Px while "1.2" is stored as Number.
  if ((parsers & kLength) && ParseFloat(text, value) && value == 0) return Property::Number(0, Unit::Px);
  return std::nullopt;
}

// The result holds both the word, for ToString, and its place in the list: "absolute" for position
// gives number 2. Matching is exact, including case.
std::optional<Property> ParseKeyword(StringView text, const char* keywords) {
  StringList list = StringUtilities::ExpandString(keywords, ' ');
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != text) continue;
    Property p = Property::Number(float(i), Unit::Keyword);
    p.text = list[i];
    return p;
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Colourb> ParseHexColour(StringView hex) {
  const size_t n = hex.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  byte channels[4] = {0, 0, 0, 255};
  // Up to four digits means one digit per channel, with the digit doubled: "f80" gives 255, 136,
  // 0. Alpha keeps its preset 255 unless a fourth channel is given.
  const size_t per = n <= 4 ? 1 : 2;
  for (size_t i = 0; i < n / per; ++i) {
    int hi = HexDigit(hex[i * per]);
    int lo = per == 2 ? HexDigit(hex[i * per + 1]) : hi;
    // HexDigit returns -1 for anything that is not a hex digit, which rejects the whole colour.
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = byte(hi * 16 + lo);
  }
  return Colourb{channels[0], channels[1], channels[2], channels[3]};
}

std::optional<Property> ParseDecorators(StringView text) {
  // One bad item rejects the whole list, so no partly read value gets out. "none" leaves the list
  // empty, and ToString turns that back into "none".
  auto list = std::make_shared<DecoratorDeclarationList>();
  if (text != "none") {
    for (const String& item : SplitValue(text, ',')) {
      String name, args;
      if (!SplitFunction(item, name, args) || name != "image") return std::nullopt;
      StringList parts = SplitValue(args);
      if (parts.empty() || parts.size() > 2) return std::nullopt;
      DecoratorDeclaration d{name, Unquote(parts[0]), parts.size() == 2 ? parts[1] : String()};
      // The empty entry stands for a fit that was not given, so it passes the same check as the
      // named ones.
      static constexpr const char* kFits[] = {"", "fill", "contain", "cover", "scale-none", "scale-down"};
      if (std::find(std::begin(kFits), std::end(kFits), d.fit) == std::end(kFits) || d.image.empty())
        return std::nullopt;
      list->push_back(std::move(d));
    }
  }
  Property p;
  p.unit = Unit::Decorator;
  if (!list->empty()) p.lists.emplace<SharedPtr<const DecoratorDeclarationList>>(std::move(list));  // none: no list to share
  return p;
}

std::optional<Property> ParseFontEffects(StringView text) {
  auto list = std::make_shared<FontEffectDeclarationList>();
  if (text != "none") {
    // Effects are separated by white space, not commas; the spaces between an effect's arguments
    // do not split it because they are inside parentheses.
    for (const String& item : SplitValue(text)) {
      FontEffectDeclaration e;
      String args;
      if (!SplitFunction(item, e.type, args)) return std::nullopt;
      if (e.type != "shadow" && e.type != "outline" && e.type != "glow") return std::nullopt;
      for (const String& arg : SplitValue(args)) {
        // Each argument is tried as a colour, then as a length, so the colour may stand anywhere
        // among the lengths. Lengths keep their order, and a later colour replaces an earlier one.
        if (auto colour = ParseColour(arg)) {
          e.colour = *colour;
          continue;
        }
        auto length = ParseLength(arg, kLength);
        if (!length) return std::nullopt;
        e.lengths.push_back(*length);
      }
      list->push_back(std::move(e));
    }
  }
  Property p;
  p.unit = Unit::FontEffect;
  if (!list->empty()) p.lists.emplace<SharedPtr<const FontEffectDeclarationList>>(std::move(list));
  return p;
}

bool ParseSeconds(StringView text, float& out) {
  // Milliseconds must be tested first, since "200ms" also ends in "s" and would then fail on
  // "200m". Here it gives 0.2.
  if (text.ends_with("ms")) {
    if (!ParseFloat(text.substr(0, text.size() - 2), out)) return false;
    out /= 1000.f;
    return true;
  }
  return text.ends_with("s") && ParseFloat(text.substr(0, text.size() - 1), out);
}

std::optional<Property> ParseTransitions(StringView text) {
  auto list = std::make_shared<TransitionList>();
  if (text != "none") {
    for (const String& item : SplitValue(text, ',')) {
      TransitionDeclaration t;
      int times = 0;
      // Words may come in any order except the times, where the first is the duration and the
      // second the delay. In "opacity 0.3s cubic-out 1s" the duration is 0.3 and the delay 1.
      // Property names are looked up before tweens because names such as background-color contain
      // a hyphen too.
      for (const String& word : SplitValue(item)) {
        float seconds;
        if (ParseSeconds(word, seconds) && seconds >= 0) {
          (times++ == 0 ? t.duration : t.delay) = seconds;
        } else if (word == "all") {
          t.all = true;
        } else if (auto id = FindPropertyId(word)) {
          t.ids.push_back(*id);
        } else if (word.find('-') != String::npos || word == "linear") {
          t.tween = word;  // a tweening function: linear-in-out, cubic-out, ...
        } else {
          return std::nullopt;
        }
      }
      // Each transition needs a duration, at most one delay, and something to act on: "all" or at
      // least one property.
      if (times == 0 || times > 2 || (!t.all && t.ids.empty())) return std::nullopt;
      list->push_back(std::move(t));
    }
  }
  Property p;
  p.unit = Unit::Transition;
  if (!list->empty()) p.lists.emplace<SharedPtr<const TransitionList>>(std::move(list));
  return p;
}

// The list kept as its names joined by ", ". A name that would not read back
// the same (one with a comma, or with a quote among other names) is quoted.
Property ParseFontFamily(StringView text) {
  Property p;
  p.unit = Unit::String;
  const StringList names = ParseFontFamilyList(text);
  for (const String& name : names) {
    if (!p.text.empty()) p.text += ", ";
    // With a single name only a comma forces quotes. Among several, quotes and backslashes do so
    // too, because SplitValue would take a stray quote as the start of a string and swallow the
    // commas after it.
    const char* special = names.size() == 1 ? "," : ",\"'\\";
    if (name.find_first_of(special) == String::npos) {
      p.text += name;
      continue;
    }
    p.text += '"';
    for (char c : name) {
      // Escaped here so that Unquote gives back the same characters.
      if (c == '"' || c == '\\') p.text += '\\';
      p.text += c;
    }
    p.text += '"';
  }
  return p;
}

// The order of the attempts matters where a property has several parsers: the first that accepts
// the text decides the stored unit. Nothing is logged on failure; the caller gets an empty
// optional.
std::optional<Property> ParseValue(const PropertyDefinition& def, StringView text) {
  // Empty text is a value only for properties that take strings, such as cursor, whose initial
  // value is empty.
  if (text.empty() && !(def.parsers & kString)) return std::nullopt;
  // Accepted for every property, ahead of its own parsers, so a string property cannot hold the
  // bare word "inherit".
  if (text == "inherit") {
    Property p;
    p.unit = Unit::Inherit;
    return p;
  }
  // Keywords come before strings, so a transform of "none" is stored as Keyword while a list of
  // functions falls through to String.
  if (def.parsers & kKeyword)
    if (auto p = ParseKeyword(text, def.keywords)) return p;
  if (def.parsers & (kLength | kPercent))
    if (auto p = ParseLength(text, def.parsers)) return p;
  float value;
  if ((def.parsers & kNumber) && ParseFloat(text, value)) return Property::Number(value, Unit::Number);
  // Whole numbers below 1e9 in magnitude share Unit::Number with the fractional ones: "2" and
  // "2.0" pass, "1.5" does not.
  if ((def.parsers & kInteger) && ParseFloat(text, value) && value == std::floor(value) && std::fabs(value) < 1e9f)
    return Property::Number(value, Unit::Number);
  if (def.parsers & kColour) {
    if (auto c = ParseColour(text)) {
      Property p;
      p.unit = Unit::Colour;
      p.colour = *c;
      return p;
    }
  }
  // The list parsers have the last word: their failure is returned at once, with no fallback to a
  // string.
  if (def.parsers & kDecorator) return ParseDecorators(text);
  if (def.parsers & kFontEffect) return ParseFontEffects(text);
  if (def.parsers & kTransition) return ParseTransitions(text);
  // Must precede the general string case, since font-family has kString as well and would
  // otherwise be unquoted as one piece instead of name by name.
  if (def.id == PropertyId::FontFamily) return ParseFontFamily(text);
  if (def.parsers & kString) {
    Property p;
    p.unit = Unit::String;
    p.text = Unquote(text);
    return p;
  }
  return std::nullopt;
}

String FormatNumber(float value) {
  char buffer[32];
  // std::to_chars writes the shortest text that reads back as the same float and ignores the
  // locale, so the decimal separator is always a point, as ParseFloat expects.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? String(buffer, end) : String("0");
}

String FormatColour(Colourb c) {
  char buffer[16];
  // Full opacity is left out, as ParseHexColour fills in 255 itself. The longest form has 9
  // characters and fits the buffer with its terminator.
  if (c.alpha == 255)
    snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.red, c.green, c.blue);
  else
    snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
  return buffer;
}

}  // namespace

// A direct index without a range check: the id must be one of the table's.
const PropertyDefinition& GetPropertyDefinition(PropertyId id) { return kDefinitions[size_t(id)]; }

std::optional<Property> ParsePropertyValue(PropertyId id, StringView text) {
  return ParseValue(GetPropertyDefinition(id), text);
}
const char* GetPropertyName(PropertyId id) { return kDefinitions[size_t(id)].name; }

// An exact, linear search over the longhands. Shorthand names such as "margin" are not in the
// table and give an empty result.
std::optional<PropertyId> FindPropertyId(StringView name) {
  for (const PropertyDefinition& def : kDefinitions)
    if (name == def.name) return def.id;
  return std::nullopt;
}

const Property& GetInitialValue(PropertyId id) {
  // Built once, on the first call, so later calls only index the array and the returned reference
  // stays valid. The definitions are constant, so the values never need rebuilding.
  static const auto kInitial = [] {
    std::array<Property, kNumProperties> values;
    for (const PropertyDefinition& def : kDefinitions) values[size_t(def.id)] = *ParseValue(def, def.initial);
    return values;
  }();
  return kInitial[size_t(id)];
}

// Tries hex, then rgb() or rgba(), then the names. An empty result also serves callers as a test,
// as in ParseFontEffects, which then tries a length.
std::optional<Colourb> ParseColour(StringView text) {
  if (text.starts_with("#")) return ParseHexColour(text.substr(1));
  String name, args;
  if (SplitFunction(text, name, args) && (name == "rgb" || name == "rgba")) {
    StringList parts = StringUtilities::ExpandString(args, ',');
    // The count must fit the function's name: rgb with an alpha and rgba without one are both
    // refused.
    if (parts.size() != (name == "rgb" ? 3u : 4u)) return std::nullopt;
    byte channels[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < parts.size(); ++i) {
      float v;
      if (!ParseFloat(parts[i], v)) return std::nullopt;
      // An alpha of 0.5 becomes 127.5 and is rounded to 128 below. Values above 1 are taken as
      // already on the 0 to 255 scale.
      if (i == 3 && v <= 1.f) v *= 255.f;  // alpha as a fraction
      // Clamping before the cast keeps it in a byte's range: 300 becomes 255, and 255.5 is cut
      // back to 255.
      channels[i] = byte(std::clamp(v, 0.f, 255.f) + 0.5f);
    }
    return Colourb{channels[0], channels[1], channels[2], channels[3]};
  }
  static constexpr std::pair<const char*, Colourb> kNames[] = {
      {"transparent", {0, 0, 0, 0}}, {"black", {0, 0, 0, 255}},   {"white", {255, 255, 255, 255}},
      {"red", {255, 0, 0, 255}},     {"green", {0, 128, 0, 255}}, {"blue", {0, 0, 255, 255}},
      {"gray", {128, 128, 128, 255}}, {"grey", {128, 128, 128, 255}}, {"yellow", {255, 255, 0, 255}},
  };
  for (const auto& [colour_name, colour] : kNames)
    if (text == colour_name) return colour;
  return std::nullopt;
}

// Writes the value in the syntax the parsers above read. Numbers carry their unit, so a zero
// length given without one comes back as "0px".
String Property::ToString() const {
  switch (unit) {
    case Unit::Unknown: return "";
    case Unit::Inherit: return "inherit";
    case Unit::Keyword: return text;
    case Unit::Number: return FormatNumber(number);
    case Unit::Px: return FormatNumber(number) + "px";
    case Unit::Dp: return FormatNumber(number) + "dp";
    case Unit::Em: return FormatNumber(number) + "em";
    case Unit::Percent: return FormatNumber(number) + "%";
    case Unit::Seconds: return FormatNumber(number) + "s";
    case Unit::Colour: return FormatColour(colour);
    case Unit::String: return text;
    case Unit::Decorator: {
      const DecoratorDeclarationList* decorators = Decorators();
      // A missing list and an empty one both mean "none"; the parsers do not store empty lists.
      if (!decorators || decorators->empty()) return "none";
      String out;
      for (const DecoratorDeclaration& d : *decorators) {
        if (!out.empty()) out += ", ";
        out += d.type + "(\"" + d.image + "\"" + (d.fit.empty() ? "" : " " + d.fit) + ")";
      }
      return out;
    }
    case Unit::FontEffect: {
      const FontEffectDeclarationList* font_effects = FontEffects();
      if (!font_effects || font_effects->empty()) return "none";
      String out;
      for (const FontEffectDeclaration& e : *font_effects) {
        if (!out.empty()) out += " ";
        out += e.type + "(";
        // Lengths come first and the colour last, whatever order was parsed: lengths of 1px and
        // 2px with red give "shadow(1px 2px #ff0000)".
        for (const Property& length : e.lengths) out += length.ToString() + " ";
        out += FormatColour(e.colour) + ")";
      }
      return out;
    }
    case Unit::Transition: {
      const TransitionList* transitions = Transitions();
      if (!transitions || transitions->empty()) return "none";
      String out;
      for (const TransitionDeclaration& t : *transitions) {
        if (!out.empty()) out += ", ";
        if (t.all) out += "all ";
        for (PropertyId id : t.ids) out += String(GetPropertyName(id)) + " ";
        // The duration is written even when it is 0, and before the delay, because
        // ParseTransitions tells the two times apart by their order alone.
        out += FormatNumber(t.duration) + "s";
        if (!t.tween.empty()) out += " " + t.tween;
        if (t.delay > 0) out += " " + FormatNumber(t.delay) + "s";
      }
      return out;
    }
  }
  // Reached for a unit that has no case above.
  return "";
}

bool Property::operator==(const Property& other) const {
  // Comparing the list kinds here is what allows std::get below to ask for the same alternative
  // without throwing.
  if (unit != other.unit || number != other.number || !(colour == other.colour) || text != other.text ||
      lists.index() != other.lists.index())
    return false;
  // Lists shared between copies are equal; others are compared by their text.
  const bool same_list = std::visit(
      [&](const auto& mine) {
        using T = std::decay_t<decltype(mine)>;
        if constexpr (std::is_same_v<T, std::monostate>) return true;
        else return mine == std::get<T>(other.lists);
      },
      lists);
  // Lists parsed separately from the same text have different pointers, so they are compared by
  // what they write out. That slower step runs only when the pointers differ.
  return same_list || ToString() == other.ToString();
}

StringList ParseFontFamilyList(StringView text) {
  StringList names;
  for (const String& item : SplitValue(text, ',')) {
    String name;
    // front() needs no check, as SplitValue drops empty pieces.
    if (item.front() == '"' || item.front() == '\'') {
      name = Unquote(item);
    } else {
      // Joins an unquoted name's words with single spaces, so "Noto   Sans" becomes "Noto Sans".
      // Spaces inside quotes are kept as written.
      for (const String& word : SplitValue(item)) name += (name.empty() ? "" : " ") + word;
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// --- Declarations ---

namespace {

// This array and the three after it all run top, right, bottom, left. The picks in
// ParseBoxShorthand and the side index in ParsePropertyDeclaration depend on that order.
constexpr PropertyId kMargins[] = {PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom,
                                   PropertyId::MarginLeft};
constexpr PropertyId kPaddings[] = {PropertyId::PaddingTop, PropertyId::PaddingRight, PropertyId::PaddingBottom,
                                    PropertyId::PaddingLeft};
constexpr PropertyId kBorderWidths[] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                        PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth};
constexpr PropertyId kBorderColours[] = {PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                                         PropertyId::BorderBottomColor, PropertyId::BorderLeftColor};

// top right bottom left from one to four values, as in CSS box shorthands.
bool ParseBoxShorthand(const PropertyId (&ids)[4], StringView value, PropertyList& out) {
  StringList parts = SplitValue(value);
  if (parts.empty() || parts.size() > 4) return false;
  // The row is the number of values less one, the column the side. For "1px 2px 3px" row 2 picks 0
  // 1 2 1: top 1px, right 2px, bottom 3px, left 2px.
  static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  // Collected apart and appended only when all four sides have parsed, so a failure leaves out as
  // it was.
  PropertyList parsed;
  for (int side = 0; side < 4; ++side) {
    auto p = ParseValue(GetPropertyDefinition(ids[side]), parts[size_t(kPick[parts.size() - 1][side])]);
    if (!p) return false;
    parsed.emplace_back(ids[side], *p);
  }
  out.insert(out.end(), parsed.begin(), parsed.end());
  return true;
}

// border: a width and a colour in either order; a style keyword is accepted and ignored.
bool ParseBorder(const PropertyId* widths, const PropertyId* colours, size_t sides, StringView value,
                 PropertyList& out) {
  std::optional<Property> width, colour;
  for (const String& part : SplitValue(value)) {
    if (part == "solid" || part == "none") {
      // Unlike "solid", "none" sets the width to 0. The last word about the width wins, so "2px
      // none" ends at 0 and "none 2px" at 2px.
      if (part == "none") width = Property::Number(0, Unit::Px);
      continue;
    }
    // The first side's definitions serve for all sides, as the rows of the four sides accept the
    // same values.
    if (auto c = ParseValue(GetPropertyDefinition(colours[0]), part)) {
      colour = c;
      continue;
    }
    if (auto w = ParseValue(GetPropertyDefinition(widths[0]), part)) {
      width = w;
      continue;
    }
    return false;
  }
  // "solid" by itself names neither a width nor a colour and is refused.
  if (!width && !colour) return false;
  // Only what was given is written: "border: 2px" adds widths and no colours, even black ones.
  for (size_t i = 0; i < sides; ++i) {
    if (width) out.emplace_back(widths[i], *width);
    if (colour) out.emplace_back(colours[i], *colour);
  }
  return true;
}

}  // namespace

// Appends the longhands a declaration stands for to out, after those already there. On failure out
// is unchanged and the reason goes to error, which may be null.
bool ParsePropertyDeclaration(StringView name, StringView value, PropertyList& out, String* error) {
  value = StringUtilities::StripWhitespace(value);
  // Returns false so that it can follow || in the shorthand branches, which then report and fail
  // in one expression.
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (name == "margin") return ParseBoxShorthand(kMargins, value, out) || fail("invalid value");
  if (name == "padding") return ParseBoxShorthand(kPaddings, value, out) || fail("invalid value");
  if (name == "border-width") return ParseBoxShorthand(kBorderWidths, value, out) || fail("invalid value");
  if (name == "border-color") return ParseBoxShorthand(kBorderColours, value, out) || fail("invalid value");
  if (name == "border") return ParseBorder(kBorderWidths, kBorderColours, 4, value, out) || fail("invalid value");
  // Indexed like the width and colour arrays; a one-sided border passes pointers to that side's
  // entries and a count of 1.
  static constexpr const char* kSides[] = {"border-top", "border-right", "border-bottom", "border-left"};
  for (size_t side = 0; side < 4; ++side)
    if (name == kSides[side])
      return ParseBorder(&kBorderWidths[side], &kBorderColours[side], 1, value, out) || fail("invalid value");
  if (name == "overflow") {
    StringList parts = SplitValue(value);
    if (parts.empty() || parts.size() > 2) return fail("invalid value");
    auto x = ParseValue(GetPropertyDefinition(PropertyId::OverflowX), parts[0]);
    // With a single value back() is that same value, so it applies to both axes; with two, the
    // first is x and the second y.
    auto y = ParseValue(GetPropertyDefinition(PropertyId::OverflowY), parts.back());
    if (!x || !y) return fail("invalid value");
    out.emplace_back(PropertyId::OverflowX, *x);
    out.emplace_back(PropertyId::OverflowY, *y);
    return true;
  }
  // Names that match no shorthand above must be longhands.
  auto id = FindPropertyId(name);
  if (!id) return fail("unknown property");
  auto parsed = ParseValue(GetPropertyDefinition(*id), value);
  if (!parsed) return fail("invalid value");
  out.emplace_back(*id, std::move(*parsed));
  return true;
}

bool ExpandPropertyName(StringView name, Vector<PropertyId>& out) {
  struct Shorthand {
    const char* name;
    Vector<PropertyId> ids;
  };
  // Keep these names in step with the shorthands ParsePropertyDeclaration handles: one missing
  // here would be parsed in a declaration but not expanded by name.
  static const Shorthand kShorthands[] = {
      {"margin", {std::begin(kMargins), std::end(kMargins)}},
      {"padding", {std::begin(kPaddings), std::end(kPaddings)}},
      {"border-width", {std::begin(kBorderWidths), std::end(kBorderWidths)}},
      {"border-color", {std::begin(kBorderColours), std::end(kBorderColours)}},
      {"border", {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth, PropertyId::BorderBottomWidth,
                  PropertyId::BorderLeftWidth, PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                  PropertyId::BorderBottomColor, PropertyId::BorderLeftColor}},
      {"border-top", {PropertyId::BorderTopWidth, PropertyId::BorderTopColor}},
      {"border-right", {PropertyId::BorderRightWidth, PropertyId::BorderRightColor}},
      {"border-bottom", {PropertyId::BorderBottomWidth, PropertyId::BorderBottomColor}},
      {"border-left", {PropertyId::BorderLeftWidth, PropertyId::BorderLeftColor}},
      {"overflow", {PropertyId::OverflowX, PropertyId::OverflowY}},
  };
  for (const Shorthand& s : kShorthands) {
    if (name != s.name) continue;
    // Adds to out without clearing it, so several names can be gathered into one list. Duplicates
    // are not removed: "border" followed by "border-width" lists the widths twice.
    out.insert(out.end(), s.ids.begin(), s.ids.end());
    return true;
  }
  // A longhand expands to itself; an unknown name returns false and adds nothing.
  auto id = FindPropertyId(name);
  if (!id) return false;
  out.push_back(*id);
  return true;
}

}  // namespace Rml
