// Mass properties in closed form, the polyhedron by its signed tetrahedra
// (each tetrahedron from the origin to a face), and Jacobi diagonalisation.
#include "engine/physics/mass_props.h"

#include <cmath>

namespace OV {
namespace {

constexpr double Pi = 3.14159265358979323846;

// The tensor as a 3x3 array and back.
void ToArray(const Inertia& t, double a[3][3]) {
  a[0][0] = t.xx, a[1][1] = t.yy, a[2][2] = t.zz;
  a[0][1] = a[1][0] = t.xy;
  a[0][2] = a[2][0] = t.xz;
  a[1][2] = a[2][1] = t.yz;
}
Inertia FromArray(const double a[3][3]) {
  Inertia t;
  t.xx = a[0][0], t.yy = a[1][1], t.zz = a[2][2];
  t.xy = 0.5 * (a[0][1] + a[1][0]);
  t.xz = 0.5 * (a[0][2] + a[2][0]);
  t.yz = 0.5 * (a[1][2] + a[2][1]);
  return t;
}
void Rows(const Matrix3& m, double r[3][3]) {
  const Vec* v[3] = {&m.x, &m.y, &m.z};
  for (int i = 0; i < 3; i++) r[i][0] = v[i]->x, r[i][1] = v[i]->y, r[i][2] = v[i]->z;
}

}  // namespace

Inertia& Inertia::operator+=(const Inertia& o) {
  xx += o.xx, yy += o.yy, zz += o.zz, xy += o.xy, xz += o.xz, yz += o.yz;
  return *this;
}

Inertia Inertia::scaled(double s) const {
  Inertia t = *this;
  t.xx *= s, t.yy *= s, t.zz *= s, t.xy *= s, t.xz *= s, t.yz *= s;
  return t;
}

Inertia Inertia::rotated(const Matrix3& m) const {
  // With rows r_i the local axes: I' = R^T I R, R the matrix of rows.
  double a[3][3], r[3][3], out[3][3] = {};
  ToArray(*this, a);
  Rows(m, r);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++)
        for (int l = 0; l < 3; l++) out[i][j] += r[k][i] * a[k][l] * r[l][j];
  return FromArray(out);
}

Inertia ParallelAxis(const Inertia& c, double m, const Vec& d) {
  Inertia t = c;
  double x = d.x, y = d.y, z = d.z;
  t.xx += m * (y * y + z * z);
  t.yy += m * (x * x + z * z);
  t.zz += m * (x * x + y * y);
  t.xy -= m * x * y;
  t.xz -= m * x * z;
  t.yz -= m * y * z;
  return t;
}

MassProps MassProps::transformed(const Matrix& m) const {
  MassProps p;
  p.mass = mass;
  p.center = center * Matrix3(m) + m.pos;
  p.inertia = inertia.rotated(m);
  return p;
}

MassProps& MassProps::operator+=(const MassProps& o) {
  double total = mass + o.mass;
  if (total <= 0) return *this;
  Vec c = (center * float(mass / total)) + (o.center * float(o.mass / total));
  Inertia sum = ParallelAxis(inertia, mass, center - c);
  sum += ParallelAxis(o.inertia, o.mass, o.center - c);
  mass = total, center = c, inertia = sum;
  return *this;
}

MassProps BoxMass(const Vec& half, float density) {
  MassProps p;
  double x = 2.0 * half.x, y = 2.0 * half.y, z = 2.0 * half.z;
  p.mass = x * y * z * density;
  p.inertia.xx = p.mass * (y * y + z * z) / 12;
  p.inertia.yy = p.mass * (x * x + z * z) / 12;
  p.inertia.zz = p.mass * (x * x + y * y) / 12;
  return p;
}

MassProps BallMass(float r, float density) {
  MassProps p;
  p.mass = 4.0 / 3.0 * Pi * double(r) * r * r * density;
  p.inertia.xx = p.inertia.yy = p.inertia.zz = 0.4 * p.mass * r * r;
  return p;
}

