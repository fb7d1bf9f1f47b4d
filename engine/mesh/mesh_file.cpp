// Mesh files: the "MESH" body (version 9 written, 0..9 read), the level body
// ("MSHL"), the variation table, loading by magic and by name.
#include <cstring>

#include "engine/file/file.h"
#include "engine/memory/memt.h"
#include "engine/misc/path.h"
#include "engine/mesh/enum.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_group.h"
#include "engine/mesh/skeleton.h"

namespace OV {

namespace {

// Reads and writes mesh bodies, and picks the loader from the magic at the start of a file.
// Mesh::load hands a full body to loadData, which clears the mesh and lets loadVersion follow the
// layout of the stored version; other magics fill a single level or merge a group into this mesh.
// Counts are held against the bytes left before arrays are sized from them. A Mesh that fails to
// load is left cleared, not half filled. The save methods write a body without its magic, in the
// order that the newest branch of loadVersion reads.
constexpr uint32_t MagicMSHB = 0x4248534D;  // "MSHB"

// A count of records, each stored in at least `least` bytes, held against the bytes left.
bool CountFits(File& f, int64_t n, int64_t least) {
  // The range test makes the later casts to int lossless and keeps the 64-bit product small. A
  // count of 1000 records of at least 5 bytes is refused unless 5000 bytes remain.
  return f.ok && n >= 0 && n <= 0x7FFFFFFF && n * least <= f.left();
}

// Version-0 part record: 16-byte name, a skipped byte, flags, an 80-byte
// material file name, then the two bodies.
bool LoadPartV0(MeshPart& part, File& f, const Str& path) {
  part.del();
  char name[16], material[81];
  f.get(name, 16);
  f.getSome(nullptr, 1);
  uint8_t flags = f.getT<uint8_t>();
  f.get(material, 80);
  // The stored name may fill all 80 bytes without a terminator, hence the extra one here; the
  // 16-byte part name below gets the same treatment.
  material[80] = 0;
  if (!f.ok) return false;
  std::memcpy(part.name, name, 16);
  part.name[16] = 0;
  // Only bits 0x01 and 0x04 of the old flags are carried over.
  part.drawFlags = uint8_t((flags & 0x01 ? MESH_PART_FILTER1 : 0) | (flags & 0x04 ? MESH_PART_FILTER2 : 0));
  if (material[0]) {
    GetMaterial(part.variation.material, Str(material), path);
    part.variation.drawMaterial = part.variation.material ? part.variation.material() : &MaterialDefault;
  }
  if (!part.base.loadData(f) || !part.render.loadData(f)) return part.del(), false;
  part.setMultiMaterialKey();
  part.setShaders(0);
  return true;
}

}  // namespace

// --- Variation table ---

bool MeshVariationTable::save(File& f) const {
  // An empty table is just this zero count; load stops there too and expects no name block.
  f.putVarUInt(uint32_t(entries.elms()));
  if (entries.elms()) {
    f.putVarUInt(uint32_t(names.elms()));
    for (const Entry& e : entries) {
      f.put(e.id);
      f.putVarUInt(e.nameOffset);
    }
    f.put(names.data(), names.elms());
  }
  return f.ok;
}

bool MeshVariationTable::load(File& f) {
  del();
  uint32_t n = f.getVarUInt();
  if (!n) return f.ok;
  uint32_t size = f.getVarUInt();
  // An entry takes at least 5 bytes, so 3 entries with 20 bytes of names need 35. Passing also
  // bounds n and size for the int casts below.
  if (!CountFits(f, int64_t(n) * 5 + size, 1)) return del(), f.ok = 0, false;
  entries.setNum(int(n));
  for (Entry& e : entries) {
    f.get(e.id);
    e.nameOffset = f.getVarUInt();
    // A size of 0 fails here on the first entry, so the look at the last name byte below never
    // uses index -1.
    if (e.nameOffset >= size) return del(), f.ok = 0, false;
  }
  names.setNum(int(size));
  f.get(names.data(), int(size));
  // With a zero as the last byte, a name starting at any accepted offset ends inside the block.
  if (!f.ok || names[int(size) - 1] != 0) return del(), f.ok = 0, false;
  return true;
}

// --- Level body ---

bool MeshLod::saveData(File& f) const {
  f.putVarUInt(0);
  f.put(uint32_t(parts.elms()));
  f.put(dist2);
  for (const MeshPart& p : parts)
    if (!p.saveData(f)) return false;
  return f.ok;
}

bool MeshLod::loadData(File& f, const Str& path, int lod) {
  del();
  uint32_t version = f.getVarUInt();
  uint32_t n = f.getT<uint32_t>();
  float d = f.getT<float>();
  if (!f.ok || version != 0 || !CountFits(f, n, MeshPart::MinBodyBytes)) return false;
  dist2 = d;
  create(int(n));
  for (MeshPart& p : parts)
    if (!p.loadData(f, path, lod)) return del(), false;
  return true;
}

// --- Mesh body ---

bool Mesh::saveData(File& f) const {
  f.putVarUInt(Version);
  // Versions 8 and 9 read these nine floats back as ext followed by lodCenter, so the order is
  // part of the format.
  const float header[9] = {ext.ext.x, ext.ext.y, ext.ext.z, ext.pos.x, ext.pos.y, ext.pos.z,
                           lodCenter.x, lodCenter.y, lodCenter.z};
  f.put(header, sizeof(header));
  if (!boneTable.save(f) || !variationTable.save(f)) return false;
  // The reader takes this as the number of levels beyond the first: a stored 2 is followed by
  // three level bodies.
  f.putVarUInt(uint32_t(lods.elms()));
  for (int l = 0; l < levels(); l++)
    if (!lod(l).saveData(f)) return false;
  // The enum's UID goes before the skeleton's, which is why the newest branch calls by_uid(true).
  f.putUID(groups ? EnumCache().id(groups) : UID());
  f.putUID(skel ? SkeletonCache().id(skel) : UID());
  return f.ok;
}

bool Mesh::loadData(File& f, const Str& path) {
  del();
  uint32_t version = f.getVarUInt();
  if (!f.ok || version > Version || !loadVersion(f, path, version) || f.ok != 1) {
    del();
    return false;
  }
  return true;
}

bool Mesh::loadVersion(File& f, const Str& path, uint32_t version) {
  // The centre set here is final for versions 0 to 2; versions 3 to 7 overwrite it with a stored
  // one.
  auto read_box = [&] {
    Box b;
    f.get(b);
    ext = Extent(b);
    lodCenter = b.center();
  };
  auto read_levels = [&](int64_t further) {
    if (!CountFits(f, further, MeshLod::MinBodyBytes)) return false;
    setLods(int(further) + 1);
    for (int l = 0; l < levels(); l++)
      if (!lod(l).loadData(f, path, l)) return false;
    return true;
  };
  // Both are only looked up while reading and get attached at the very end, once the whole body
  // has loaded.
  const Skeleton* s = nullptr;
  const Enum* e = nullptr;
  auto by_name = [&](bool with_enum) {
    Str skel_name = f.getStr32();
    Str enum_name = with_enum ? f.getStr32() : Str();
    if (!f.ok) return false;
    if (skel_name.is()) s = SkeletonCache().get(skel_name.text(), path.text(), false);
    if (enum_name.is()) e = EnumCache().get(enum_name.text(), path.text(), false);
    return true;
  };
  // Two UIDs are consumed whether valid or not; an invalid one leaves its pointer null.
  auto by_uid = [&](bool enum_first) {
    UID a = f.getUID(), b = f.getUID();
    if (!f.ok) return false;
    UID sid = enum_first ? b : a, eid = enum_first ? a : b;
    if (sid.valid()) s = SkeletonCache().get(sid, path.text(), false);
    if (eid.valid()) e = EnumCache().get(eid, path.text(), false);
    return true;
  };
  bool ok = false;
  switch (version) {
    case 0: {
      f.getSome(nullptr, 1);
      uint32_t n = f.getT<uint32_t>();
      read_box();
      if (!CountFits(f, n, MeshPart::MinBodyBytes)) return false;
      MeshLod::create(int(n));
      ok = true;
      // After the first failure the short circuit stops reading, since the position in the file no
      // longer matches a part's start.
      for (MeshPart& p : parts) ok = ok && LoadPartV0(p, f, path);
      break;
    }
    case 1: {
      f.getSome(nullptr, 1);
      read_box();
      uint8_t further = f.getT<uint8_t>();
      if (!f.ok) return false;
      setLods(further + 1);
      ok = true;
      for (int l = 0; l < levels() && ok; l++) {
        uint32_t n = f.getT<uint32_t>();
        if (!CountFits(f, n, MeshPart::MinBodyBytes)) return false;
        lod(l).create(int(n));
        for (MeshPart& p : lod(l).parts) ok = ok && p.loadOld(f, path);
        if (!ok || !f.ok) lod(l).del();
      }
      break;
    }
    case 2:
      f.getSome(nullptr, 1);
      read_box();
      ok = read_levels(f.getT<uint8_t>());
      break;
    case 3:
    case 4:
    case 5: {
      read_box();
      f.get(lodCenter);
      ok = read_levels(f.getT<uint8_t>());
      // Version 3 ends after its levels, version 4 adds the bone table and a skeleton name, and
      // version 5 an enum name as well.
      if (ok && version >= 4) ok = boneTable.loadPrev0(f) && by_name(version == 5);
      break;
    }
    case 6:
    case 7: {
      read_box();
      f.get(lodCenter);
      ok = read_levels(f.getVarUInt());
      // Versions 6 and 7 differ only in the bone table's layout.
      if (ok) ok = version == 6 ? boneTable.loadPrev1(f) : boneTable.loadPrev2(f);
      ok = ok && variationTable.load(f) && by_uid(false);
      break;
    }
    default: {  // 8, 9
      f.get(ext);
      f.get(lodCenter);
      ok = version == 8 ? boneTable.loadPrev2(f) : boneTable.load(f);
      // Here the tables come before the levels, the reverse of versions 4 to 7. The && chain fixes
      // the reading order, so its terms can't be rearranged.
      ok = ok && variationTable.load(f) && read_levels(f.getVarUInt()) && by_uid(true);
      break;
    }
  }
  if (!ok || !f.ok) return false;
  skeleton(s, false);
  groupEnum(e, false);
  return true;
}

// --- Loading by magic and by name ---

bool Mesh::load(File& f, const Str& path) {
  uint32_t magic = f.getT<uint32_t>();
  bool ok = false;
  del();
  if (!f.ok) return false;
  switch (magic) {
    case MagicMSHB:
      MeshLod::create(1);
      ok = parts[0].base.loadData(f);
      if (ok) setBox(true);
      break;
    case Magic:
      // Returns directly because loadData does its own clearing on failure.
      return loadData(f, path);
    case LodMagic:
      ok = MeshLod::loadData(f, path, 0);
      if (ok) setBox();
      break;
    case MeshGroup::Magic: {
      MeshGroup group;
      if (!group.loadData(f, path)) break;
      Memt<const Mesh*, 64> list;
      list.setNum(group.meshes.elms());
      // The list points into group, which therefore has to outlive the createFromMeshes call.
      for (int i = 0; i < group.meshes.elms(); i++) list[i] = &group.meshes[i];
      createFromMeshes(list.data(), list.elms());
      ok = true;
      break;
    }
    case MeshRender::Magic:
      MeshLod::create(1);
      ok = parts[0].render.loadData(f);
      if (ok) setBox();
      break;
    default:
      break;
  }
  if (!ok) del();
  return ok;
}

bool Mesh::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  // Shared state that holds the name only while load runs; it is emptied on success and failure
  // alike, so a nested load by name would leave it empty for the rest of the outer one.
  MeshLoadingFileName() = name;
  bool ok = load(f, FileDir(name));
  MeshLoadingFileName() = Str();
  return ok;
}

// --- MeshBase from a file of either magic ---

bool MeshBase::load(File& f, const Str& path) {
  uint32_t magic = f.getT<uint32_t>();
  if (f.ok && magic == MagicMSHB) return loadData(f);
  if (f.ok && magic == Mesh::Magic) {
    Mesh mesh;
    if (mesh.loadData(f, path)) {
      // The full mesh is only a temporary here, and the all-ones mask asks for every component.
      createFromMesh(mesh, ~uint64_t(0), false);
      return true;
    }
  }
  del();
  return false;
}

}  // namespace OV
