// Directional navigation: a search asks the tree for the objects ahead of a
// start object in a direction. Each object offers the part of it that shows;
// windows cut what they cover out of the earlier candidates, since a window
// later in a child list lies above them. Candidates carry two distances that
// grow with the angle off the direction: to their centre and across the gap.
#pragma once
#include <cstdint>

#include "engine/math/rect.h"
#include "engine/memory/memt.h"

namespace OV {

class GuiObj;

struct NavCandidate {
  uint8_t covered = 0;  // a later window has cut it
  float minVisibleArea = 0;
  float centreScore = 0, edgeScore = 0;
  Rect visibleRect{0, 0, 0, 0};
  GuiObj* object = nullptr;
};

struct NavSearch {
  static constexpr float MinVisibleFactor = 0.333f;  // the share of an object that must show

  uint8_t state = 0;  // 0 start not seen yet, 1 seen, 2 seen and partly covered since
  float minDistance = 0;
  Vec2 origin{0, 0}, direction{0, 0};
  Rect startRect{0, 0, 0, 0};
  GuiObj* start = nullptr;
  Memt<NavCandidate, 32> candidates;

  // Scores and appends a candidate; false when it is rejected.
  bool add(const Rect& visible, GuiObj* object, float fullArea);
  bool ahead(const Rect& r) const;  // whether anything in r can lie ahead
  void cover(const Rect& window);   // cuts a window out of the candidates and the start
};

// The largest piece of r left after removing cutter (left, right, below, above;
// the later wins on equal areas); false when nothing is left, r unchanged.
bool RectSubtractLargest(Rect& r, const Rect& cutter);

}  // namespace OV