MassProps CapsuleMass(float r, float half_height, float density) {
  // A cylinder of height 2h and two half balls whose centres sit at ±h.
  double rr = r, h = half_height;
  double cyl = Pi * rr * rr * 2 * h * density;
  double hemi = 2.0 / 3.0 * Pi * rr * rr * rr * density;  // one half ball
  MassProps p;
  p.mass = cyl + 2 * hemi;
  double axial = cyl * rr * rr / 2 + 2 * hemi * 0.4 * rr * rr;
  // A half ball about its own centre of mass (3r/8 from the flat face),
  // moved to ±(h + 3r/8).
  double hemi_cross_flat = 0.4 * hemi * rr * rr;  // about an axis through the flat face's centre
  double off = 3.0 * rr / 8.0;
  double hemi_cross_cm = hemi_cross_flat - hemi * off * off;
  double cross = cyl * (3 * rr * rr + 4 * h * h) / 12 + 2 * (hemi_cross_cm + hemi * (h + off) * (h + off));
  p.inertia.yy = axial;
  p.inertia.xx = p.inertia.zz = cross;
  return p;
}

MassProps PolyhedronMass(const Vec* pts, const int32_t* ind, int tris, float density) {
  // Per tetrahedron (0, a, b, c): volume det/6, and the second moments
  // ∫x_i x_j = det/120 · (Σ a_i b_j over the corners, doubled on the diagonal).
  double vol = 0, cx = 0, cy = 0, cz = 0;
  double s[3][3] = {};
  for (int t = 0; t < tris; t++) {
    const Vec& a = pts[ind[3 * t]];
    const Vec& b = pts[ind[3 * t + 1]];
    const Vec& c = pts[ind[3 * t + 2]];
    double det = double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                 double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                 double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    vol += det / 6;
    cx += det / 24 * (double(a.x) + b.x + c.x);
    cy += det / 24 * (double(a.y) + b.y + c.y);
    cz += det / 24 * (double(a.z) + b.z + c.z);
    const double v[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        double sum = 0;
        for (int p = 0; p < 3; p++)
          for (int q = 0; q < 3; q++) sum += v[p][i] * v[q][j] * (p == q ? 2 : 1);
        s[i][j] += det / 120 * sum;
      }
  }
  MassProps out;
  if (vol <= 0) return out;
  out.mass = vol * density;
  Vec center(float(cx / vol), float(cy / vol), float(cz / vol));
  out.center = center;
  Inertia about_origin;
  about_origin.xx = (s[1][1] + s[2][2]) * density;
  about_origin.yy = (s[0][0] + s[2][2]) * density;
  about_origin.zz = (s[0][0] + s[1][1]) * density;
  about_origin.xy = -s[0][1] * density;
  about_origin.xz = -s[0][2] * density;
  about_origin.yz = -s[1][2] * density;
  // Back from the origin to the centre: the parallel axis taken away.
  Inertia shift = ParallelAxis(Inertia(), out.mass, center);
  out.inertia = about_origin;
  out.inertia += shift.scaled(-1);
  return out;
}

void Diagonalize(const Inertia& t, Vec& moments, Matrix3& axes) {
  double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ToArray(t, a);
  for (int sweep = 0; sweep < 50; sweep++) {
    double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    double scale = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    if (off <= 1e-15 * (scale > 0 ? scale : 1)) break;
    for (int p = 0; p < 2; p++)
      for (int q = p + 1; q < 3; q++) {
        if (a[p][q] == 0) continue;
        double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        double tan = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(tan * tan + 1), s = tan * c;
        for (int k = 0; k < 3; k++) {  // a = J^T a J
          double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 3; k++) {
          double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < 3; k++) {  // columns of v: the eigenvectors
          double kp = v[k][p], kq = v[k][q];
          v[k][p] = c * kp - s * kq;
          v[k][q] = s * kp + c * kq;
        }
      }
  }
  moments = Vec(float(a[0][0]), float(a[1][1]), float(a[2][2]));
  axes.x = Vec(float(v[0][0]), float(v[1][0]), float(v[2][0]));
  axes.y = Vec(float(v[0][1]), float(v[1][1]), float(v[2][1]));
  axes.z = Cross(axes.x, axes.y);  // right-handed
}

}  // namespace OV
