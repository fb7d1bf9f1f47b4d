// The boxes of inline layout. Each inline-level element of a block container
// becomes one box: text (InlineLevelBox_Text), an inline element that holds
// other boxes (InlineBox) or an atomic box laid out as a block of its own
// (InlineLevelBox_Atomic, for inline-block). A box is cut into fragments, one
// per line it lands on; the line box places them and submits their positions.
//
// The virtual slots keep this order: 0, 1 destructors; 2 CreateFragment;
// 3 Submit; 4 GetFragmentDirection; 5 IsFragmentNumericOnly;
// 6 GetMarginSwapOffset; 7 DebugDumpNameValue; 8 DebugDumpTree.
#pragma once

#include "rml/box.h"
#include "rml/text_hooks.h"
#include "rml/types.h"

#include <optional>

namespace Rml {

class Element;
class ElementText;
class InlineContainer;

// What a box gives a fragment so that it can find it again; 0 is none.
using FragmentHandle = uintptr_t;
// Where a box goes on after a fragment that did not hold all of it; 0 is none.
using LayoutOverflowHandle = uintptr_t;

enum class FragmentType : uint8_t { Invalid, InlineBox, SizedBox, TextRun };
enum class InlineLayoutMode : uint8_t { WrapAny, WrapAfterContent, Nowrap };

struct FragmentConstructor {
  FragmentType type = FragmentType::Invalid;  // Invalid: nothing fits on this line
  float layout_width = 0;
  FragmentHandle fragment_handle = 0;
  LayoutOverflowHandle overflow_handle = 0;  // set: the rest goes on the next line
};

// A fragment's final place, relative to the border box of its offset parent
// (the block container of the line). position is the top-left of the
// fragment's outer box; for an inline box its spacing is included.
struct PlacedFragment {
  Element* offset_parent = nullptr;
  FragmentHandle fragment_handle = 0;
  Vector2f position;
  float layout_width = 0;
  float height = 0;
  bool split_left = false;
  bool split_right = false;
};

class InlineLevelBox {
public:
  explicit InlineLevelBox(Element* element) : element_(element) {}
  virtual ~InlineLevelBox();  // slots 0, 1
  InlineLevelBox(const InlineLevelBox&) = delete;
  InlineLevelBox& operator=(const InlineLevelBox&) = delete;

  // A fragment of at most available_width (right_spacing_width is what the
  // boxes still open on the line need after it). first_box: nothing is on the
  // line yet, so something must be placed even if it does not fit.
  virtual FragmentConstructor CreateFragment(InlineLayoutMode mode, float available_width, float right_spacing_width,
                                             bool first_box, LayoutOverflowHandle overflow_handle) = 0;  // 2
  virtual void Submit(const PlacedFragment& placed_fragment) = 0;  // 3
  // The direction of a fragment's content; 0 when it has none or the handle is not one of this box's.
  virtual TextDirection GetFragmentDirection(FragmentHandle fragment) const;  // 4
  virtual bool IsFragmentNumericOnly(FragmentHandle fragment) const;  // 5
  // What an inline box shown right-to-left moves by so that its margins swap sides.
  virtual float GetMarginSwapOffset() const;  // 6
  virtual String DebugDumpNameValue() const = 0;  // 7
  virtual String DebugDumpTree(int depth) const;  // 8

