/*
 * Feeds inline content piece by piece into one open LineBox and stacks finished lines downwards by
 * adding their heights to height_. Text and atomic boxes go through Place, which cuts them into
 * fragments and calls CloseLine when the line can't take more. CloseLine has the line position its
 * fragments, then starts a new one and reopens the inline elements that still run on. Opening and
 * closing calls must nest, and Close has to come last, or the last line is never placed.
 */
#include "rml/inline_container.h"

#include "rml/element.h"
#include "rml/layout_details.h"

namespace Rml {

InlineContainer::InlineContainer(Element* element, Vector2f content_position, float available_width)
    : element_(element),
      content_position_(content_position),
      available_width_(std::max(0.f, available_width)),
      text_align_(Style::TextAlign(element->GetComputedValues().Get(PropertyId::TextAlign).Keyword())),
      base_direction_(element->GetComputedValues().Direction()),
      root_(std::make_unique<InlineBoxRoot>(element)),
      line_(std::make_unique<LineBox>()) {
  // The root stays at the bottom of the stack, so OpenBox always has a box to return.
  open_boxes_.push_back(root_.get());
}

InlineContainer::~InlineContainer() = default;

void InlineContainer::AddText(ElementText* text) {
  // InlineLevelBox_Text::Submit takes an empty line list to mean the first fragment, so lines left
  // from an earlier layout must go first.
  text->ClearLines();
  text->GetLayoutState().kind = Element::LayoutState::Kind::Inline;
  text->GetLayoutState().box = Box();
  Place(OpenBox()->AddChild(std::make_unique<InlineLevelBox_Text>(text)), false);
}

void InlineContainer::OpenInlineElement(Element* element, const Box& box) {
  element->GetLayoutState().kind = Element::LayoutState::Kind::Inline;
  auto* inline_box = static_cast<InlineBox*>(OpenBox()->AddChild(std::make_unique<InlineBox>(element, box)));
  open_boxes_.push_back(inline_box);
  line_->OpenInlineBox(inline_box, inline_box->CreateFragment(InlineLayoutMode::WrapAny, 0, 0, false, 0), false);
}

void InlineContainer::CloseInlineElement() {
  // Only the root is left: a close without a matching open is ignored.
  if (open_boxes_.size() <= 1) return;
  open_boxes_.pop_back();
  line_->CloseInlineBox(false);
}

void InlineContainer::AddAtomic(Element* element, const Box& box, std::optional<float> baseline) {
  Place(OpenBox()->AddChild(std::make_unique<InlineLevelBox_Atomic>(element, box, baseline)), true);
}

void InlineContainer::AddBreak() {
  if (line_->IsEmpty()) {
    // An empty line still takes the strut's height.
    const LineMetrics m = GetLineMetrics(element_->GetComputedValues());
    last_baseline_ = height_ + m.above_baseline;
    height_ += m.line_height;
    line_ends_in_space_ = true;
    return;
  }
  CloseLine();
}

float InlineContainer::BeginBlock() {
  if (!line_->GetFragments().empty()) CloseLine();
  return height_;
}

void InlineContainer::EndBlock(float margin_height, std::optional<float> baseline) {
  // height_ is still the block's top here, so this must come before the addition. With height_ 40,
  // baseline 15 and margin height 30, the baseline lands at 55 and the next line starts at 70.
  if (baseline) last_baseline_ = height_ + *baseline;
  height_ += margin_height;
  line_ends_in_space_ = true;
}

void InlineContainer::Place(InlineLevelBox* box, bool atomic) {
  const InlineLayoutMode mode =
      Style::WhiteSpace(box->GetElement()->GetComputedValues().Get(PropertyId::WhiteSpace).Keyword()) ==
              Style::WhiteSpace::Nowrap
          ? InlineLayoutMode::Nowrap
          : InlineLayoutMode::WrapAny;
  auto* text = atomic ? nullptr : static_cast<InlineLevelBox_Text*>(box);
  LayoutOverflowHandle overflow = 0;
  // Every round places a fragment or closes a non-empty line, so it ends:
  // on an empty line a box always places something.
  for (;;) {
    const float available = available_width_ - line_->GetCursor();
    if (text) text->SetTrimLeadingSpace(line_ends_in_space_);
    FragmentConstructor c = box->CreateFragment(mode, available, line_->GetOpenRightSpacing(), line_->IsEmpty(), overflow);
    if (c.type == FragmentType::Invalid) {
      if (line_->IsEmpty()) return;  // nothing left to place
      CloseLine();
      continue;
    }
    line_->AddFragment(box, c);
    any_content_ = true;
    // A text fragment of no width leaves the flag as it was. After an atomic box the flag is
    // false, so a space that follows it is kept.
    line_ends_in_space_ = text ? text->FragmentEndsInSpace(c.fragment_handle) || (c.layout_width == 0 && line_ends_in_space_) : false;
    if (!c.overflow_handle) return;
    // The next round resumes the same box from this handle, on the new line.
    overflow = c.overflow_handle;
    CloseLine();
  }
}

void InlineContainer::CloseLine() {
  // Open inline boxes end on this line and continue on the next.
  Vector<InlineLevelBox*> open;
  // Collected before line_ is replaced, because the new line must reopen the same boxes in the
  // same order.
  for (int i = 0; i < line_->GetNumOpenInlineBoxes(); ++i) open.push_back(line_->GetOpenInlineBox(i));
  const LineMetrics strut = GetLineMetrics(element_->GetComputedValues());
  const float height = line_->Close(element_, {content_position_.x, content_position_.y + height_}, available_width_,
                                    text_align_, strut.above_baseline, strut.below_baseline, base_direction_);
  content_width_ = std::max(content_width_, line_->GetContentWidth());
  // Uses the line's top, so it has to run before height_ grows.
  if (line_->HasContent()) last_baseline_ = height_ + line_->GetBaseline();
  height_ += height;
  line_ = std::make_unique<LineBox>();
  line_ends_in_space_ = true;
  for (InlineLevelBox* box : open) line_->OpenInlineBox(box, box->CreateFragment(InlineLayoutMode::WrapAny, 0, 0, false, 0), true);
}

void InlineContainer::Close() {
  if (!line_->GetFragments().empty()) CloseLine();
}

}  // namespace Rml
