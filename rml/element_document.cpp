#include "rml/element_document.h"

#include "rml/context.h"
#include "rml/style_sheet.h"

namespace Rml {

ElementDocument::ElementDocument(Context* context, const String& tag)
    : Element(tag), context_(context), style_sheet_(std::make_shared<StyleSheet>()) {
  SetOwnerDocumentRecursive(this);
  is_document_ = true;
}

ElementDocument::~ElementDocument() = default;

void ElementDocument::SetStyleSheet(SharedPtr<StyleSheet> style_sheet) {
  style_sheet_ = style_sheet ? std::move(style_sheet) : std::make_shared<StyleSheet>();
  DirtyStyle();
}

void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag, ScrollFlag) {
  if (modal_flag != ModalFlag::Keep) modal_ = modal_flag == ModalFlag::Modal;
  const bool was_shown = shown_;
  shown_ = true;
  PullToFront();
  if (!was_shown) DispatchEvent("show", {});
  if (!context_ || focus_flag == FocusFlag::None) return;
  Element* focus = context_->GetFocusElement();
  const bool focus_inside = focus && focus->GetOwnerDocument() == this;
  if (focus_flag == FocusFlag::Document || !focus_inside) Focus();
}

void ElementDocument::Hide() {
  if (!shown_) return;
  shown_ = false;
  DispatchEvent("hide", {});
  if (context_) context_->OnDocumentHidden(this);
}

void ElementDocument::Close() {
  if (context_) context_->UnloadDocument(this);
}

void ElementDocument::PullToFront() {
  if (Element* root = GetParentNode()) root->MoveChild(this, root->GetNumChildren() - 1);
}

void ElementDocument::PushToBack() {
  if (Element* root = GetParentNode()) root->MoveChild(this, 0);
}

}  // namespace Rml
