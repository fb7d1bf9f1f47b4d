// Water bodies of an area's "Water" chunk: arbitrary bytes loaded as one (the
// material's name checked against the folder rules and looked up beside it).
// A failed load must leave an empty body; a kept one is refused once cut a
// byte short of where its reading ended, saves, reads back from those bytes
// to the end, and saves the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/file/file.h"
#include "engine/scene/water_mesh.h"

namespace {

const OV::Str& Area() {
  static const OV::Str area("World/Area/");
  return area;
}

std::vector<uint8_t> Saved(OV::WaterMesh& w) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!w.save(out, Area())) std::abort();
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  return bytes;
}

bool Empty(const OV::WaterMesh& w) {
  return !w.base.hasElements() && !w.render.vtxs() && !w.render.tris && !w.material && !w.height && !w.type &&
         w.box.min == OV::Vec(0, 0, 0) && w.box.max == OV::Vec(0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::WaterMesh w;
  if (!w.load(f, Area())) {
    if (!Empty(w)) std::abort();
    return 0;
  }
  OV::File cut(data, int(f.pos() - 1));
  OV::WaterMesh shorter;
  if (shorter.load(cut, Area()) || !Empty(shorter)) std::abort();
  const std::vector<uint8_t> first = Saved(w);
  OV::File again(first.data(), int(first.size()));
  OV::WaterMesh back;
  if (!back.load(again, Area()) || again.pos() != again.size()) std::abort();
  if (Saved(back) != first) std::abort();
  return 0;
}
