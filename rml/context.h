// Context: a set of documents drawn together in one z-order, with the focus,
// the hover element, the size and the density-independent pixel ratio, and
// the entry points for keyboard and text input.
#pragma once

#include "rml/element.h"
#include "rml/input.h"
#include "rml/types.h"

namespace Rml {

class ElementDocument;
class RenderInterface;

class Context {
public:
  Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const String& GetName() const { return name_; }
  RenderInterface* GetRenderInterface() const { return render_interface_; }

  void SetDimensions(Vector2i dimensions);
  Vector2i GetDimensions() const { return dimensions_; }
  // Lengths in dp are this many pixels; every dp value is computed again when it changes.
  void SetDensityIndependentPixelRatio(float dp_ratio);
  float GetDensityIndependentPixelRatio() const { return dp_ratio_; }

  // --- Documents ---
  // Null when the file cannot be read; the context is then unchanged.
  ElementDocument* LoadDocument(const String& document_path);
  ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "[document from memory]");
  ElementDocument* CreateDocument(const String& tag = "body");
  void UnloadDocument(ElementDocument* document);
  void UnloadAllDocuments();
  int GetNumDocuments() const;
  // By z-order, 0 the back.
  ElementDocument* GetDocument(int index) const;
  ElementDocument* GetDocument(const String& id) const;
  // The parent of every document.
  Element* GetRootElement() const { return root_.get(); }

  Element* GetFocusElement() const { return focus_.get(); }
  Element* GetHoverElement() const { return hover_.get(); }
  void SetHoverElement(Element* element);

  // Brings computed styles up to date.
  bool Update();

  // --- Input --- each returns false when a listener stopped the event.
  // Keys go to the focus element and bubble; an unstopped Tab moves the focus
  // along the tab order (Shift: backwards).
  bool ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessTextInput(Character character);
  bool ProcessTextInput(const String& text);

  // --- Internal: called by elements and documents ---
  bool OnFocusChange(Element* element);
  void OnElementDetached(Element* element);
  void OnDocumentHidden(ElementDocument* document);

private:
  ElementDocument* AttachDocument(UniquePtr<ElementDocument> document);
  ElementDocument* FrontShownDocument(const ElementDocument* except = nullptr) const;
  const ElementDocument* ShownModalDocument() const;
  bool MoveFocusAlongTabOrder(bool backwards);
  Element* KeyTarget() const;

  String name_;
  Vector2i dimensions_;
  float dp_ratio_ = 1.f;
  RenderInterface* render_interface_;
  ElementPtr root_;
  ObserverPtr<Element> focus_;
  ObserverPtr<Element> hover_;
};

}  // namespace Rml
