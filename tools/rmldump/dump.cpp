#include "tools/rmldump/dump.h"

#include "rml/core.h"
#include "rml/element.h"
#include "rml/property.h"

#include <cstdio>
#include <set>

namespace rmldump {
namespace {

// Escaping line breaks keeps each element on one line of the dump, which main.cpp relies on when
// it counts elements by newlines.
Rml::String Quote(const Rml::String& text) {
  Rml::String out = "\"";
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

void DumpElement(Rml::Element& e, int depth, Rml::String& out) {
  out.append(size_t(depth) * 2, ' ');
  if (auto* text = dynamic_cast<Rml::ElementText*>(&e)) {
    out += Quote(text->GetText()) + "\n";
    return;
  }
  out += e.GetTagName();
  if (!e.GetId().empty()) out += "#" + e.GetId();
  for (const Rml::String& c : e.GetClassList()) out += "." + c;
  for (const auto& [name, value] : e.GetAttributes())
    if (name != "id" && name != "class") out += " " + name + "=" + Quote(value);
  const Rml::ComputedValues& values = e.GetComputedValues();
  Rml::String properties;
  for (size_t i = 0; i < Rml::kNumProperties; ++i) {
    const auto id = Rml::PropertyId(i);
    // Compared with the property's initial value, not with the parent's, so a value equal to the
    // parent's is still printed if it isn't the initial one.
    if (values.Get(id) == Rml::GetInitialValue(id)) continue;
    properties += Rml::String(properties.empty() ? "" : "; ") + Rml::GetPropertyName(id) + ": " +
                  values.Get(id).ToString();
  }
  if (!properties.empty()) out += " { " + properties + " }";
  out += "\n";
  for (int i = 0; i < e.GetNumChildren(); ++i) DumpElement(*e.GetChild(i), depth + 1, out);
}

// Two decimals, then trailing zeros and a bare point are dropped: 12.5 gives "12.50" and then
// "12.5", 100 gives "100.00" and then "100". The point stops the loop before it reaches the zeros
// of the whole part. -0.001 rounds to "-0.00" and would end as "-0", so it becomes "0".
Rml::String Number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", double(v));
  Rml::String text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

void DumpBox(Rml::Element& e, int depth, Rml::String& out) {
  out.append(size_t(depth) * 2, ' ');
  if (auto* text = dynamic_cast<Rml::ElementText*>(&e)) {
    out += Quote(text->GetText().substr(0, 24));
  } else {
    out += e.GetTagName();
    if (!e.GetId().empty()) out += "#" + e.GetId();
    for (const Rml::String& c : e.GetClassList()) out += "." + c;
  }
  // An element without layout ends its branch: it gets "-" and its children get no lines.
  if (e.GetLayoutState().kind == Rml::Element::LayoutState::Kind::None) {
    out += " -\n";
    return;
  }
  // Offsets are absolute, so a child's numbers aren't relative to its parent's.
  const Rml::Vector2f offset = e.GetAbsoluteOffset(Rml::BoxArea::Border);
  const Rml::Vector2f size = e.GetBox().GetSize(Rml::BoxArea::Border);
  out += " " + Number(offset.x) + " " + Number(offset.y) + " " + Number(size.x) + " " + Number(size.y) + "\n";
  for (int i = 0; i < e.GetNumChildren(); ++i) DumpBox(*e.GetChild(i), depth + 1, out);
}

// The set keeps each family once, however many elements name it.
void CollectFamilies(Rml::Element& e, std::set<Rml::String>& families) {
  for (const Rml::String& family : Rml::ParseFontFamilyList(e.GetComputedValues().FontFamily())) families.insert(family);
  for (int i = 0; i < e.GetNumChildren(); ++i) CollectFamilies(*e.GetChild(i), families);
}

}  // namespace

Rml::String DumpBoxes(Rml::Element& root) {
  Rml::String out;
  DumpBox(root, 0, out);
  return out;
}

void LoadStandInFaces(Rml::Element& root) {
  std::set<Rml::String> families;
  CollectFamilies(root, families);
  // Static, so the bytes stay valid after the call; the span only points at them.
  static const Rml::byte kStandIn[] = {0};
  for (const Rml::String& family : families)
    if (!family.empty()) Rml::LoadFontFace(Rml::Span<const Rml::byte>(kStandIn), family, Rml::Style::FontStyle::Normal);
}

Rml::String DumpTree(Rml::Element& root) {
  Rml::String out;
  DumpElement(root, 0, out);
  return out;
}

}  // namespace rmldump
