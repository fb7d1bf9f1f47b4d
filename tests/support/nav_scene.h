// Navigation test geometry: a flat ground of quads over one area and boxes
// standing on it, in world coordinates, faces wound so that their normals
// point outwards (the ground's up).
#pragma once
#include <vector>

#include "engine/math/vec.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"

namespace nav_scene {

struct Quad {
  OV::Vec a, b, c, d;  // split (a, b, d), (d, b, c)
};

struct Scene {
  std::vector<Quad> quads;

  // The ground of area (ax, ay) of side size, cut into n x n quads at height y.
  Scene& ground(int ax, int ay, float size, int n, float y = 0) {
    float s = size / float(n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        float x0 = float(ax) * size + float(i) * s, z0 = float(ay) * size + float(j) * s;
        quads.push_back({{x0, y, z0}, {x0, y, z0 + s}, {x0 + s, y, z0 + s}, {x0 + s, y, z0}});
      }
    return *this;
  }

  // A box from min to max: four walls and its top (its bottom sits on the ground).
  Scene& box(const OV::Vec& lo, const OV::Vec& hi) {
    OV::Vec p[8];
    for (int i = 0; i < 8; i++) p[i] = OV::Vec(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    quads.push_back({p[2], p[6], p[7], p[3]});  // top (+y)
    quads.push_back({p[0], p[2], p[3], p[1]});  // -z
    quads.push_back({p[5], p[7], p[6], p[4]});  // +z
    quads.push_back({p[4], p[6], p[2], p[0]});  // -x
    quads.push_back({p[1], p[3], p[7], p[5]});  // +x
    return *this;
  }

  // As triangles (the default) or as quads.
  void build(OV::MeshBase& m, bool as_quads = false) const {
    int n = int(quads.size());
    if (as_quads) {
      m.create(4 * n, 0, 0, n, OV::MESH_VTX_POSITION | OV::MESH_QUAD_INDEX);
    } else {
      m.create(4 * n, 0, 2 * n, 0, OV::MESH_VTX_POSITION | OV::MESH_TRI_INDEX);
    }
    for (int i = 0; i < n; i++) {
      const Quad& q = quads[size_t(i)];
      m.vtxPos[4 * i] = q.a;
      m.vtxPos[4 * i + 1] = q.b;
      m.vtxPos[4 * i + 2] = q.c;
      m.vtxPos[4 * i + 3] = q.d;
      int a = 4 * i, b = a + 1, c = a + 2, d = a + 3;
      if (as_quads) {
        m.quadInd[i] = OV::VecI4(a, b, c, d);
      } else {
        m.triInd[2 * i] = OV::VecI(a, b, d);
        m.triInd[2 * i + 1] = OV::VecI(d, b, c);
      }
    }
  }
};

}  // namespace nav_scene
