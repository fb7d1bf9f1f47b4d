// "CLMS" cloth-mesh files in the layouts the engine reads.
#include "tools/mesh/clms_writer.h"

#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/cloth_mesh.h"

namespace ovmesh {

namespace {

// The oldest bone-table layout: u32 count; when non-zero u32 name-area size,
// per bone u8 parent and u32 name offset, then the names.
void SaveBonesPrev0(OV::File& f, const OV::MeshBoneTable& t) {
  f.put(uint32_t(t.bones()));
  if (!t.bones()) return;
  uint32_t area = 0;
  for (int i = 0; i < t.bones(); i++) area += uint32_t(std::strlen(t.name(i)) + 1);
  f.put(area);
  uint32_t at = 0;
  for (int i = 0; i < t.bones(); i++) {
    const int parent = t.entry(i).parent;
    f.put(uint8_t(parent < 0 || parent > 254 ? 255 : parent));
    f.put(at);
    at += uint32_t(std::strlen(t.name(i)) + 1);
  }
  for (int i = 0; i < t.bones(); i++) f.put(t.name(i), int(std::strlen(t.name(i)) + 1));
}

}  // namespace

bool SaveClothMesh(OV::File& f, const OV::ClothMesh& c, const OV::Str& material, const OV::Str& skeleton,
                   uint32_t version) {
  if (version > OV::ClothMesh::Version) return false;
  f.put(OV::ClothMesh::Magic);
  f.putVarUInt(version);
  f.putStr32(material);
  if (!c.base.saveData(f) || !const_cast<OV::MeshRender&>(c.render).saveData(f)) return false;
  if (version >= 2 && !const_cast<OV::IndBuf&>(c.ind).save(f)) return false;
  if (version >= 1) {
    if (version == 3)
      c.bones.save(f);
    else
      SaveBonesPrev0(f, c.bones);
    f.putStr32(skeleton);
  }
  return f.ok;
}

}  // namespace ovmesh
