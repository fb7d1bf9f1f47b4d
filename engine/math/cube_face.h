// Data laid out on the six faces of a cube (faces 0..5: +X, -X, +Y, -Y, +Z, -Z):
// the equi-angular direction through a face point, the wrap of grid points that
// run off a face onto its neighbour, and the axis permutations between a face's
// own frame (z out of the face) and the cube's frame.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"

namespace OV {

inline constexpr int CubeFaces = 6;

// A grid point of a face; each face's grid runs 0..M in x and y, and neighbouring
// faces share their edge rows and columns.
struct CubeFacePos {
  int x, y;
  uint8_t face;
};

// Direction (not normalized) through face point (x, y), x and y running 0..res
// across the face. A face outside 0..5 gives the zero vector.
Vec CubeFaceDir(int face, int res, float x, float y);

// Maps a point lying off its face onto the neighbouring face. True when dest is
// a valid point (the input unchanged when it lies on its face); false when the
// point is too far out (or on no face, or M is outside 0..2^30), dest then being
// the input clamped into 0..M on its own face.
bool CubeFaceWrap(CubeFacePos& dest, const CubeFacePos& src, int M);

// --- Frame maps ---
// One output component of an axis permutation: the input component it takes and
// its sign.
struct CubeAxis {
  uint8_t from;
  int8_t sign;
};

// Face frame → cube frame: output component i is sign * input[from], per face.
inline constexpr CubeAxis CubeFaceToCubeAxes[CubeFaces][3] = {
    {{2, 1}, {1, 1}, {0, -1}},   // +X: (z, y, -x)
    {{2, -1}, {1, 1}, {0, 1}},   // -X: (-z, y, x)
    {{0, 1}, {2, 1}, {1, -1}},   // +Y: (x, z, -y)
    {{0, 1}, {2, -1}, {1, 1}},   // -Y: (x, -z, y)
    {{0, 1}, {1, 1}, {2, 1}},    // +Z: (x, y, z)
    {{0, -1}, {1, 1}, {2, -1}},  // -Z: (-x, y, -z)
};
// Cube frame → face frame, the inverse of the table above.
inline constexpr CubeAxis CubeToCubeFaceAxes[CubeFaces][3] = {
    {{2, -1}, {1, 1}, {0, 1}},   // +X: (-z, y, x)
    {{2, 1}, {1, 1}, {0, -1}},   // -X: (z, y, -x)
    {{0, 1}, {2, -1}, {1, 1}},   // +Y: (x, -z, y)
    {{0, 1}, {2, 1}, {1, -1}},   // -Y: (x, z, -y)
    {{0, 1}, {1, 1}, {2, 1}},    // +Z: (x, y, z)
    {{0, -1}, {1, 1}, {2, -1}},  // -Z: (-x, y, -z)
};

// Rewrite src from the face's frame into the cube's frame, and back. A face
// outside 0..5 leaves dest untouched; dest may be src.
void CubeFaceToCube(int face, Vec& dest, const Vec& src);
void CubeToCubeFace(int face, Vec& dest, const Vec& src);

// --- Wrap table ---
// Where a point off one side of a face lands: the neighbour, and its coordinates
// as x' = ax*x + ay*y + am*M, y' = bx*x + by*y + bm*M.
struct CubeFaceStep {
  uint8_t face;
  int8_t ax, ay, am, bx, by, bm;
};
enum CubeFaceSide : uint8_t { CUBE_X_BELOW, CUBE_X_ABOVE, CUBE_Y_BELOW, CUBE_Y_ABOVE };
inline constexpr CubeFaceStep CubeFaceWrapTable[CubeFaces][4] = {
    // x below                 x above                    y below                    y above
    {{5, 1, 0, 1, 0, 1, 0}, {4, 1, 0, -1, 0, 1, 0}, {3, 0, 1, 1, -1, 0, 1}, {2, 0, -1, 2, 1, 0, 0}},
    {{4, 1, 0, 1, 0, 1, 0}, {5, 1, 0, -1, 0, 1, 0}, {3, 0, -1, 0, 1, 0, 0}, {2, 0, 1, -1, -1, 0, 1}},
    {{1, 0, -1, 1, 1, 0, 1}, {0, 0, 1, 0, -1, 0, 2}, {5, 1, 0, 0, 0, 1, 1}, {4, -1, 0, 1, 0, -1, 2}},
    {{1, 0, 1, 0, -1, 0, 0}, {0, 0, -1, 1, 1, 0, -1}, {4, -1, 0, 1, 0, -1, 0}, {5, 1, 0, 0, 0, 1, -1}},
    {{0, 1, 0, 1, 0, 1, 0}, {1, 1, 0, -1, 0, 1, 0}, {3, -1, 0, 1, 0, -1, 0}, {2, -1, 0, 1, 0, -1, 2}},
    {{1, 1, 0, 1, 0, 1, 0}, {0, 1, 0, -1, 0, 1, 0}, {3, 1, 0, 0, 0, 1, 1}, {2, 1, 0, 0, 0, 1, -1}},
};

}  // namespace OV
