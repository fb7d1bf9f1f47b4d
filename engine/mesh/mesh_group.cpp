// MeshGroup records and the material palette.
#include "engine/mesh/mesh_group.h"

#include "engine/file/file.h"

namespace OV {

// --- MeshGroup ---

MeshGroup& MeshGroup::del() {
  meshes.del();
  ext = Extent(VecZero, VecZero);
  return *this;
}

bool MeshGroup::setBox(bool per_mesh) {
  Box box;
  bool found = false;
  for (Mesh& m : meshes) {
    if (per_mesh) m.setBox(true);
    if (m.MeshLod::vtxs() <= 0) continue;
    Box b(m.ext);
    // The first counted mesh starts the union itself, so the default value of box does not enter
    // the bounds.
    if (found)
      box.include(b);
    else
      box = b;
    found = true;
  }
  ext = found ? Extent(box) : Extent(VecZero, VecZero);
  return found;
}

MeshGroup& MeshGroup::setRender() {
  for (Mesh& m : meshes) m.setRender(MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT);
  return *this;
}

MeshGroup& MeshGroup::setShaders() {
  for (Mesh& m : meshes) m.setShaders();
  return *this;
}

bool MeshGroup::save(File& f) const {
  f.put(Magic);
  f.putVarUInt(Version);
  const float header[6] = {ext.ext.x, ext.ext.y, ext.ext.z, ext.pos.x, ext.pos.y, ext.pos.z};
  f.put(header, sizeof(header));
  f.putVarUInt(uint32_t(meshes.elms()));
  for (const Mesh& m : meshes)
    if (!m.saveData(f)) return false;
  return f.ok;
}

bool MeshGroup::loadData(File& f, const Str& path) {
  del();
  uint32_t version = f.getVarUInt();
  // Held in 64 bits so the size check below cannot wrap, even for a count of 4294967295.
  int64_t count = 0;
  if (version == 0) {
    // Version 0 puts a fixed 32-bit count before the box, after one byte that is not kept; the
    // later versions put the bounds first and a var-uint count after them.
    f.getSome(nullptr, 1);
    count = f.getT<uint32_t>();
    Box b;
    f.get(b);
    ext = Extent(b);
  } else if (version <= 2) {
    Box b;
    f.get(b);
    ext = Extent(b);
    count = f.getVarUInt();
  } else if (version == 3) {
    f.get(ext);
    count = f.getVarUInt();
  } else {
    return false;
  }
  // A count beyond what its smallest bodies would take fails before sizing.
  if (!f.ok || count * Mesh::MinBodyBytes > f.left()) return del(), false;
  meshes.setNum(int(count));
  for (Mesh& m : meshes) {
    // In version 1 a var-uint that must be 0 precedes each mesh, and a 32-bit value after it picks
    // the variation to apply.
    if (version == 1 && f.getVarUInt() != 0) return del(), false;
    if (!m.loadData(f, path)) return del(), false;
    if (version == 1) m.applyVariation(m.variationFind(f.getT<uint32_t>()));
  }
  if (f.ok != 1) return del(), false;
  return true;
}

bool MeshGroup::load(File& f, const Str& path) {
  uint32_t magic = f.getT<uint32_t>();
  if (f.ok && magic == Magic) return loadData(f, path);
  del();
  // A lone mesh record becomes a group of one that takes the mesh's own bounds. Any other magic
  // leaves the group empty.
  if (f.ok && magic == Mesh::Magic) {
    meshes.setNum(1);
    if (meshes[0].loadData(f, path)) {
      ext = meshes[0].ext;
      return true;
    }
    del();
  }
  return false;
}

bool MeshGroup::loadAdd(File& f, const Str& path) {
  if (!meshes.elms()) return load(f, path);
  // The record is read into a group of its own, so a failure partway leaves this one untouched.
  MeshGroup added;
  if (!added.load(f, path)) return false;
  if (!added.meshes.elms()) return true;
  Box box(ext);
  box.include(Box(added.ext));
  ext = Extent(box);
  // Mems relocate by copying bytes: the added meshes' blocks move over as they are.
  const int at = meshes.addNum(added.meshes.elms());
  // After the swap the added group holds the fresh empty meshes, and those are what its destructor
  // frees.
  for (int i = 0; i < added.meshes.elms(); i++) meshes[at + i].swap(added.meshes[i]);
  return true;
}

// --- MaterialPalette ---

namespace {

// By the second 64-bit half, then the first, both unsigned.
bool KeyLess(const UID& a, const UID& b) { return a.h[1] != b.h[1] ? a.h[1] < b.h[1] : a.h[0] < b.h[0]; }

}  // namespace

// Each record serves two tables. Its material belongs to the record's position, which is the index
// returned; its key and index form a table sorted by UID, so they usually describe another
// record's material.
int MaterialPalette::index(const MaterialPtr& m) {
  for (int i = entries.elms() - 1; i >= 0; i--)
    if (m && entries[i].material() == m()) return i;
  if (!entries.elms()) entries.New();
  if (!m) return 0;
  const int n = entries.elms();
  if (n >= 255) return 0;
  const UID key = MaterialCache().id(m());
  int d = 0, hi = n;
  while (d < hi) {
    int mid = (d + hi) / 2;
    if (KeyLess(entries[mid].key, key) || entries[mid].key == key)
      d = mid + 1;
    else
      hi = mid;
  }
  entries.New().material = m;
  // Pairs move from the end down so none is overwritten before it is copied. With n = 3 and d = 1,
  // the pairs at 2 and 1 move to 3 and 2, and position 1 takes the new key with index 3, while the
  // material itself stays in record 3.
  for (int i = n; i > d; i--) {
    entries[i].key = entries[i - 1].key;
    entries[i].index = entries[i - 1].index;
  }
  entries[d].key = key;
  entries[d].index = uint8_t(n);
  return n;
}

}  // namespace OV
