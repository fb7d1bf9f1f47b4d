// --- Building the line --- fragments at a running cursor, inline boxes open and close
// --- Closing --- split open boxes, reorder, align, size, submit
#include "rml/line_box.h"

#include "rml/line_reordering.h"

#include <algorithm>

namespace Rml {
namespace {

// One function shared by all lines; returning a reference lets the setter below replace it.
LineReorderFunction& ReorderFunction() {
  static LineReorderFunction function = ResolveLineDirection;
  return function;
}

}  // namespace

void SetLineReorderFunction(LineReorderFunction function) {
  // An empty function restores the default instead of turning reordering off.
  ReorderFunction() = function ? std::move(function) : ResolveLineDirection;
}

// --- Building the line ---

int LineBox::AddFragment(InlineLevelBox* box, const FragmentConstructor& constructor) {
  LineFragment f;
  f.box = box;
  f.type = constructor.type;
  f.fragment_handle = constructor.fragment_handle;
  f.position_x = cursor_;
  f.layout_width = constructor.layout_width;
  // Open boxes are kept as indices, since growing fragments_ may move its elements. The innermost
  // open box is the parent, or -1 at the top level.
  f.parent_fragment = open_.empty() ? -1 : open_.back();
  f.height_above_baseline = box->GetHeightAboveBaseline();
  f.depth_below_baseline = box->GetDepthBelowBaseline();
  fragments_.push_back(f);
  cursor_ += constructor.layout_width;
  has_content_ = true;
  return int(fragments_.size() - 1);
}

int LineBox::OpenInlineBox(InlineLevelBox* box, const FragmentConstructor& constructor, bool split_left) {
  const bool had_content = has_content_;
  const int index = AddFragment(box, constructor);
  has_content_ = had_content;  // an open box is no content of its own
  LineFragment& f = fragments_.back();
  f.split_left = split_left;
  // The width is known once the box closes; until then the fragment holds its left edge.
  f.layout_width = 0;
  // A box continued from an earlier line has already had its left spacing there.
  cursor_ += split_left ? 0 : box->GetSpacingLeft();
  open_.push_back(index);
  return index;
}

void LineBox::CloseInlineBox(bool split_right) {
  if (open_.empty()) return;
  LineFragment& f = fragments_[size_t(open_.back())];
  open_.pop_back();
  // The width covers the content without the spacing, so it is measured before the right spacing
  // moves the cursor. A box at 10 with 5 of spacing on each side and 30 of text has the cursor at
  // 45, gets width 30 and leaves the cursor at 50.
  const float inner_left = f.position_x + (f.split_left ? 0 : f.box->GetSpacingLeft());
  f.layout_width = std::max(0.f, cursor_ - inner_left);
  f.split_right = split_right;
  f.children_end_index = int(fragments_.size());
  if (!split_right) cursor_ += f.box->GetSpacingRight();
}

float LineBox::GetOpenRightSpacing() const {
  // This is the width the line would still gain if all open boxes ended here.
  float spacing = 0;
  for (int index : open_) spacing += fragments_[size_t(index)].box->GetSpacingRight();
  return spacing;
}

// --- Closing ---

float LineBox::Close(Element* offset_parent, Vector2f line_position, float line_width, Style::TextAlign text_align,
                     float strut_above, float strut_below, TextDirection& base_direction) {
  while (!open_.empty()) CloseInlineBox(true);

  // Runs once the boxes are closed, so their widths and child ranges are set, and before the right
  // edge is measured from the resulting positions.
  if (ReorderFunction() && !fragments_.empty()) ReorderFunction()(fragments_, base_direction);

  // Takes the maximum over the fragments because after reordering the last one need not be the
  // rightmost. Inline boxes add back the spacing their width leaves out.
  float right_edge = 0;
  for (const LineFragment& f : fragments_) {
    const float outer = f.layout_width + (f.type == FragmentType::InlineBox
                                              ? (f.split_left ? 0 : f.box->GetSpacingLeft()) +
                                                    (f.split_right ? 0 : f.box->GetSpacingRight())
                                              : 0);
    right_edge = std::max(right_edge, f.position_x + outer);
  }
  content_width_ = right_edge;
  // With a line width of 200 and a right edge of 140, right alignment shifts by 60 and centering
  // by 30. A line that is too wide isn't shifted, so it overflows to the right.
  float shift = 0;
  if (text_align == Style::TextAlign::Right) shift = std::max(0.f, line_width - right_edge);
  if (text_align == Style::TextAlign::Center) shift = std::max(0.f, (line_width - right_edge) / 2);

  // A line of nothing but collapsed white space (or empty inline elements) takes no height.
  bool content = false;
  for (const LineFragment& f : fragments_)
    content = content || f.type == FragmentType::SizedBox || (f.type == FragmentType::TextRun && f.layout_width > 0) ||
              (f.type == FragmentType::InlineBox && f.box->GetSpacingLeft() + f.box->GetSpacingRight() > 0);
  float above = content ? strut_above : 0, below = content ? strut_below : 0;
  for (const LineFragment& f : fragments_) {
    if (!content) break;
    above = std::max(above, f.height_above_baseline);
    below = std::max(below, f.depth_below_baseline);
  }
  baseline_ = above;
  closed_with_content_ = content;
  const float baseline = line_position.y + above;
  for (const LineFragment& f : fragments_) {
    PlacedFragment placed;
    placed.offset_parent = offset_parent;
    placed.fragment_handle = f.fragment_handle;
    // Each fragment's top is set so that its own baseline meets the line's. On a line without
    // content fragments are still submitted, though the line adds no height.
    placed.position = {line_position.x + f.position_x + shift, baseline - f.height_above_baseline};
    placed.layout_width = f.layout_width;
    placed.height = f.height_above_baseline + f.depth_below_baseline;
    placed.split_left = f.split_left;
    placed.split_right = f.split_right;
    f.box->Submit(placed);
  }
  return above + below;
}

}  // namespace Rml
