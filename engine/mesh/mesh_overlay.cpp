// Mesh overlays: the body and the technique choice.
#include "engine/mesh/mesh_overlay.h"

#include "engine/file/file.h"
#include "engine/render/display.h"
#include "engine/render/shader.h"
#include "engine/render/tech_names.h"

namespace OV {

namespace {

constexpr float OverlayNormalEps = 1.0f / 512;  // strengths up to this count as flat
static_assert(sizeof(Matrix) == 48, "the overlay matrix is stored as it lies");

}  // namespace

MeshOverlay& MeshOverlay::del() {
  parts.del();
  material.clear();
  technique = nullptr;
  return *this;
}

MeshOverlay& MeshOverlay::setShader() {
  technique = nullptr;
  if (!parts.elms() || !material || !material->colorMap) return *this;
  const Material& m = *material();
  const int bump = D.bumpModeSetting && m.normal > OverlayNormalEps && m.normalMap ? 1 : 0;
  const int maps = m.extraMap ? 2 : 1;
  if (ShaderFile* file = ShaderFileCache().get(u"Mesh Overlay", nullptr, false))
    technique = file->getShader(MeshOverlayTechName(0, bump, maps));
  return *this;
}

bool MeshOverlay::saveData(File& f) const {
  f.putVarUInt(0);
  f.put(int32_t(parts.elms()));
  if (parts.elms()) {
    f.put(placement, sizeof(placement));
    f.put(&matrix, sizeof(matrix));
    f.putUID(material ? MaterialCache().id(material()) : UID());
    for (const MeshOverlayPart& p : parts) {
      f.put(p.value);
      if (!const_cast<MeshRender&>(p.render).saveData(f)) return false;
    }
  }
  return f.ok;
}

bool MeshOverlay::loadData(File& f, const Str& path) {
  del();
  uint32_t version = f.getVarUInt();
  int32_t n = f.getT<int32_t>();
  if (!f.ok || version != 0) return false;
  // Each part takes at least its value and a render body: a count the bytes cannot hold fails first.
  if (n < 0 || int64_t(n) * 5 > f.left()) return false;
  parts.setNum(n);
  if (!n) return f.ok;
  f.get(placement, sizeof(placement));
  f.get(&matrix, sizeof(matrix));
  UID id = f.getUID();
  if (!f.ok) return del(), false;
  (void)path;  // UIDs name materials wherever they lie
  if (id.valid()) material.get(id);
  for (MeshOverlayPart& p : parts) {
    f.get(p.value);
    if (!f.ok || !p.render.loadData(f)) return del(), false;
  }
  setShader();
  return f.ok;
}

}  // namespace OV
