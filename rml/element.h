// Element: a node of a document's tree with its tag, id, classes, attributes,
// pseudo-classes, inline style, computed style and event listeners.
//
// Elements own their children. An element removed or replaced while an event
// is being dispatched is kept alive until the outermost dispatch returns, so a
// listener may rebuild the tree it is running in.
#pragma once

#include "rml/box.h"
#include "rml/computed_values.h"
#include "rml/style_sheet.h"
#include "rml/observer_ptr.h"
#include "rml/transition.h"
#include "rml/types.h"
#include "rml/variant.h"

#include <map>

namespace Rml {

class Context;
class Element;
class ElementGeometry;
class ElementDocument;
class EventListener;
class StyleSheet;
struct Mesh;

struct ElementDeleter {
  void operator()(Element* element) const;
};
using ElementPtr = std::unique_ptr<Element, ElementDeleter>;
using ElementList = Vector<Element*>;
using ElementAttributes = std::map<String, String>;

class Element : public EnableObserverPtr<Element> {
public:
  explicit Element(const String& tag);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // --- Identity ---
  const String& GetTagName() const { return tag_; }
  const String& GetId() const { return id_; }
  void SetId(const String& id);

  // --- Tree ---
  Element* GetParentNode() const { return parent_; }
  int GetNumChildren() const { return int(children_.size()); }
  Element* GetChild(int index) const;
  bool HasChildNodes() const { return !children_.empty(); }
  Element* AppendChild(ElementPtr child);
  // Before adjacent, or at the end when adjacent is not a child.
  Element* InsertBefore(ElementPtr child, Element* adjacent);
  // The child, detached; null when it is not a child of this element.
  ElementPtr RemoveChild(Element* child);
  // Moves a child to another place among its siblings, staying attached.
  void MoveChild(Element* child, int new_index);
  Element* GetElementById(const String& id);
  void GetElementsByTagName(ElementList& out, const String& tag);
  void GetElementsByClassName(ElementList& out, const String& class_name);
  // Null while the element is not part of a document.
  ElementDocument* GetOwnerDocument() const { return owner_document_; }
  Context* GetContext() const;

  // --- Classes ---
  void SetClass(const String& class_name, bool activate);
  bool IsClassSet(const String& class_name) const;
  void SetClassNames(const String& class_names);
  String GetClassNames() const;  // space-separated, in the order they were set
  const StringList& GetClassList() const { return classes_; }

  // --- Pseudo-classes (hover, active, focus and any other name) ---
  void SetPseudoClass(const String& pseudo_class, bool activate);
  bool IsPseudoClassSet(const String& pseudo_class) const;
  const StringList& GetActivePseudoClasses() const { return pseudo_classes_; }

  // --- Attributes ---
  // "id", "class" and "style" also set the id, the classes and the inline style.
  void SetAttribute(const String& name, const String& value);
  void RemoveAttribute(const String& name);
  bool HasAttribute(const String& name) const { return attributes_.count(name) != 0; }
  // The attribute as T; an absent attribute, or one whose text is not wholly a
  // T (a number, for a number type), gives the default.
  template <typename T> T GetAttribute(const String& name, const T& default_value) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? default_value : Variant(it->second).Get<T>(default_value);
  }
  String GetAttribute(const String& name, const char* default_value) const {
    return GetAttribute<String>(name, String(default_value));
  }
  const ElementAttributes& GetAttributes() const { return attributes_; }

  // --- Style ---
  // Inline declarations, over every rule of the style sheets. False when the
  // name or value is not understood; nothing changes then.
  bool SetProperty(const String& name, const String& value);
  bool SetProperty(PropertyId id, const Property& value);
  void RemoveProperty(const String& name);
  void RemoveProperty(PropertyId id);
  // The inline value, or null.
  const Property* GetLocalProperty(PropertyId id) const;
  // The computed value; null for an unknown name.
  const Property* GetProperty(const String& name);
  const Property& GetProperty(PropertyId id) { return GetComputedValues().Get(id); }
  const ComputedValues& GetComputedValues();
  // Whether display is none here or on an ancestor.
  bool IsDisplayNone();

  // --- Content ---
  void GetInnerRML(String& out) const;
  String GetInnerRML() const;
  // Replaces the children by what the RML makes; the old children are gone
  // (kept only until a running dispatch returns, and their listeners never run).
  void SetInnerRML(const String& rml);
  // The element as RML, itself included.
  virtual void GetRML(String& out) const;

  // --- Events ---
  void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  // Dispatches an event with this element as target; false when a listener
  // stopped its propagation.
  bool DispatchEvent(const String& type, const Dictionary& parameters);

  // --- Focus ---
  // False when the element cannot take focus (not in a shown document of a
  // context, hidden, or behind a modal document).
  bool Focus();
  // Moves the focus from this element (or its descendants) to its document.
  void Blur();
  void Click();

