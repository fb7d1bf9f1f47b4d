// Byte builder for physical part records of every version (0 to 6) and the
// body files around them, written from the layout table, plus cooked blocks
// made by the engine's own cooking writer. Header-only, for the tests and
// the fuzz seeds.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/geometry/shape.h"
#include "engine/mesh/mesh_base.h"
#include "engine/physics/phys_cook.h"

namespace phys_bytes {

using Bytes = std::vector<uint8_t>;
using namespace OV;

struct Part {
  uint32_t version = 6;
  uint8_t type = 1;  // PHYS_SHAPE
  float density = 1;
  std::u16string name;
  Shape shape;
  // Hulls and meshes:
  Box box{VecZero, VecZero};
  Ball ball{0, VecZero};
  const MeshBase* base = nullptr;  // versions 2 and up
  Bytes cooked;
  uint32_t extra_kind = 0;         // versions 3 and up
  Bytes extra;
};

inline Bytes Take(File& f) {
  Bytes b(size_t(f.size()));
  f.pos(0);
  if (!b.empty()) f.get(b.data(), int(b.size()));
  return b;
}

inline void PutPart(File& f, const Part& p) {
  f.putVarUInt(p.version);
  if (p.version == 0) f.put(uint8_t(0));
  f.put(p.type);
  f.put(p.density);
  if (p.version >= 6) f.putStr(p.name.c_str());
  if (p.type == 2 || p.type == 3) {
    if (p.version >= 4) f.put(p.box);
    if (p.version >= 5) {
      f.put(p.ball.r);
      f.put(p.ball.pos);
    }
    if (p.version >= 2) {
      f.put(uint8_t(p.base ? 1 : 0));
      if (p.base) p.base->saveData(f);
    }
    f.put(int32_t(p.cooked.size()));
    f.put(p.cooked.data(), int(p.cooked.size()));
    if (p.version >= 3) {
      f.putVarUInt(p.extra_kind);
      if (p.extra_kind) {
        f.put(uint32_t(p.extra.size()));
        f.put(p.extra.data(), int(p.extra.size()));
      }
    }
  } else if (p.type == 1) {
    if (p.version == 0) {
      // The old union: a ball keeps its radius before its centre.
      uint8_t raw[72] = {};
      if (p.shape.type == SHAPE_BALL) {
        std::memcpy(raw, &p.shape.ball.r, 4);
        std::memcpy(raw + 4, &p.shape.ball.pos, 12);
      } else {
        std::memcpy(raw, &p.shape.obox, 72);
      }
      f.put(uint32_t(p.shape.type));
      f.put(raw, 72);
    } else {
      p.shape.save(f);
    }
  }
}

inline Bytes PartFile(const char* magic, const Part& p) {
  File f;
  f.openWriteMemBlocks(256);
  f.put(magic, 4);
  PutPart(f, p);
  return Take(f);
}

// Body version 1 ("PHYS"), or version 0 when asked.
inline Bytes Body(const std::vector<Part>& parts, uint32_t version = 1, float density = 1,
                  const Box& box = Box(VecZero, VecZero), const std::u16string& material = u"") {
  File f;
  f.openWriteMemBlocks(256);
  f.put("PHYS", 4);
  f.putVarUInt(version);
  if (version == 0) {
    f.put(uint8_t(0));
    f.put(uint32_t(parts.size()));
    f.put(uint8_t(0));
    f.put(density);
  } else {
    f.put(density);
    f.put(box);
    f.putStr32(Str(material.c_str()));
    f.putVarUInt(uint32_t(parts.size()));
  }
  for (const Part& p : parts) PutPart(f, p);
  return Take(f);
}

// --- Cooked blocks from the engine's writer ---
inline Bytes CookedHullOf(const std::vector<Vec>& points) {
  CookedHull hull;
  Mems<uint8_t> out;
  if (!ComputeHull(points.data(), int(points.size()), hull)) return {};
  WriteHull(hull, out);
  return Bytes(out.begin(), out.end());
}

inline Bytes CookedMeshOf(const MeshBase& m, bool remap = false) {
  Mems<uint8_t> out;
  CookTriangles(m, remap, out);
  return Bytes(out.begin(), out.end());
}

inline std::vector<Vec> CubeCorners(float h = 0.5f) {
  std::vector<Vec> v;
  for (int i = 0; i < 8; i++) v.push_back(Vec(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
  return v;
}

// Cooked data in the other library's layout: its header and some bytes.
inline Bytes ForeignCooked(const char* kind = "MESH", uint32_t version = 15) {
  Bytes b = {'N', 'X', 'S', 1};
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(kind[i]));
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(version >> (8 * i)));
  for (int i = 0; i < 20; i++) b.push_back(uint8_t(i * 7));
  return b;
}

}  // namespace phys_bytes
