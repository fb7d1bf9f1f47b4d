// LineBox: one line of an inline container. Fragments are added in document
// order at a running x; when the line closes its fragments are handed to the
// line reordering hook (which may move them horizontally, for right-to-left
// text), aligned, and submitted to their boxes with their final positions.
#pragma once

#include "rml/inline_level_box.h"
#include "rml/property.h"

#include <functional>

namespace Rml {

// One fragment of a line, in document order.
struct LineFragment {
  InlineLevelBox* box = nullptr;
  FragmentType type = FragmentType::Invalid;
  FragmentHandle fragment_handle = 0;
  float position_x = 0;  // outer left edge, relative to the line
  float layout_width = 0;  // without an inline box's spacing
  int parent_fragment = -1;  // -1: the line's root
  bool split_left = false;  // an inline box continued from the previous line
  bool split_right = false;  // an inline box continued on the next line
  int children_end_index = 0;  // inline boxes: one past the last descendant fragment; 0 while open
  // Vertical metrics, for the line's height and baseline.
  float height_above_baseline = 0;
  float depth_below_baseline = 0;
};

// Reorders the fragments of a closing line into visual order by rewriting
// their position_x. base_direction is the container's; an automatic base may
// be replaced by the direction the line found, for the lines that follow.
using LineReorderFunction = std::function<void(Vector<LineFragment>& fragments, TextDirection& base_direction)>;
// The default is the bidirectional reordering (rml/line_reordering.h); an
// empty function restores it.
void SetLineReorderFunction(LineReorderFunction function);

class LineBox {
public:
  // True when nothing with content has been placed (open inline boxes do not count).
  bool IsEmpty() const { return !has_content_; }
  float GetCursor() const { return cursor_; }
  Vector<LineFragment>& GetFragments() { return fragments_; }
  const Vector<LineFragment>& GetFragments() const { return fragments_; }

  // Adds a fragment at the cursor under the innermost open inline box.
  int AddFragment(InlineLevelBox* box, const FragmentConstructor& constructor);
  // Opens an inline box's fragment; its children follow until CloseInlineBox.
  int OpenInlineBox(InlineLevelBox* box, const FragmentConstructor& constructor, bool split_left);
  void CloseInlineBox(bool split_right);
  int GetNumOpenInlineBoxes() const { return int(open_.size()); }
  InlineLevelBox* GetOpenInlineBox(int index) const { return fragments_[size_t(open_[size_t(index)])].box; }
  // The right spacing still owed by the open inline boxes.
  float GetOpenRightSpacing() const;

  // Ends the line: open inline boxes are split at its end, the fragments are
  // reordered and aligned within line_width and submitted to their boxes
  // relative to offset_parent, with the line's top-left at line_position.
  // Returns the line's height.
  float Close(Element* offset_parent, Vector2f line_position, float line_width, Style::TextAlign text_align,
              float strut_above, float strut_below, TextDirection& base_direction);
  // The width the line's content takes (its right-most fragment edge).
  float GetContentWidth() const { return content_width_; }
  // After Close: the baseline from the line's top, and whether the line holds
  // anything (a line of collapsed white space is as if it were not there).
  float GetBaseline() const { return baseline_; }
  bool HasContent() const { return closed_with_content_; }

private:
  Vector<LineFragment> fragments_;
  Vector<int> open_;
  float cursor_ = 0;
  float content_width_ = 0;
  float baseline_ = 0;
  bool has_content_ = false;
  bool closed_with_content_ = false;
};

}  // namespace Rml
