// InlineContainer: the inline formatting context of a block container. Its
// inline-level content is added in document order and cut into line boxes of
// the container's width; each line is closed (reordered, aligned, submitted)
// as soon as the next one begins. It keeps the base direction of its lines.
#pragma once

#include "rml/inline_level_box.h"
#include "rml/line_box.h"

#include <optional>

namespace Rml {

class InlineContainer {
public:
  // content_position: the container's content area, from its border box.
  InlineContainer(Element* element, Vector2f content_position, float available_width);
  ~InlineContainer();
  InlineContainer(const InlineContainer&) = delete;
  InlineContainer& operator=(const InlineContainer&) = delete;

  void AddText(ElementText* text);
  // An inline element; its content follows until the matching close.
  void OpenInlineElement(Element* element, const Box& box);
  void CloseInlineElement();
  // An inline-block, already laid out to box; baseline: that of its last line
  // box from its border box's top, none to sit on its bottom margin edge.
  void AddAtomic(Element* element, const Box& box, std::optional<float> baseline);
  // A forced line break (<br>).
  void AddBreak();
  // A block-level box inside an inline element: the line ends, the inline
  // elements still open are split around the block, and the lines that follow
  // start below it. Returns the block's top, from the container's top; the
  // caller lays the block out there and hands back its margin height and its
  // last baseline (from its top margin edge), when it has one.
  float BeginBlock();
  void EndBlock(float margin_height, std::optional<float> baseline);
  // Closes the last line.
  void Close();

  // The base direction: from the element's computed direction; an automatic
  // one may be settled by the first line that holds a strong character.
  TextDirection GetBaseDirection() const { return base_direction_; }
  float GetHeight() const { return height_; }
  // The widest line's content.
  float GetContentWidth() const { return content_width_; }
  bool HasContent() const { return any_content_; }
  // The baseline of the last line with content (or of the last block's last
  // line), from the container's top; none when there is no such line.
  std::optional<float> GetLastBaseline() const { return last_baseline_; }

private:
  void Place(InlineLevelBox* box, bool atomic);
  void CloseLine();
  InlineBoxBase* OpenBox() const { return open_boxes_.back(); }

  Element* element_;
  Vector2f content_position_;
  float available_width_;
  Style::TextAlign text_align_;
  TextDirection base_direction_;
  UniquePtr<InlineBoxRoot> root_;
  Vector<InlineBoxBase*> open_boxes_;  // the root first
  UniquePtr<LineBox> line_;
  float height_ = 0;
  float content_width_ = 0;
  std::optional<float> last_baseline_;
  bool line_ends_in_space_ = true;
  bool any_content_ = false;
};

}  // namespace Rml
