// ElementDocument: the body of one loaded document, with its style sheet,
// title and source, shown or hidden in its context's z-order.
#pragma once

#include "rml/element.h"

namespace Rml {

class Context;
class StyleSheet;

enum class ModalFlag { None, Modal, Keep };
enum class FocusFlag { None, Document, Keep, Auto };
enum class ScrollFlag { None, Auto };

class ElementDocument : public Element {
public:
  ElementDocument(Context* context, const String& tag = "body");
  ~ElementDocument() override;

  Context* GetContext() const { return context_; }
  const String& GetTitle() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }
  const String& GetSourceURL() const { return source_url_; }
  void SetSourceURL(const String& url) { source_url_ = url; }

  StyleSheet* GetStyleSheet() const { return style_sheet_.get(); }
  void SetStyleSheet(SharedPtr<StyleSheet> style_sheet);

  // Shows the document at the front of its context. Auto and Keep leave a
  // focus already inside the document where it is, else focus the document;
  // Document always focuses the document.
  void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto,
            ScrollFlag scroll_flag = ScrollFlag::Auto);
  void Hide();
  // Unloads the document from its context.
  void Close();
  void PullToFront();
  void PushToBack();

  bool IsShown() const { return shown_; }
  bool IsModal() const { return modal_ && shown_; }

  // --- Layout and painting ---
  // Lays out what changed since the last layout (everything after a resize).
  void UpdateLayout();
  // Something inside needs layout.
  void SetLayoutPending() { layout_pending_ = true; }
  bool IsLayoutPending() const { return layout_pending_; }
  // The elements of the document in painting order (back to front), with the
  // clipping ancestor of each; rebuilt after layout.
  struct PaintEntry {
    Element* element;
    Element* clip;  // nearest ancestor that clips it, or null
  };
  const Vector<PaintEntry>& GetPaintOrder();
  void DirtyPaintOrder() { paint_order_dirty_ = true; }
  // Whether any element painted has a transform (as of the paint order).
  bool HasTransforms() const { return has_transforms_; }

private:
  Context* context_;
  String title_;
  String source_url_;
  SharedPtr<StyleSheet> style_sheet_;
  bool shown_ = false;
  bool modal_ = false;
  bool layout_pending_ = true;
  bool paint_order_dirty_ = true;
  bool has_transforms_ = false;
  Vector2i laid_out_viewport_{-1, -1};
  float laid_out_dp_ratio_ = 0;
  Vector<PaintEntry> paint_order_;
};

}  // namespace Rml