  Element* GetElement() const { return element_; }
  // Vertical extent of the box's fragments around the baseline.
  float GetHeightAboveBaseline() const { return height_above_baseline_; }
  float GetDepthBelowBaseline() const { return depth_below_baseline_; }
  // Margin, border and padding on the left and right side.
  float GetSpacingLeft() const { return spacing_left_; }
  float GetSpacingRight() const { return spacing_right_; }

protected:
  void SetHeightAndVerticalAlignment(float height_above_baseline, float depth_below_baseline);
  void SetSpacing(float left, float right) {
    spacing_left_ = left;
    spacing_right_ = right;
  }

private:
  Element* element_;
  float height_above_baseline_ = 0;
  float depth_below_baseline_ = 0;
  float spacing_left_ = 0;
  float spacing_right_ = 0;
};

// A box that holds other boxes: the container's root and inline elements.
class InlineBoxBase : public InlineLevelBox {
public:
  using InlineLevelBox::InlineLevelBox;
  ~InlineBoxBase() override;
  InlineLevelBox* AddChild(UniquePtr<InlineLevelBox> child);
  const Vector<UniquePtr<InlineLevelBox>>& GetChildren() const { return children_; }
  String DebugDumpTree(int depth) const override;

protected:
  // The strut: the vertical metrics of the element's font and line height.
  void SetStrut(Element* element);

private:
  Vector<UniquePtr<InlineLevelBox>> children_;
};

// The root of an inline container: the line's strut, never a fragment itself.
class InlineBoxRoot final : public InlineBoxBase {
public:
  explicit InlineBoxRoot(Element* element);
  FragmentConstructor CreateFragment(InlineLayoutMode, float, float, bool, LayoutOverflowHandle) override { return {}; }
  void Submit(const PlacedFragment&) override {}
  String DebugDumpNameValue() const override { return "InlineBoxRoot"; }
};

// An inline element (display: inline) with its border, padding and margins.
class InlineBox final : public InlineBoxBase {
public:
  InlineBox(Element* element, const Box& box);
  FragmentConstructor CreateFragment(InlineLayoutMode mode, float available_width, float right_spacing_width,
                                     bool first_box, LayoutOverflowHandle overflow_handle) override;
  void Submit(const PlacedFragment& placed_fragment) override;
  float GetMarginSwapOffset() const override;
  String DebugDumpNameValue() const override;

private:
  Box box_;
  // The font's content area around the baseline: what the background and
  // border enclose, whatever the line height.
  float ascent_ = 0;
  float descent_ = 0;
  bool first_submit_ = true;
};

// A run of text. Its fragments are the pieces of text that each line holds.
class InlineLevelBox_Text final : public InlineLevelBox {
public:
  explicit InlineLevelBox_Text(ElementText* element);
  FragmentConstructor CreateFragment(InlineLayoutMode mode, float available_width, float right_spacing_width,
                                     bool first_box, LayoutOverflowHandle overflow_handle) override;
  void Submit(const PlacedFragment& placed_fragment) override;
  TextDirection GetFragmentDirection(FragmentHandle fragment) const override;
  bool IsFragmentNumericOnly(FragmentHandle fragment) const override;
  String DebugDumpNameValue() const override;

  // Set by the container before each fragment: the line so far ends in white
  // space, so this box's leading white space collapses into it.
  void SetTrimLeadingSpace(bool trim) { trim_leading_space_ = trim; }
  bool FragmentEndsInSpace(FragmentHandle fragment) const;
  const String* GetFragmentText(FragmentHandle fragment) const;

private:
  struct Fragment {
    String text;
    float width;
  };
  ElementText* text_element_;
  Vector<Fragment> fragments_;
  bool trim_leading_space_ = true;
};

// A box laid out on its own (inline-block), placed on the line as one piece.
class InlineLevelBox_Atomic final : public InlineLevelBox {
public:
  // baseline: of the box's last line, from its border box's top; none puts
  // the bottom margin edge on the line's baseline.
  InlineLevelBox_Atomic(Element* element, const Box& box, std::optional<float> baseline);
  FragmentConstructor CreateFragment(InlineLayoutMode mode, float available_width, float right_spacing_width,
                                     bool first_box, LayoutOverflowHandle overflow_handle) override;
  void Submit(const PlacedFragment& placed_fragment) override;
  float GetMarginSwapOffset() const override;
  String DebugDumpNameValue() const override;

private:
  Box box_;
};

}  // namespace Rml
