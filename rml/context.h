// Context: a set of documents drawn together in one z-order, with the focus,
// the hover element, the size and the density-independent pixel ratio, and
// the entry points for keyboard and text input.
#pragma once

#include "rml/element.h"
#include "rml/input.h"
#include "rml/render_manager.h"
#include "rml/types.h"

namespace Rml {

class ElementDocument;
class RenderInterface;

// The range a density-independent pixel ratio is held to.
constexpr float kMinDpRatio = 0.1f;
constexpr float kMaxDpRatio = 16.f;

class Context {
public:
  Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const String& GetName() const { return name_; }
  RenderInterface* GetRenderInterface() const { return render_interface_; }
  RenderManager& GetRenderManager() { return *render_manager_; }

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

  // Advances transitions, brings styles and layout up to date. With nothing
  // changed it does no work beyond its checks and allocates nothing.
  bool Update();
  // Draws every shown document, back to front, through the render interface.
  // Geometry is compiled only for what changed since the last frame.
  bool Render();

  // The topmost element under a point that takes pointer events, or null.
  Element* GetElementAtPoint(Vector2f point);
  Element* GetActiveElement() const { return active_.get(); }

  // --- Input --- each returns false when a listener stopped the event.
  // Keys go to the focus element and bubble; an unstopped Tab moves the focus
  // along the tab order (Shift: backwards).
  bool ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessTextInput(Character character);
  bool ProcessTextInput(const String& text);
  // The pointer: the hover and active chains, mouseover/mouseout/mousemove,
  // mousedown/mouseup/click, focus on press, dblclick after a press that makes
  // a double click (the system interface's time and distance; a third press
  // starts a new pair), the wheel scrolling. Each returns
  // true when the pointer is over no element of a document.
  bool ProcessMouseMove(int x, int y, int key_modifier_state);
  bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
  bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
  // Positive delta scrolls down. One step is kWheelStepDp density-independent pixels.
  bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
  static constexpr float kWheelStepDp = 40.f;
  Vector2i GetMousePosition() const { return mouse_position_; }

  // --- Internal: called by elements and documents ---
  bool OnFocusChange(Element* element);
  void OnElementDetached(Element* element);
  void OnDocumentHidden(ElementDocument* document);
  void OnTransitionStarted(Element* element);

private:
  ElementDocument* AttachDocument(UniquePtr<ElementDocument> document);
  ElementDocument* FrontShownDocument(const ElementDocument* except = nullptr) const;
  const ElementDocument* ShownModalDocument() const;
  bool MoveFocusAlongTabOrder(bool backwards);
  Element* KeyTarget() const;
  void UpdateHover(int key_modifier_state);
  void RenderDocument(ElementDocument& document);
  Dictionary MouseParameters(int button, int key_modifier_state) const;
  bool IsDoubleClick(Element* pressed, int button_index);

  String name_;
  Vector2i dimensions_;
  float dp_ratio_ = 1.f;
  RenderInterface* render_interface_;
  UniquePtr<RenderManager> render_manager_;  // outlives the elements, which hold its handles
  ElementPtr root_;
  ObserverPtr<Element> focus_;
  ObserverPtr<Element> hover_;
  ObserverPtr<Element> active_;  // pressed on, while button 0 is held
  Vector<ObserverPtr<Element>> hover_chain_;  // the hover element and its ancestors with :hover set
  Vector<ObserverPtr<Element>> active_chain_;
  Vector<ObserverPtr<Element>> transitioning_;
  Vector2i mouse_position_{-1000000, -1000000};
  // The press a next press may pair with into a double click.
  struct LastPress {
    ObserverPtr<Element> element;  // null: no press waits for its pair
    int button = -1;
    double time = 0;
    Vector2i position;
  };
  LastPress last_press_;
  String cursor_;
};

}  // namespace Rml
