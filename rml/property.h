// Style properties: the ids and definitions of the properties the library
// knows, a property value, and the parsers that read values from style text.
#pragma once

#include "rml/types.h"

#include <array>
#include <optional>
#include <variant>

namespace Rml {

enum class PropertyId : uint8_t {
  Display, Position, Top, Right, Bottom, Left, Width, Height,
  MarginTop, MarginRight, MarginBottom, MarginLeft,
  PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
  BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
  BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
  BoxSizing, LineHeight, OverflowX, OverflowY, BackgroundColor, Color, Opacity, ZIndex,
  FontFamily, FontSize, FontWeight, FontStyle, TextAlign, LetterSpacing, TextTransform, WhiteSpace,
  Direction, FontKerning, PointerEvents, TabIndex, Cursor, Decorator, FontEffect, Transition, RmluiLanguage,
  Visibility, ScrollbarWidth, Transform,
  NumProperties
};
constexpr size_t kNumProperties = size_t(PropertyId::NumProperties);

// Keyword values, numbered as the keywords are listed in the property's definition.
namespace Style {
enum class Display : uint8_t { None, Block, Inline, InlineBlock };
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, PreWrap, PreLine };
enum class PointerEvents : uint8_t { Auto, None };
enum class TabIndex : uint8_t { None, Auto };
enum class Visibility : uint8_t { Visible, Hidden };
}  // namespace Style

enum class Unit : uint8_t {
  Unknown, Keyword, Number, Px, Dp, Percent, Em, Seconds, Colour, String, Decorator, FontEffect, Transition, Inherit
};

struct DecoratorDeclaration;
struct FontEffectDeclaration;
struct TransitionDeclaration;
using DecoratorDeclarationList = Vector<DecoratorDeclaration>;
using FontEffectDeclarationList = Vector<FontEffectDeclaration>;
using TransitionList = Vector<TransitionDeclaration>;

struct Property {
  Unit unit = Unit::Unknown;
  float number = 0;  // numbers and lengths; the keyword index for keywords
  Colourb colour;
  String text;  // strings; the keyword's name for keywords
  // The declaration list of a decorator, font-effect or transition value,
  // shared between copies; none for "none".
  std::variant<std::monostate, SharedPtr<const DecoratorDeclarationList>, SharedPtr<const FontEffectDeclarationList>,
               SharedPtr<const TransitionList>>
      lists;

  static Property Number(float value, Unit unit) {
    Property p;
    p.unit = unit;
    p.number = value;
    return p;
  }
  int Keyword() const { return int(number); }
  // The lists of a decorator, font-effect or transition value; null for none.
  const DecoratorDeclarationList* Decorators() const { return List<DecoratorDeclarationList>(); }
  const FontEffectDeclarationList* FontEffects() const { return List<FontEffectDeclarationList>(); }
  const TransitionList* Transitions() const { return List<TransitionList>(); }
  bool IsLength() const { return unit == Unit::Px || unit == Unit::Dp || unit == Unit::Em || unit == Unit::Percent; }
  bool IsKeyword(StringView name) const { return unit == Unit::Keyword && text == name; }
  // The value as style text, numbers in their shortest form ("12px", "#ff0000", "auto").
  String ToString() const;
  bool operator==(const Property& other) const;

private:
  template <typename L> const L* List() const {
    auto* p = std::get_if<SharedPtr<const L>>(&lists);
    return p ? p->get() : nullptr;
  }
};

// image("path" cover): the image, and how it fits the box (empty: stretch).
struct DecoratorDeclaration {
  String type;
  String image;
  String fit;
};

// shadow(2px 2px #000), outline(1px #fff): the effect's lengths and colour.
struct FontEffectDeclaration {
  String type;
  Vector<Property> lengths;
  Colourb colour{255, 255, 255, 255};
};

// opacity 0.5s linear-in-out 0.1s; "all" transitions every property.
struct TransitionDeclaration {
  bool all = false;
  Vector<PropertyId> ids;
  float duration = 0;
  float delay = 0;
  String tween;
};

struct PropertyDefinition {
  PropertyId id;
  const char* name;
  bool inherited;
  const char* initial;  // style text of the initial value
  uint16_t parsers;  // PropertyParser bits
  const char* keywords;  // space-separated, in Style:: enum order
};

enum PropertyParser : uint16_t {
  kKeyword = 1 << 0,
  kLength = 1 << 1,  // px, dp, em, a bare 0
  kPercent = 1 << 2,
  kNumber = 1 << 3,
  kInteger = 1 << 4,
  kColour = 1 << 5,
  kString = 1 << 6,
  kDecorator = 1 << 7,
  kFontEffect = 1 << 8,
  kTransition = 1 << 9,
};

const PropertyDefinition& GetPropertyDefinition(PropertyId id);
std::optional<PropertyId> FindPropertyId(StringView name);
const char* GetPropertyName(PropertyId id);
const Property& GetInitialValue(PropertyId id);

// A colour in #rgb, #rgba, #rrggbb or #rrggbbaa form, rgb()/rgba() or a few names.
std::optional<Colourb> ParseColour(StringView text);

// A font-family value as its list of family names, in order of preference:
// split at commas outside quotes, quoted names taken as they stand, unquoted
// ones with their runs of white space made one space. Empty names are dropped.
StringList ParseFontFamilyList(StringView text);

// The value of one longhand property from style text; none when unreadable.
std::optional<Property> ParsePropertyValue(PropertyId id, StringView text);

// One declaration ("margin: 1px 2px") expanded to its longhand properties. False
// with a reason when the name is unknown or the value unreadable; nothing is
// added then.
using PropertyList = Vector<std::pair<PropertyId, Property>>;
bool ParsePropertyDeclaration(StringView name, StringView value, PropertyList& out, String* error = nullptr);
// The longhand ids a property name stands for (one for a longhand); false when unknown.
bool ExpandPropertyName(StringView name, Vector<PropertyId>& out);

}  // namespace Rml
