/*
 * Runs text-like inputs and textareas through a text widget, and leaves other inputs as plain
 * elements whose value is an attribute. The element's methods all go through GetWidget, which
 * decides on its first call whether there is a widget and builds it. That decision is not made
 * again, so the tag, type and first text content have to be in place before then. Layout and
 * drawing hand their work to the widget.
 */
#include "rml/element_form_control_input.h"

#include "rml/layout_details.h"
#include "rml/widget_text_input.h"

namespace Rml {

bool IsTextFieldElement(const Element& element) {
  if (element.GetTagName() == "textarea") return true;
  if (element.GetTagName() != "input") return false;
  const String type = element.GetAttribute("type", "text");
  for (const char* t : {"text", "password", "search", "email", "number", "url"})
    if (type == t) return true;
  return false;
}

ElementFormControlInput::ElementFormControlInput(const String& tag) : Element(tag) {}

ElementFormControlInput::~ElementFormControlInput() = default;

WidgetTextInput* ElementFormControlInput::GetWidget() {
  if (widget_checked_) return widget_.get();
  // Set before the work starts, so a call that comes back here during set-up gets the still empty
  // widget_ and does not begin a second set-up.
  widget_checked_ = true;
  if (!IsTextFieldElement(*this)) return nullptr;
  const bool textarea = GetTagName() == "textarea";
  // An existing value attribute wins over the text content, which is then dropped with the
  // children.
  if (textarea && !HasAttribute("value")) {
    // A textarea's text content is its first value.
    String text;
    for (int i = 0; i < GetNumChildren(); ++i)
      if (auto* t = dynamic_cast<ElementText*>(GetChild(i))) text += t->GetText();
    // Stored before the loop below removes the children that hold the text.
    SetAttribute("value", text);
  }
  while (GetNumChildren() > 0) RemoveChild(GetChild(0));
  SetProperty("white-space", textarea ? "pre-wrap" : "pre");
  SetProperty("overflow", "hidden");
  if (textarea)
    widget_ = std::make_unique<WidgetTextInputMultiLine>(this);
  else if (GetAttribute("type", "text") == "password")
    widget_ = std::make_unique<WidgetTextInputSingleLinePassword>(this);
  else
    widget_ = std::make_unique<WidgetTextInputSingleLine>(this);
  widget_->Initialise();
  return widget_.get();
}

String ElementFormControlInput::GetValue() {
  WidgetTextInput* widget = GetWidget();
  return widget ? widget->GetValue() : GetAttribute("value", "");
}

void ElementFormControlInput::SetValue(const String& value) {
  if (WidgetTextInput* widget = GetWidget())
    widget->SetValue(value);
  else
    SetAttribute("value", value);
}

bool ElementFormControlInput::LaysOutOwnContent() { return GetWidget() != nullptr; }

float ElementFormControlInput::FormatOwnContent(const Box& box, float& intrinsic_width) {
  WidgetTextInput* widget = GetWidget();
  if (!widget) return 0;
  // The page may have set the attribute directly.
  if (const String value = GetAttribute("value", ""); value != widget->GetValue()) widget->SetValue(value);
  const ComputedValues& v = GetComputedValues();
  const bool textarea = GetTagName() == "textarea";
  // A count of zero or less is raised to 1. With the default 20 columns and a font size of 16, the
  // intrinsic width is 20 * 16 / 2 = 160.
  const int columns = std::max(1, GetAttribute<int>(textarea ? "cols" : "size", 20));
  intrinsic_width = float(columns) * v.FontSize() / 2;
  // One line, or the rows of a textarea, unless the height is set; longer values scroll inside.
  const int rows = textarea ? std::max(1, GetAttribute<int>("rows", 2)) : 1;
  const float height = float(rows) * GetLineHeight(v);
  const Vector2f content = box.GetContentSize();
  // A content height of zero or less counts as not set, and the widget gets the height of its
  // rows. The caller gets that row height back in both cases.
  widget->FormatContent(box.GetPosition(BoxArea::Content), {content.x, content.y > 0 ? content.y : height});
  return height;
}

void ElementFormControlInput::GenerateOwnGeometry(Mesh& mesh, float opacity) {
  if (WidgetTextInput* widget = GetWidget()) widget->GenerateGeometry(mesh, opacity);
}

}  // namespace Rml
