// Tiling inverted Worley noise: one feature point per cell from a hash of the
// wrapped cell, the nearest of the 27 around the point.
#include <cmath>

#include "engine/scene/cloud_v2.h"

namespace OV {

namespace {

// Gives the noise value at one point: 1 on a feature point, falling linearly with distance to 0 at
// one cell away. Cell numbers are wrapped for the hash but not for the position, which makes the
// pattern tile. It keeps no state, so threads can call it at once.
int WrapCell(int c, int n) { return ((c % n) + n) % n; }

}  // namespace

float CloudWorley(const Vec& p, int cells, uint32_t seed) {
  const float n = float(cells);
  const float qx = p.x * n, qy = p.y * n, qz = p.z * n;
  // Truncation equals floor just for coordinates that are not negative.
  const int ix = int(qx), iy = int(qy), iz = int(qz);
  float best = 1e30f;
  for (int dz = -1; dz <= 1; dz++)
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        const int cx = ix + dx, cy = iy + dy, cz = iz + dz;
        const uint32_t wx = uint32_t(WrapCell(cx, cells)), wy = uint32_t(WrapCell(cy, cells)),
                       wz = uint32_t(WrapCell(cz, cells));
        uint32_t h = seed ^ (wz * 0xCB1AB31Fu) ^ (wy * 0xD8163841u) ^ (wx * 0x8DA6B343u);
        h ^= h >> 13;
        h *= 0x9E3779B1u;
        const uint32_t g = h ^ (h >> 16);
        // The factor is 1 / 1023, so ten hash bits place the point 0 .. 1 into its unwrapped cell.
        const float fx = float(cx) + float(g & 1023) * 0.0009775171f;
        const float fy = float(cy) + float((g >> 10) & 1023) * 0.0009775171f;
        const float fz = float(cz) + float((h >> 20) & 1023) * 0.0009775171f;
        const float ex = fx - qx, ey = fy - qy, ez = fz - qz;
        const float d = ex * ex + ey * ey + ez * ez;
        if (d < best) best = d;
      }
  const float dist = std::sqrt(best);
  return dist < 1 ? 1 - dist : 0;
}

}  // namespace OV
