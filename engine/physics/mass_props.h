// Mass properties of the shapes actors are made of: volume, centre of mass
// and inertia tensor of boxes, balls, capsules and closed polyhedra, moved
// into a common frame (rotation and the parallel-axis shift), summed, and
// diagonalised into principal moments and axes. The backend keeps the
// centre of mass at its body's origin, so actors place their shapes
// relative to the principal frame found here.
#pragma once
#include "engine/math/matrix.h"
#include "engine/math/vec.h"

namespace OV {

// A symmetric 3x3 tensor.
struct Inertia {
  double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;

  Inertia& operator+=(const Inertia& o);
  Inertia scaled(double s) const;
  // R^T·I·R for the rotation whose rows are the local axes in the target frame.
  Inertia rotated(const Matrix3& orientation) const;
};

struct MassProps {
  double mass = 0;
  Vec center{0, 0, 0};
  Inertia inertia;  // about center

  // Into the frame where this shape's frame has the given orientation and position.
  MassProps transformed(const Matrix& m) const;
  MassProps& operator+=(const MassProps& o);  // about the common centre
};

// Inertia about a point at offset d from the centre of mass (parallel axis).
Inertia ParallelAxis(const Inertia& about_center, double mass, const Vec& d);

MassProps BoxMass(const Vec& half, float density);
MassProps BallMass(float r, float density);
MassProps CapsuleMass(float r, float half_height, float density);  // axis along y
// A closed, outward-wound triangle surface (3 indexes a triangle).
MassProps PolyhedronMass(const Vec* points, const int32_t* ind, int tris, float density);

// Principal moments and the rotation whose rows are the principal axes
// (Jacobi rotations); a right-handed orthonormal frame.
void Diagonalize(const Inertia& t, Vec& moments, Matrix3& axes);

}  // namespace OV
