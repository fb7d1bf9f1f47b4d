// The input layout of the simplify fuzz target, shared with its seed writer.
//   u8 options: bit 0 keep_border, 1 split normals at UV seams, 2 attribute
//      weights, 3 tight limits, 4 as a level of two parts (part 1 weighs 0 when
//      bit 5 is set too), 6 max_flip_angle pi
//   u8 intensity (/ 255), u8 max_error (byte 255: infinite, else / 16)
//   u8 component bits: 1 normal, 2 UV0, 4 colour, 8 skin, 16 UV1
//   u8 vertexes (% 65), u8 triangles (% 129), u8 quads (% 17)
//   per vertex: 3 position bytes (ByteToCoord), then per component present:
//      normal 3, UV0 2, colour 1, skin 2, UV1 2 bytes
//   per triangle 3, per quad 4 index bytes, each % (vertexes + 2): the last
//   two name no vertex.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace ov_fuzz {

inline float ByteToCoord(uint8_t b) {
  switch (b) {
    case 250: return NAN;
    case 251: return INFINITY;
    case 252: return -INFINITY;
    case 253: return 1e30f;
    case 254: return 1e-30f;
    case 255: return -0.0f;
    default: return (float(b) - 125) * 0.125f;
  }
}

// A seed: an n x n grid of quads with the given option and component bytes.
inline std::vector<uint8_t> SimplifyGridInput(int n, uint8_t options, uint8_t intensity, uint8_t comps) {
  const int row = n + 1, vtxs = row * row;
  std::vector<uint8_t> b = {options, intensity, 32, comps, uint8_t(vtxs), 0, uint8_t(n * n)};
  for (int z = 0; z <= n; z++)
    for (int x = 0; x <= n; x++) {
      b.insert(b.end(), {uint8_t(125 + 8 * x), uint8_t(125 + (x * z) % 5), uint8_t(125 + 8 * z)});
      if (comps & 1) b.insert(b.end(), {128, 255, 128});
      if (comps & 2) b.insert(b.end(), {uint8_t(x * 16), uint8_t(z * 16)});
      if (comps & 4) b.push_back(uint8_t(x == 1 && z == 1 ? 0 : 255));
      if (comps & 8) b.insert(b.end(), {uint8_t(x % 3), uint8_t(200)});
      if (comps & 16) b.insert(b.end(), {uint8_t(z * 16), uint8_t(x * 16)});
    }
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) {
      const int a = z * row + x;
      b.insert(b.end(), {uint8_t(a), uint8_t(a + row), uint8_t(a + row + 1), uint8_t(a + 1)});
    }
  return b;
}

}  // namespace ov_fuzz
