// Bounds of a CPU mesh's positions (box, rectangle, ball), also as the Box
// and Rect constructors the math and geometry libraries declare.
#include "engine/mesh/mesh_base.h"

namespace OV {

bool MeshBase::getBox(Box& box) const {
  if (vtxPos && vtxs > 0) return box.from(vtxPos, vtxs);
  box.zero();
  return false;
}

bool MeshBase::getRect(Rect& rect) const {
  Box box;
  bool ok = getBox(box);
  rect.set(box.min.x, box.min.y, box.max.x, box.max.y);
  return ok;
}

bool MeshBase::getBall(Ball& ball) const { return ball.from(vtxPos, vtxPos ? vtxs : 0); }

Box::Box(const MeshBase& m) { m.getBox(*this); }

Rect::Rect(const MeshBase& m) { m.getRect(*this); }

}  // namespace OV
