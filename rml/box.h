// Box: the CSS box of a laid-out element. The content area is surrounded by
// padding, border and margin edges; positions are measured from the top-left
// corner of the border area.
#pragma once

#include "rml/types.h"

namespace Rml {

enum class BoxArea : uint8_t { Margin, Border, Padding, Content };
enum class BoxEdge : uint8_t { Top, Right, Bottom, Left };

class Box {
public:
  Box() = default;
  explicit Box(Vector2f content) : content_(content) {}

  Vector2f GetSize(BoxArea area = BoxArea::Content) const;
  // The top-left corner of an area, from the top-left of the border area.
  Vector2f GetPosition(BoxArea area = BoxArea::Content) const;
  float GetEdge(BoxArea area, BoxEdge edge) const { return edges_[EdgeRow(area)][int(edge)]; }
  void SetEdge(BoxArea area, BoxEdge edge, float size) { edges_[EdgeRow(area)][int(edge)] = size; }
  // The sum of the edges from the content area out to and including area.
  float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;
  Vector2f GetContentSize() const { return content_; }
  void SetContent(Vector2f content) { content_ = content; }
  bool operator==(const Box&) const = default;

private:
  // Margin, border, padding; the content area has no edges.
  static int EdgeRow(BoxArea area) { return area == BoxArea::Content ? 2 : int(area); }
  Vector2f content_;
  float edges_[3][4] = {};
};

inline float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const {
  float sum = 0;
  for (int row = 2; row >= int(area) && area != BoxArea::Content; --row) sum += edges_[row][int(edge)];
  return sum;
}

inline Vector2f Box::GetSize(BoxArea area) const {
  return {content_.x + GetCumulativeEdge(area, BoxEdge::Left) + GetCumulativeEdge(area, BoxEdge::Right),
          content_.y + GetCumulativeEdge(area, BoxEdge::Top) + GetCumulativeEdge(area, BoxEdge::Bottom)};
}

inline Vector2f Box::GetPosition(BoxArea area) const {
  // The content area lies inside both the border and the padding.
  const Vector2f border_to_content{GetCumulativeEdge(BoxArea::Border, BoxEdge::Left),
                                   GetCumulativeEdge(BoxArea::Border, BoxEdge::Top)};
  switch (area) {
    case BoxArea::Margin: return {-edges_[0][int(BoxEdge::Left)], -edges_[0][int(BoxEdge::Top)]};
    case BoxArea::Border: return {0, 0};
    case BoxArea::Padding: return {edges_[1][int(BoxEdge::Left)], edges_[1][int(BoxEdge::Top)]};
    case BoxArea::Content: return border_to_content;
  }
  return {};
}

}  // namespace Rml
