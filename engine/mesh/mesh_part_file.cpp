// The part body: version 9 written, versions 0..8 and the old embedded record read.
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh_part.h"

namespace OV {

namespace {

// Writes a part to a stream and reads back that form, its older forms and the record that has no
// version number. Both readers empty the part first, take name, flags and materials in stream
// order, and then let the CPU mesh and the GPU form read their own bodies. setMultiMaterialKey and
// setShaders come last, once everything is loaded. A reader that returns false leaves the part as
// del() made it.
constexpr uint32_t PartVersion = 9;

// Old flags: 0x01 -> filter 1, 0x04 -> filter 2.
uint8_t FromOldFlags(uint8_t old) {
  // The second filter moves from bit 0x04 to 0x02 and other old bits are dropped, so 0x05 becomes
  // 0x03 and 0x0A becomes 0.
  return uint8_t((old & 0x01 ? MESH_PART_FILTER1 : 0) | (old & 0x04 ? MESH_PART_FILTER2 : 0));
}

void GetByName(MaterialPtr& m, const Str& path, const Str& name) { GetMaterial(m, name, path); }

// An i32 byte count and 8-bit text; a count beyond the bytes left fails.
bool GetName8(File& f, Str& out) {
  int32_t n = f.getT<int32_t>();
  if (!f.ok || n < 0 || n > f.left()) {
    f.ok = 0;
    return false;
  }
  Mems<char> text;
  text.setNum(n + 1);
  f.get(text.data(), n);
  text[n] = 0;
  out = Str(text.data());
  return f.ok;
}

bool GetStr32Checked(File& f, Str& out) {
  // Str32: i32 length then 16-bit units; the reader checks the length itself.
  f.getStr32(out);
  return f.ok;
}

}  // namespace

bool MeshPart::saveData(File& f) const {
  f.putVarUInt(PartVersion);
  f.putStr(name);
  f.put(drawFlags);
  f.put(partValue, 8);
  // An empty slot still writes a UID, so the reader can count on four.
  for (const MaterialPtr& m : materials) f.putUID(m ? MaterialCache().id(m()) : UID());
  f.putUID(variation.id());
  f.putVarUInt(uint32_t(variations.elms()));
  for (const MeshVariation& v : variations) f.putUID(v.id());
  if (!f.ok) return false;
  if (!base.saveData(f)) return false;
  return const_cast<MeshRender&>(render).saveData(f);
}

bool MeshPart::loadData(File& f, const Str& path, int lod) {
  del();
  uint32_t version = f.getVarUInt();
  if (!f.ok || version > PartVersion) return false;
  // Name
  if (version == 0) {
    char text[16];
    f.get(text, 16);
    setName(text, 16);
  } else if (version <= 5) {
    f.get(name, 32);
    name[31] = 0;
  } else {
    Str s;
    if (version == 6)
      f.getStrPrev(s);
    else
      f.getStr(s);
    Str8 s8(s);
    setName(s8.text(), 31);
  }
  // Fields after the name
  auto height = [&] {
    // Only whether the float is non-zero is kept. The bit is or-ed in, so drawFlags must be
    // assigned before this runs.
    if (f.getT<float>() != 0) drawFlags |= MESH_PART_HEIGHTMAP1;
  };
  if (version <= 1) {
    f.getSome(nullptr, 1);
    drawFlags = FromOldFlags(f.getT<uint8_t>());
    f.getSome(nullptr, 20);
  } else if (version == 2) {
    f.getSome(nullptr, 1);
    drawFlags = FromOldFlags(f.getT<uint8_t>());
    f.getSome(nullptr, 1);
    height();
    f.getSome(nullptr, 20);
  } else if (version == 3) {
    f.getSome(nullptr, 1);
    drawFlags = FromOldFlags(f.getT<uint8_t>());
    height();
  } else if (version <= 7) {
    // From version 4 the byte already has today's bits; FromOldFlags would strip the height-map
    // ones.
    drawFlags = f.getT<uint8_t>();
    height();
    f.get(partValue, 8);
  } else {
    drawFlags = f.getT<uint8_t>();
    f.get(partValue, 8);
  }
  if (!f.ok) return del(), false;
  // Materials
  if (version <= 4) {
    // All four names are read before the first lookup, so a cut-off stream looks nothing up. The
    // first belongs to variation 0, the rest to slots 1..3.
    Str names[4];
    for (Str& n : names)
      if (!(version == 0 ? GetName8(f, n) : GetStr32Checked(f, n))) return del(), false;
    GetByName(variation.material, path, names[0]);
    for (int i = 1; i < 4; i++) GetByName(materials[i - 1], path, names[i]);
  } else {
    // Versions 5..8 store no UID for slot 4.
    const int slots = version >= 9 ? 4 : 3;
    for (int i = 0; i < slots; i++) {
      UID id = f.getUID();
      if (f.ok && id.valid()) materials[i].get(id);
    }
    if (!variation.loadData(f, path)) return del(), false;
    uint32_t n = f.getVarUInt();
    if (!f.ok || n > f.left()) return del(), false;  // a UID takes at least a byte
    variations.setNum(int(n));
    for (MeshVariation& v : variations)
      if (!v.loadData(f, path)) return del(), false;
  }
  if (!f.ok || !base.loadData(f) || !render.loadData(f)) return del(), false;
  setMultiMaterialKey();
  setShaders(lod);
  return true;
}

// Like version 0, but with no version number and without the 20 skipped bytes after the flags;
// shaders are set for LOD 0.
bool MeshPart::loadOld(File& f, const Str& path) {
  del();
  char text[16];
  f.get(text, 16);
  setName(text, 16);
  f.getSome(nullptr, 1);
  drawFlags = FromOldFlags(f.getT<uint8_t>());
  Str names[4];
  for (Str& n : names)
    if (!GetName8(f, n)) return del(), false;
  GetByName(variation.material, path, names[0]);
  for (int i = 1; i < 4; i++) GetByName(materials[i - 1], path, names[i]);
  if (!f.ok || !base.loadData(f) || !render.loadData(f)) return del(), false;
  setMultiMaterialKey();
  setShaders(0);
  return true;
}

}  // namespace OV
