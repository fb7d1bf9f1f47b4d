// --- InlineLevelBox --- the defaults of the virtual slots
// --- InlineBoxBase, InlineBoxRoot, InlineBox --- boxes that hold boxes
// --- InlineLevelBox_Text --- lines of text
// --- InlineLevelBox_Atomic --- inline-blocks
#include "rml/inline_level_box.h"

#include "rml/element.h"
#include "rml/layout_details.h"

namespace Rml {

// --- InlineLevelBox ---

InlineLevelBox::~InlineLevelBox() = default;

TextDirection InlineLevelBox::GetFragmentDirection(FragmentHandle) const { return TextDirection::Auto; }
bool InlineLevelBox::IsFragmentNumericOnly(FragmentHandle) const { return false; }
float InlineLevelBox::GetMarginSwapOffset() const { return 0; }

String InlineLevelBox::DebugDumpTree(int depth) const { return String(size_t(depth) * 2, ' ') + DebugDumpNameValue() + "\n"; }

void InlineLevelBox::SetHeightAndVerticalAlignment(float height_above_baseline, float depth_below_baseline) {
  height_above_baseline_ = height_above_baseline;
  depth_below_baseline_ = depth_below_baseline;
}

// --- InlineBoxBase, InlineBoxRoot, InlineBox ---

InlineBoxBase::~InlineBoxBase() = default;

// The returned pointer stays valid while children_ grows, since the vector moves only the owning
// pointers. The container relies on this for its stack of open boxes.
InlineLevelBox* InlineBoxBase::AddChild(UniquePtr<InlineLevelBox> child) {
  children_.push_back(std::move(child));
  return children_.back().get();
}

String InlineBoxBase::DebugDumpTree(int depth) const {
  String out = InlineLevelBox::DebugDumpTree(depth);
  for (const auto& child : children_) out += child->DebugDumpTree(depth + 1);
  return out;
}

void InlineBoxBase::SetStrut(Element* element) {
  const LineMetrics m = GetLineMetrics(element->GetComputedValues());
  SetHeightAndVerticalAlignment(m.above_baseline, m.below_baseline);
}

InlineBoxRoot::InlineBoxRoot(Element* element) : InlineBoxBase(element) { SetStrut(element); }

InlineBox::InlineBox(Element* element, const Box& box) : InlineBoxBase(element), box_(box) {
  SetStrut(element);
  const LineMetrics m = GetLineMetrics(element->GetComputedValues());
  // Kept apart from the strut: the strut sizes the line, while ascent and descent size the painted
  // area in Submit.
  ascent_ = m.ascent;
  descent_ = m.descent;
  SetSpacing(box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Left), box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Right));
  // Drops the rectangles of an earlier layout even if this box is never submitted.
  element->GetLayoutState().fragments.clear();
}

// The width is 0 because the children bring their own fragments, and the box's spacing is kept
// separately. The handle is 1 only because 0 means none; Submit doesn't read it.
FragmentConstructor InlineBox::CreateFragment(InlineLayoutMode, float, float, bool, LayoutOverflowHandle) {
  return {FragmentType::InlineBox, 0, 1, 0};
}

