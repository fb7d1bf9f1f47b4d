// ElementFormControlInput: the "input" and "textarea" elements. Text-like
// inputs (type text, the default, password, search, email, number, url) and
// textareas are edited through a WidgetTextInput that lays out and draws
// their content; other types (checkbox, button, ...) are plain elements.
#pragma once

#include "rml/element.h"

namespace Rml {

class WidgetTextInput;

class ElementFormControlInput : public Element {
public:
  explicit ElementFormControlInput(const String& tag);
  ~ElementFormControlInput() override;

  // The widget of a text field, made on first use; null for other types.
  WidgetTextInput* GetWidget();
  String GetValue();
  void SetValue(const String& value);

  bool LaysOutOwnContent() override;
  float FormatOwnContent(const Box& box, float& intrinsic_width) override;
  void GenerateOwnGeometry(Mesh& mesh, float opacity) override;

private:
  UniquePtr<WidgetTextInput> widget_;
  bool widget_checked_ = false;
};

// A text field's tag and type: a textarea, or an input of a text-like type.
bool IsTextFieldElement(const Element& element);

}  // namespace Rml
