// The 2D convex hull of 3D points seen from above (their x and z).
#pragma once
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/memory/mem_ptr.h"

namespace OV {

// out gets the hull as (x, z) points, starting at the point with the smallest x
// (then z) and running clockwise with x right and z up; points on a hull edge
// are dropped. out must be a container that can grow.
void ConvexHullXZ(MemPtr<Vec2> out, const Vec* points, int n);

}  // namespace OV