// Turns one placed fragment into a border-box rectangle. With position.x 10, margins of 5, border
// plus padding of 3 on each side and layout_width 100, the rectangle runs from 15 to 10 + 8 + 100
// + 8 - 5 = 121, which is 106 wide.
void InlineBox::Submit(const PlacedFragment& placed) {
  Element::LayoutState& layout = GetElement()->GetLayoutState();
  // The fragment's border box: its content area is the font's (the line
  // height's leading lies outside it), padding and border around that.
  const float left_margin = placed.split_left ? 0 : box_.GetEdge(BoxArea::Margin, BoxEdge::Left);
  const float right_margin = placed.split_right ? 0 : box_.GetEdge(BoxArea::Margin, BoxEdge::Right);
  // A side where the element was split across lines gets no margin, border or padding; only its
  // real start and end do.
  const float left = placed.split_left ? 0 : GetSpacingLeft();
  const float right = placed.split_right ? 0 : GetSpacingRight();
  const float top_edge = box_.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top);
  const float bottom_edge = box_.GetCumulativeEdge(BoxArea::Border, BoxEdge::Bottom);
  // position.y is the top of the strut, leading included, so the baseline lies the strut's height
  // above baseline further down.
  const float baseline = placed.position.y + GetHeightAboveBaseline();
  Rectanglef rect;
  rect.p0 = {placed.position.x + left_margin, baseline - ascent_ - top_edge};
  rect.p1 = {placed.position.x + left + placed.layout_width + right - right_margin, baseline + descent_ + bottom_edge};
  // The first fragment fixes the element's offset and box. The box's content width is therefore
  // that of the first fragment alone, not of the whole element.
  if (first_submit_) {
    first_submit_ = false;
    layout.offset_parent = placed.offset_parent;
    layout.offset = rect.p0;
    Box box = box_;
    box.SetContent({placed.layout_width, ascent_ + descent_});
    layout.box = box;
    layout.fragments.clear();
  }
  // Rectangles are stored relative to the first fragment, which itself starts at 0, 0. If the
  // first lies at 200, 0 and the next at 0, 20, the second is stored at -200, 20.
  rect.p0 = rect.p0 - layout.offset;
  rect.p1 = rect.p1 - layout.offset;
  layout.fragments.push_back(rect);
}

// With a left margin of 4 and a right one of 10 the result is 6: the border box moves from 4 to
// 10, leaving the wider margin on its left.
float InlineBox::GetMarginSwapOffset() const {
  return box_.GetEdge(BoxArea::Margin, BoxEdge::Right) - box_.GetEdge(BoxArea::Margin, BoxEdge::Left);
}

String InlineBox::DebugDumpNameValue() const { return "InlineBox <" + GetElement()->GetTagName() + ">"; }

// --- InlineLevelBox_Text ---

InlineLevelBox_Text::InlineLevelBox_Text(ElementText* element) : InlineLevelBox(element), text_element_(element) {
  const LineMetrics m = GetLineMetrics(element->GetComputedValues());
  SetHeightAndVerticalAlignment(m.above_baseline, m.below_baseline);
}

// The overflow handle is the offset in the element's text where this fragment begins, so 0 serves
// both as "from the start" and as "no rest".
FragmentConstructor InlineLevelBox_Text::CreateFragment(InlineLayoutMode mode, float available_width,
                                                        float right_spacing_width, bool first_box,
                                                        LayoutOverflowHandle overflow_handle) {
  const int begin = int(overflow_handle);
  String line;
  int length = 0;
  float width = 0;
  const bool nowrap = mode == InlineLayoutMode::Nowrap;
  // Nowrap passes a width no line reaches. Leading space is trimmed at the start of a line as well
  // as after a space.
  const bool end = text_element_->GenerateLine(line, length, width, begin, nowrap ? 1e30f : available_width,
                                               right_spacing_width, first_box || trim_leading_space_, true, !first_box);
  // Reaching the end with nothing left still makes an empty fragment, so Place finishes without
  // opening another line.
  if (length == 0 && !end) return {};  // nothing fits: the next line
  fragments_.push_back({std::move(line), width});
  // Handles count from 1, as the fragment was just added: the first gets 1, and 0 stays free for
  // none.
  FragmentConstructor constructor{FragmentType::TextRun, width, FragmentHandle(fragments_.size()), 0};
  // Starting at 12 and consuming 7 gives 19. The sum can't be 0 here, because a length of 0
  // without the end has already returned.
  if (!end) constructor.overflow_handle = LayoutOverflowHandle(begin + length);
  return constructor;
}

