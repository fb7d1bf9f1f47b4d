/*
 * Logs one line for the context and one for each element with an id when OV_TEST_HOOKS is defined;
 * otherwise both entry points do nothing. TraceElements walks the tree twice: FindPasswordHolders
 * marks the ancestors of password fields, then TraceElement logs parents before children and
 * leaves the markup of marked elements empty. The marks must be complete before logging starts,
 * because a holder is logged before the walk reaches the field inside it. TraceElements does not
 * test the switch itself; ElementTraceOn answers that for the caller.
 */
#include "launcher/ui/backend/element_trace.h"

#include <cstdio>
#include <unordered_set>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/misc/time.h"
#include "rml/element.h"

namespace OV::RmlUiBackend {

#ifdef OV_TEST_HOOKS

namespace {

constexpr size_t InnerRmlLimit = 4096;

std::string Real(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", double(v));
  return text;
}

// Values and markup may hold spaces or line breaks; as hexadecimal they stay one token of a
// one-line record.
std::string Hex(const std::string& bytes) {
  const Str8 hex = EncodeUTF8(BytesToHex(bytes.data(), int(bytes.size())));
  return std::string(hex.text(), size_t(hex.length()));
}

void Log(const std::string& line) { LogLine(DecodeUTF8(line.c_str())); }

bool IsPassword(Rml::Element& e) { return e.GetTagName() == "input" && e.GetAttribute("type", "") == "password"; }

// Every element whose inner markup would show a password field's value.
void FindPasswordHolders(Rml::Element& e, std::unordered_set<const Rml::Element*>& holders) {
  // Marking starts at the parent, so the field itself is not added here; TraceElement recognises
  // it with IsPassword instead.
  if (IsPassword(e))
    for (Rml::Element* up = e.GetParentNode(); up; up = up->GetParentNode())
      if (!holders.insert(up).second) break;  // the rest of the way is marked already
  for (int i = 0; i < e.GetNumChildren(); ++i) FindPasswordHolders(*e.GetChild(i), holders);
}

void TraceElement(Rml::Element& e, const std::string& frame, const std::unordered_set<const Rml::Element*>& holders) {
  if (!e.GetId().empty()) {
    // A password is never written out: not as the field's value, nor in the
    // field's own markup (its masked text), nor in the markup of what holds it.
    const bool secret = IsPassword(e);
    const std::string value = secret ? "" : e.GetAttribute("value", "");
    std::string inner = secret || holders.count(&e) ? "" : e.GetInnerRML();
    // The limit counts bytes before the hexadecimal encoding, so the cut can fall inside a
    // multi-byte UTF-8 character.
    if (inner.size() > InnerRmlLimit) inner.resize(InnerRmlLimit);
    const Rml::Vector2f offset = e.GetAbsoluteOffset(Rml::BoxArea::Border);
    Log("RMLUI_ELEMENT frame=" + frame + " id=" + e.GetId() + " x=" + Real(offset.x) + " y=" + Real(offset.y) +
        " w=" + Real(e.GetClientWidth()) + " h=" + Real(e.GetClientHeight()) +
        " visible=" + (e.IsVisible() ? "1" : "0") + " hover=" + (e.IsPseudoClassSet("hover") ? "1" : "0") +
        " focus=" + (e.IsPseudoClassSet("focus") ? "1" : "0") +
        " active=" + (e.IsPseudoClassSet("active") ? "1" : "0") +
        " placeholder=" + (e.IsPseudoClassSet("placeholder-shown") ? "1" : "0") + " scroll=" + Real(e.GetScrollTop()) +
        " scroll_height=" + Real(e.GetScrollHeight()) + " value_hex=" + Hex(value) + " rml_hex=" + Hex(inner));
  }
  // Children are visited even when this element has no id, since one further down may have one.
  for (int i = 0; i < e.GetNumChildren(); ++i) TraceElement(*e.GetChild(i), frame, holders);
}

}  // namespace

bool ElementTraceOn() { return EnvGet("OV_RMLUI_TRACE") != nullptr; }

void TraceElements(Rml::Context& context) {
  const std::string frame = std::to_string(Time.frame);
  const Rml::Vector2i size = context.GetDimensions();
  Log("RMLUI_CONTEXT frame=" + frame + " width=" + std::to_string(size.x) + " height=" + std::to_string(size.y) +
      " dp_ratio=" + Real(context.GetDensityIndependentPixelRatio()) +
      " documents=" + std::to_string(context.GetNumDocuments()));
  Rml::Element* root = context.GetRootElement();
  if (!root) return;
  std::unordered_set<const Rml::Element*> holders;
  FindPasswordHolders(*root, holders);
  TraceElement(*root, frame, holders);
}

#else

bool ElementTraceOn() { return false; }
void TraceElements(Rml::Context&) {}

#endif

}  // namespace OV::RmlUiBackend
