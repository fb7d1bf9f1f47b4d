#include "tools/rmldump/dump.h"

#include "rml/element.h"
#include "rml/property.h"

namespace rmldump {
namespace {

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
    if (values.Get(id) == Rml::GetInitialValue(id)) continue;
    properties += Rml::String(properties.empty() ? "" : "; ") + Rml::GetPropertyName(id) + ": " +
                  values.Get(id).ToString();
  }
  if (!properties.empty()) out += " { " + properties + " }";
  out += "\n";
  for (int i = 0; i < e.GetNumChildren(); ++i) DumpElement(*e.GetChild(i), depth + 1, out);
}

}  // namespace

Rml::String DumpTree(Rml::Element& root) {
  Rml::String out;
  DumpElement(root, 0, out);
  return out;
}

}  // namespace rmldump