void InlineLevelBox_Text::Submit(const PlacedFragment& placed) {
  const String* text = GetFragmentText(placed.fragment_handle);
  if (!text) return;
  Element::LayoutState& layout = text_element_->GetLayoutState();
  // No lines yet means this is the first fragment: it sets the element's origin and box, and later
  // lines are placed relative to it.
  if (text_element_->GetLines().empty()) {
    layout.offset_parent = placed.offset_parent;
    layout.offset = placed.position;
    layout.box = Box({placed.layout_width, placed.height});
  }
  ElementText::Line line;
  line.text = *text;
  line.position = placed.position - layout.offset;
  line.width = placed.layout_width;
  line.baseline = GetHeightAboveBaseline();
  text_element_->AddLine(std::move(line));
}

const String* InlineLevelBox_Text::GetFragmentText(FragmentHandle fragment) const {
  // Zero must be ruled out before the subtraction, which would wrap around on the unsigned handle.
  if (fragment == 0 || fragment > fragments_.size()) return nullptr;
  return &fragments_[fragment - 1].text;
}

// Judged from the fragment's own text, so two lines of one element can differ in direction.
TextDirection InlineLevelBox_Text::GetFragmentDirection(FragmentHandle fragment) const {
  const String* text = GetFragmentText(fragment);
  return text ? TextPipeline::BaseDirection(*text) : TextDirection::Auto;
}

bool InlineLevelBox_Text::IsFragmentNumericOnly(FragmentHandle fragment) const {
  const String* text = GetFragmentText(fragment);
  return text && TextPipeline::NumbersWithoutStrong(*text);
}

// An empty fragment gives false, which is why Place checks for zero width separately.
bool InlineLevelBox_Text::FragmentEndsInSpace(FragmentHandle fragment) const {
  const String* text = GetFragmentText(fragment);
  return text && !text->empty() && text->back() == ' ';
}

String InlineLevelBox_Text::DebugDumpNameValue() const { return "InlineLevelBox_Text \"" + text_element_->GetText() + "\""; }

// --- InlineLevelBox_Atomic ---

InlineLevelBox_Atomic::InlineLevelBox_Atomic(Element* element, const Box& box, std::optional<float> baseline)
    : InlineLevelBox(element), box_(box) {
  const float height = box.GetSize(BoxArea::Margin).y;
  // For a margin box 50 high with a top margin of 5 and a baseline of 30, 35 lies above the line's
  // baseline and 15 below. Without a baseline all 50 lie above.
  const float above = baseline ? box.GetEdge(BoxArea::Margin, BoxEdge::Top) + *baseline : height;
  SetHeightAndVerticalAlignment(above, height - above);
}

FragmentConstructor InlineLevelBox_Atomic::CreateFragment(InlineLayoutMode mode, float available_width, float,
                                                          bool first_box, LayoutOverflowHandle) {
  const float width = box_.GetSize(BoxArea::Margin).x;
  // Too wide a box is refused only when the line already holds something and may wrap; on an empty
  // line it is placed and overflows.
  if (!first_box && mode != InlineLayoutMode::Nowrap && !FitsWidth(width, available_width)) return {};
  return {FragmentType::SizedBox, width, 1, 0};
}

void InlineLevelBox_Atomic::Submit(const PlacedFragment& placed) {
  Element::LayoutState& layout = GetElement()->GetLayoutState();
  layout.offset_parent = placed.offset_parent;
  layout.margin_position = placed.position;
  // position is the margin box's corner, while offset is the border box's, hence the left and top
  // margins.
  layout.offset = placed.position + Vector2f{box_.GetEdge(BoxArea::Margin, BoxEdge::Left), box_.GetEdge(BoxArea::Margin, BoxEdge::Top)};
  // Added to offset only, so margin_position keeps the place the box takes up on the line.
  layout.offset = layout.offset + GetRelativeShift(GetElement(), layout.containing_block);
}

float InlineLevelBox_Atomic::GetMarginSwapOffset() const {
  return box_.GetEdge(BoxArea::Margin, BoxEdge::Right) - box_.GetEdge(BoxArea::Margin, BoxEdge::Left);
}

String InlineLevelBox_Atomic::DebugDumpNameValue() const {
  return "InlineLevelBox_Atomic <" + GetElement()->GetTagName() + ">";
}

}  // namespace Rml