  // --- Layout and geometry --- each query brings the document's layout up to date.
  const Box& GetBox();
  // The element the offsets are measured from: the block container of its
  // line or flow, or the containing block of an absolute box; null for a document.
  Element* GetOffsetParent();
  float GetOffsetLeft();
  float GetOffsetTop();
  float GetOffsetWidth();
  float GetOffsetHeight();
  // The top-left of an area of the box in the context, scrolling included.
  Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Border);
  // The same from the layout as it stands, for callers that brought it up to date.
  Vector2f ComputeAbsoluteOffset(BoxArea area = BoxArea::Border) const;
  float GetAbsoluteLeft() { return GetAbsoluteOffset().x; }
  float GetAbsoluteTop() { return GetAbsoluteOffset().y; }
  // The padding box, less a scroll bar.
  float GetClientLeft();
  float GetClientTop();
  float GetClientWidth();
  float GetClientHeight();
  float GetScrollLeft();
  float GetScrollTop();
  // Clamped to the scroll range; sends "scroll" when the offset changes.
  void SetScrollLeft(float scroll_left);
  void SetScrollTop(float scroll_top);
  // The content's extent, at least the client size.
  float GetScrollWidth();
  float GetScrollHeight();
  // Laid out and not hidden: display is not none here or above, visibility is
  // visible. Own visibility only, unless include_ancestors.
  bool IsVisible(bool include_ancestors = false);
  // Whether a point of the context lies on the element's border box (its
  // fragments, for an inline element).
  bool IsPointWithinElement(Vector2f point);
  // The transform the element is drawn with: its own and its ancestors',
  // each about the centre of its border box. False when there is none.
  bool GetEffectiveTransform(Matrix4f& out);

  // --- Internal: layout and painting ---
  struct LayoutState {
    enum class Kind : uint8_t { None, Block, InlineBlock, Inline, Absolute, Document };
    Box box;
    Vector2f offset;  // border box from the offset parent's border box
    Element* offset_parent = nullptr;
    Vector<Rectanglef> fragments;  // inline elements: outer boxes per line, from the offset
    Vector2f scroll_offset;
    Vector2f scroll_size;
    float scrollbar_width = 0;
    Kind kind = Kind::None;  // None: not laid out (display none, or never)
    bool boundary = false;  // the box's size does not depend on its content
    bool dirty = true;
    // Where the box was last placed, to lay a boundary out again in place.
    Vector2f containing_block;
    Vector2f margin_position;
    Element* static_parent = nullptr;  // absolute boxes: the flow parent
    Vector2f static_position;
    bool viewport_containing = false;  // absolute boxes: placed against the viewport
  };
  LayoutState& GetLayoutState() { return layout_; }
  // The element's content changed: its layout (or that of the smallest
  // enclosing box whose size may change) is done again at the next update.
  void DirtyLayout();
  // Elements that lay out and draw their own content (text fields): layout
  // leaves their children alone and asks for the content height instead
  // (intrinsic_width: the content width wanted when the width is automatic);
  // the mesh gets what they draw over their background.
  virtual bool LaysOutOwnContent() { return false; }
  virtual float FormatOwnContent(const Box& /*box*/, float& /*intrinsic_width*/) { return 0; }
  virtual void GenerateOwnGeometry(Mesh& /*mesh*/, float /*opacity*/) {}
  // The element's geometry is generated again before it is next drawn.
  void DirtyGeometry(bool descendants = false);
  bool IsGeometryDirty() const { return geometry_dirty_; }
  void ClearGeometryDirty() { geometry_dirty_ = false; }
  ElementGeometry& GetGeometry();
  // Releases compiled geometry and textures here and below.
  void ReleaseGeometry();
  // Transitions under way on this element's properties.
  Vector<Transition>& GetTransitions() { return transitions_; }
  // Advances transitions to time; false once none is left.
  bool UpdateTransitions(double time);

  // --- Internal: style and dispatch ---
  void DirtyStyle();
  void UpdateStyle(bool force);
  struct ListenerEntry {
    String event;
    EventListener* listener;
    ObserverPtr<EventListener> observer;
    bool capture;
    uint64_t serial;
  };
  const Vector<ListenerEntry>& GetListeners() const { return listeners_; }
  bool HasListenerSerial(uint64_t serial) const;

protected:
  void SetOwnerDocumentRecursive(ElementDocument* document);
  bool is_document_ = false;  // a document stays its own owner wherever it hangs

private:
  friend class ElementDocument;
  void SetInlineStyle(const String& style);
  void ComputeStyle();
  void InheritTextStyle();
  void CollectSpecified(std::array<const Property*, kNumProperties>& specified);
  void DirtyAncestorsChildStyle();
  void OnDetachFromDocument(ElementDocument* old_document);
  float GetDpRatio() const;
  void OnComputedValuesChanged(const ComputedValues& old_values);
  void StartTransitions(const ComputedValues& old_values);
  void EnsureLayout();

  String tag_;
  String id_;
  Element* parent_ = nullptr;
  ElementDocument* owner_document_ = nullptr;
  Vector<ElementPtr> children_;
  StringList classes_;
  StringList pseudo_classes_;
  ElementAttributes attributes_;
  PropertyList inline_properties_;  // at most one entry per id, in the order set
  ComputedValues computed_;
  AncestorFilter ancestor_filter_;  // of the ancestors, as of the last style update
  bool style_dirty_ = true;
  bool child_style_dirty_ = true;
  Vector<ListenerEntry> listeners_;
  LayoutState layout_;
  UniquePtr<ElementGeometry> geometry_;
  bool geometry_dirty_ = true;
  bool style_computed_ = false;
  uint64_t style_epoch_ = 0;
  Vector<Transition> transitions_;
};

// Text as RML: & < > " and the braces written as references.
String EscapeRml(StringView text);

}  // namespace Rml

#include "rml/element_text.h"
