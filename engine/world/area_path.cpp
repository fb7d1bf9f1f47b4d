/*
 * Writes the region count, grid image and links behind a format number, and reads them back in the
 * same order, clearing the old record first.
 */
#include "engine/world/area_path.h"

#include "engine/file/file.h"

namespace OV {
namespace {

bool SaveLinks(const Memc<AreaPathLink>& links, File& f) {
  f.put(uint32_t(links.elms()));
  for (const AreaPathLink& l : links) f.put(&l, 3);
  return f.ok;
}

bool LoadLinks(Memc<AreaPathLink>& links, File& f) {
  uint32_t n = 0;
  // At three bytes per link, a count of 10 needs 30 bytes left; the 64-bit product cannot wrap for
  // a huge count.
  if (!f.get(n) || int64_t(n) * 3 > f.left()) return false;
  links.setNum(int(n));
  for (AreaPathLink& l : links) f.get(&l, 3);
  return f.ok;
}

}  // namespace

AreaPath& AreaPath::del() {
  dirty = 0;
  count = 0;
  grid.del();
  links.del();
  return *this;
}

bool AreaPath::save(File& f) {
  if (dirty) computeRegions();
  f.putVarUInt(Format);
  f.put(count);
  return grid.save(f) && SaveLinks(links, f);
}

bool AreaPath::load(File& f) {
  del();
  uint32_t format = 0;
  f.getVarUInt(format);
  bool ok = f.ok;
  if (ok && format == 0) {
    // Format 0 keeps 32 * 32 = 1024 bare label bytes ahead of the count, checked before the image
    // is created.
    ok = f.left() >= Resolution * Resolution && grid.createSoft(Resolution, Resolution, 1, IMAGE_I8);
    // Row y, then column x: the soft image's own layout.
    for (int y = 0; ok && y < Resolution; y++) ok = f.get(grid.data + int64_t(y) * grid.pitch, Resolution);
    ok = ok && f.get(count) && LoadLinks(links, f);
  } else if (ok && format == 1) {
    ok = f.get(count) && grid.load(f) && LoadLinks(links, f);
  } else {
    ok = false;
  }
  if (ok && f.ok) return true;
  del();
  return false;
}

}  // namespace OV
