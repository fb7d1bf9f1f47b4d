// The area image map: one image per cell of a grid image_area_cells areas a
// side, loaded from image_folder when first asked for and dropped when the
// streamed region moves away.
#include "engine/world/world_manager.h"

namespace OV::Game {
namespace {

// Rounds towards minus infinity, so area -1 lies in cell -1 for any cell size.
int32_t DivFloor(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool Inside(const RectI& r, const VecI2& p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace

bool WorldManager::ImageCreate(void* image, const void* cell, void* world) {
  const WorldManager& w = *static_cast<const WorldManager*>(world);
  if (!w.image_folder.is()) return true;
  // A missing or unreadable file leaves the cell with an empty image.
  static_cast<Image*>(image)->load(w.image_folder + u"/" + *static_cast<const VecI2*>(cell));
  return true;
}

Image* WorldManager::image(const VecI2& cell) { return images.get(cell); }

RectI WorldManager::imageCellsOf(const RectI& areas) const {
  int32_t n = image_area_cells > 0 ? image_area_cells : 1;
  return RectI(DivFloor(areas.min.x, n), DivFloor(areas.min.y, n), DivFloor(areas.max.x, n), DivFloor(areas.max.y, n));
}

void WorldManager::trimImages(const RectI* cells) {
  for (int i = images.elms() - 1; i >= 0; i--)
    if (!cells || !Inside(*cells, images.key(i))) images.remove(i);
}

void WorldManager::resetImages() {
  images.del();
  image_area_cells = 1;
  image_scale = 1.0f;
  image_folder.del();
  image_rect = RectI(0, 0, 0, 0);
}

}  // namespace OV::Game
