// Map: permutation | Perlin | OpenSimplex 2D | OpenSimplex 3D | tiling | octave sums
#include "engine/math/noise.h"

#include <cmath>

#include "engine/math/curve.h"
#include "engine/math/random.h"

namespace OV {

namespace {

// OpenSimplex gradient sets as first published (2014).
constexpr int8_t Gradients2D[] = {5, 2, 2, 5, -5, 2, -2, 5, 5, -2, 2, -5, -5, -2, -2, -5};
// 24 triples, each a signed arrangement of 11, 4 and 4. SimplexNoise::create stores the index of a
// triple's first number, so the table's length and the 24 there must change together.
constexpr int8_t Gradients3D[] = {
    -11, 4,  4,  -4, 11,  4,  -4, 4,  11,  11, 4,  4,  4,  11,  4,  4,  4,  11,
    -11, -4, 4,  -4, -11, 4,  -4, -4, 11,  11, -4, 4,  4,  -11, 4,  4,  -4, 11,
    -11, 4,  -4, -4, 11,  -4, -4, 4,  -11, 11, 4,  -4, 4,  11,  -4, 4,  4,  -11,
    -11, -4, -4, -4, -11, -4, -4, -4, -11, 11, -4, -4, 4,  -11, -4, 4,  -4, -11,
};

// Stretch and squish undo each other. Lattice point (1, 1) squishes to 1 + 2 · 0.366 = 1.732 on
// both axes, and stretching that gives 1.732 - 3.464 · 0.2113 = 1 again.
constexpr double Stretch2D = -0.211324865405187;
constexpr double Squish2D = 0.366025403784439;
constexpr double Norm2D = 0.017274226729000412;  // 1/47 of the reference, as a factor
constexpr double Stretch3D = -1.0 / 6;
constexpr double Squish3D = 1.0 / 3;
constexpr double Norm3D = 0.009408583674810822;  // 1/103

// The cast truncates toward zero, so a negative fraction needs one step down: -1.5 becomes -1,
// then -2, while -2.0 stays -2. x has to fit in an int.
int FastFloor(double x) {
  int i = int(x);
  return x < i ? i - 1 : i;
}

float Lerp(float t, float a, float b) { return a + t * (b - a); }

// Uses the low four bits of the hash to pick a gradient, and returns its dot product with the
// offset. The 0 stands where the 3D form of Perlin's gradient function has its z offset. For h =
// 5, a is dx, b is 0 and bit 0 negates a, giving -dx.
float PerlinGrad(int h, float dx, float dy) {
  int k = h & 15;
  float a = k < 8 ? dx : dy;
  float b = k < 4 ? dy : (k == 12 || k == 14) ? dx : 0.0f;
  return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// Wraps c into [0, p).
double Wrap(double c, int p) {
  // Flooring the quotient, unlike fmod, also brings negative input into the tile: c = -0.5 with p
  // = 4 gives q = -0.125, then 0.875 · 4 = 3.5. p must be positive.
  double q = c / p;
  return (q - std::floor(q)) * p;
}

// Weight of the value inside the tile for a coordinate in the tile's last
// unit: t in (-1, 0], falling from 1 at t = -1 to 0 at t = 0.
float EdgeWeight(float t) { return t * t * (2 * t + 3); }

}  // namespace

// --- Permutation ---

void NoisePermutation(uint32_t seed, uint8_t (&perm)[256]) {
  for (int i = 0; i < 256; ++i) perm[i] = uint8_t(i);
  // Seeds 0 and 1 both start the generator at 1 and so give the same table.
  Random r(seed >= 2 ? seed : 1, 0);
  for (int i = 0; i < 255; ++i) {
    // A Fisher-Yates shuffle: j picks from the 256 - i entries not yet fixed, entry i included, so
    // perm stays a permutation of 0..255. Changing the number or order of draws changes the noise
    // of existing seeds.
    uint32_t j = uint32_t(r()) % uint32_t(256 - i);
    uint8_t t = perm[i];
    perm[i] = perm[i + j];
    perm[i + j] = t;
  }
}

// --- Perlin ---

void PerlinNoise::create(uint32_t seed) {
  uint8_t p[256];
  NoisePermutation(seed, p);
  // The second copy lets noise() index without masking: its largest index is 255 + 255 + 1 = 511.
  for (int i = 0; i < 256; ++i) perm[i] = perm[i + 256] = p[i];
}

float PerlinNoise::noise(double x, double y) const {
  // Floors and fractions are taken in double, so float rounding does not touch large coordinates
  // before their integer part is gone.
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  // The mask also wraps negative cells, -1 becoming 255, so the pattern repeats after 256 units on
  // both axes. The floored coordinates must fit in 64 bits.
  const int X = int(int64_t(fx0) & 255), Y = int(int64_t(fy0) & 255);
  const float fx = float(x - fx0), fy = float(y - fy0);
  // The fade has zero slope at 0 and 1, which hides the cell borders that a plain linear blend
  // would show as creases.
  const float u = SmootherStep(fx), v = SmootherStep(fy);
  // A and B hash the left and right columns of the cell; adding 1 to either moves to the upper
  // row. In the names below, the first digit is the x corner and the second the y corner.
  const int A = perm[X] + Y, B = perm[X + 1] + Y;
  const int h00 = perm[perm[A]], h10 = perm[perm[B]], h01 = perm[perm[A + 1]], h11 = perm[perm[B + 1]];
  // A corner's gradient is dotted with the offset from that corner, hence the -1 for right and
  // upper corners. At a lattice point the one corner with full weight has a zero offset, so the
  // noise is 0 there.
  const float x1 = Lerp(u, PerlinGrad(h00, fx, fy), PerlinGrad(h10, fx - 1, fy));
  const float x2 = Lerp(u, PerlinGrad(h01, fx, fy - 1), PerlinGrad(h11, fx - 1, fy - 1));
  return Lerp(v, x1, x2);
}

// Sums octaves of doubling frequency, with amplitudes 1, gain, gain², and so on. The sum is not
// normalised: three octaves at gain 0.5 weigh 1.75 in total. No octaves give 0.
float PerlinNoise::fractal(int octaves, NoiseTransform transform, double x, double y, float gain) const {
  float sum = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    float value = noise(x, y);
    // The transform sees the raw octave, before its amplitude is applied; a null one is skipped.
    if (transform) value = transform(value);
    sum += value * amplitude;
    x *= 2;
    y *= 2;
    amplitude *= gain;
  }
  return sum;
}

// --- OpenSimplex ---

void SimplexNoise::create(uint32_t seed) {
  uint8_t p[256];
  NoisePermutation(seed, p);
  for (int i = 0; i < 256; ++i) {
    perm[i] = p[i];
    // Precomputes the start of a gradient triple, 0 to 69: p = 50 gives 50 % 24 = 2, then index 6,
    // the triple (-4, 4, 11). As 256 is not a multiple of 24, the first 16 triples occur 11 times
    // and the others 10.
    grad3[i] = uint16_t((p[i] % 24) * 3);
  }
}

double SimplexNoise::extrapolate2(int xsb, int ysb, double dx, double dy) const {
  // The mask 14 leaves an even index from 0 to 14, the start of one of eight pairs: a hash of 13
  // gives 12, the gradient (-5, -2). Masking with 255 accepts negative lattice coordinates and
  // repeats the lattice after 256 steps.
  int i = perm[(perm[xsb & 255] + ysb) & 255] & 14;
  return Gradients2D[i] * dx + Gradients2D[i + 1] * dy;
}

// Chains the three lattice coordinates through perm, with grad3 as the last lookup because it
// already holds an index into Gradients3D.
double SimplexNoise::extrapolate3(int xsb, int ysb, int zsb, double dx, double dy, double dz) const {
  int i = grad3[(perm[(perm[xsb & 255] + ysb) & 255] + zsb) & 255];
  return Gradients3D[i] * dx + Gradients3D[i + 1] * dy + Gradients3D[i + 2] * dz;
}

float SimplexNoise::noise2D(double x, double y) const {
  // Place the input on the stretched lattice and find its rhombus.
  const double stretch = (x + y) * Stretch2D;
  // The stretch turns the triangular grid into unit squares, so that flooring finds the cell; the
  // squish below takes the cell's origin back to input space, where distances are measured.
  const double xs = x + stretch, ys = y + stretch;
  int xsb = FastFloor(xs), ysb = FastFloor(ys);
  const double squish = (xsb + ysb) * Squish2D;
  const double xb = xsb + squish, yb = ysb + squish;
  const double xins = xs - xsb, yins = ys - ysb;
  // The cell's diagonal splits it into two triangles: a sum up to 1 lies on the (0, 0) side, a
  // larger one on the (1, 1) side.
  const double in_sum = xins + yins;
  double dx0 = x - xb, dy0 = y - yb;
  double dx_ext, dy_ext;
  int xsv_ext, ysv_ext;
  double value = 0;

  // A vertex counts within a distance of √2. The fourth power brings its weight smoothly to zero
  // there, so vertices can enter and leave the sum without a visible seam.
  auto contribute = [&](int xv, int yv, double dx, double dy) {
    double attn = 2 - dx * dx - dy * dy;
    if (attn > 0) value += attn * attn * attn * attn * extrapolate2(xv, yv, dx, dy);
  };

  // (1, 0) and (0, 1) belong to both triangles, so they are added before the choice between them.
  // A vertex whose coordinates sum to k is displaced by k · Squish2D on both axes.
  contribute(xsb + 1, ysb, dx0 - 1 - Squish2D, dy0 - Squish2D);
  contribute(xsb, ysb + 1, dx0 - Squish2D, dy0 - 1 - Squish2D);

  if (in_sum <= 1) {  // the triangle at (0, 0)
    const double zins = 1 - in_sum;
    // zins measures closeness to (0, 0), as xins and yins do for (1, 0) and (0, 1). When (0, 0) is
    // among the closest two, the extra vertex lies beyond the edge it shares with the nearer
    // neighbour. For input (0.5, 0.25), zins is 0.567, xins 0.342 and yins 0.092, so the extra
    // vertex is (1, -1).
    if (zins > xins || zins > yins) {
      if (xins > yins) {
        xsv_ext = xsb + 1; ysv_ext = ysb - 1; dx_ext = dx0 - 1; dy_ext = dy0 + 1;
      } else {
        xsv_ext = xsb - 1; ysv_ext = ysb + 1; dx_ext = dx0 + 1; dy_ext = dy0 - 1;
      }
    } else {
      // (1, 0) and (0, 1) are the closest two, so the extra vertex is (1, 1), across the diagonal.
      xsv_ext = xsb + 1; ysv_ext = ysb + 1;
      dx_ext = dx0 - 1 - 2 * Squish2D; dy_ext = dy0 - 1 - 2 * Squish2D;
    }
  } else {  // the triangle at (1, 1)
    const double zins = 2 - in_sum;
    // Mirrors the test above: here a smaller value means closer, zins standing for (1, 1).
    if (zins < xins || zins < yins) {
      if (xins > yins) {
        xsv_ext = xsb + 2; ysv_ext = ysb; dx_ext = dx0 - 2 - 2 * Squish2D; dy_ext = dy0 - 2 * Squish2D;
      } else {
        xsv_ext = xsb; ysv_ext = ysb + 2; dx_ext = dx0 - 2 * Squish2D; dy_ext = dy0 - 2 - 2 * Squish2D;
      }
    } else {
      dx_ext = dx0; dy_ext = dy0; xsv_ext = xsb; ysv_ext = ysb;
    }
    // Moves the base to (1, 1), this triangle's third vertex. This has to follow the choice of the
    // extra vertex, whose offsets are still relative to (0, 0).
    xsb += 1;
    ysb += 1;
    dx0 = dx0 - 1 - 2 * Squish2D;
    dy0 = dy0 - 1 - 2 * Squish2D;
  }

  contribute(xsb, ysb, dx0, dy0);
  contribute(xsv_ext, ysv_ext, dx_ext, dy_ext);
  return float(value * Norm2D);
}

float SimplexNoise::noise3D(double x, double y, double z) const {
  const double stretch = (x + y + z) * Stretch3D;
  // As in 2D, stretching makes the cells unit cubes. The sum of the inner coordinates then selects
  // a tetrahedron at either end of the cube's diagonal or the octahedron between them.
  const double xs = x + stretch, ys = y + stretch, zs = z + stretch;
  const int xsb = FastFloor(xs), ysb = FastFloor(ys), zsb = FastFloor(zs);
  const double squish = (xsb + ysb + zsb) * Squish3D;
  const double xb = xsb + squish, yb = ysb + squish, zb = zsb + squish;
  const double xins = xs - xsb, yins = ys - ysb, zins = zs - zsb;
  const double in_sum = xins + yins + zins;
  const double dx0 = x - xb, dy0 = y - yb, dz0 = z - zb;
  // A vertex whose coordinates sum to k is displaced by k · Squish3D on each axis, so S1, S2 and
  // S3 go with sums 1, 2 and 3, and a sum of 0 needs no correction.
  constexpr double S1 = Squish3D, S2 = 2 * Squish3D, S3 = 3 * Squish3D;

  double dx_ext0, dy_ext0, dz_ext0, dx_ext1, dy_ext1, dz_ext1;
  int xsv_ext0, ysv_ext0, zsv_ext0, xsv_ext1, ysv_ext1, zsv_ext1;
  double value = 0;

  auto contribute = [&](int xv, int yv, int zv, double dx, double dy, double dz) {
    double attn = 2 - dx * dx - dy * dy - dz * dz;
    if (attn > 0) value += attn * attn * attn * attn * extrapolate3(xv, yv, zv, dx, dy, dz);
  };

  if (in_sum <= 1) {
    // --- Tetrahedron at (0, 0, 0): which two of (1,0,0), (0,1,0), (0,0,1) are closest ---
    uint8_t a_point = 0x01, b_point = 0x02;
    // Point codes are bit sets: 1 for x, 2 for y, 4 for z. A larger score is closer, and zins
    // replaces the weaker of the two: (0.1, 0.3, 0.4) replaces x by z and keeps y.
    double a_score = xins, b_score = yins;
    if (a_score >= b_score && zins > b_score) {
      b_score = zins;
      b_point = 0x04;
    } else if (a_score < b_score && zins > a_score) {
      a_score = zins;
      a_point = 0x04;
    }
    const double wins = 1 - in_sum;
    if (wins > a_score || wins > b_score) {  // (0,0,0) is one of the closest two vertices
      const uint8_t c = b_score > a_score ? b_point : a_point;
      // Both extra vertices have c's coordinate at 1 and one of the others at -1: c = 1 gives (1,
      // -1, 0) and (1, 0, -1). These sum to 0, so no squish appears in the offsets.
      if ((c & 0x01) == 0) {
        xsv_ext0 = xsb - 1; xsv_ext1 = xsb; dx_ext0 = dx0 + 1; dx_ext1 = dx0;
      } else {
        xsv_ext0 = xsv_ext1 = xsb + 1; dx_ext0 = dx_ext1 = dx0 - 1;
      }
      if ((c & 0x02) == 0) {
        ysv_ext0 = ysv_ext1 = ysb; dy_ext0 = dy_ext1 = dy0;
        // Whichever extra vertex was not lowered in x is lowered in y, or left for z, so that both
        // end up with a single -1.
        if ((c & 0x01) == 0) {
          ysv_ext1 -= 1; dy_ext1 += 1;
        } else {
          ysv_ext0 -= 1; dy_ext0 += 1;
        }
      } else {
        ysv_ext0 = ysv_ext1 = ysb + 1; dy_ext0 = dy_ext1 = dy0 - 1;
      }
      if ((c & 0x04) == 0) {
        zsv_ext0 = zsb; zsv_ext1 = zsb - 1; dz_ext0 = dz0; dz_ext1 = dz0 + 1;
      } else {
        zsv_ext0 = zsv_ext1 = zsb + 1; dz_ext0 = dz_ext1 = dz0 - 1;
      }
    } else {  // the two extra vertices follow from the closest two
      const uint8_t c = uint8_t(a_point | b_point);
      // The first extra vertex has both coordinates of c at 1 and sums to 2; the second also has
      // -1 on the omitted axis and sums to 1. For c = 3 they are (1, 1, 0) and (1, 1, -1).
      if ((c & 0x01) == 0) {
        xsv_ext0 = xsb; xsv_ext1 = xsb - 1; dx_ext0 = dx0 - S2; dx_ext1 = dx0 + 1 - S1;
      } else {
        xsv_ext0 = xsv_ext1 = xsb + 1; dx_ext0 = dx0 - 1 - S2; dx_ext1 = dx0 - 1 - S1;
      }
      if ((c & 0x02) == 0) {
        ysv_ext0 = ysb; ysv_ext1 = ysb - 1; dy_ext0 = dy0 - S2; dy_ext1 = dy0 + 1 - S1;
      } else {
        ysv_ext0 = ysv_ext1 = ysb + 1; dy_ext0 = dy0 - 1 - S2; dy_ext1 = dy0 - 1 - S1;
      }
      if ((c & 0x04) == 0) {
        zsv_ext0 = zsb; zsv_ext1 = zsb - 1; dz_ext0 = dz0 - S2; dz_ext1 = dz0 + 1 - S1;
      } else {
        zsv_ext0 = zsv_ext1 = zsb + 1; dz_ext0 = dz0 - 1 - S2; dz_ext1 = dz0 - 1 - S1;
      }
    }
    // The tetrahedron's own four vertices.
    contribute(xsb, ysb, zsb, dx0, dy0, dz0);
    contribute(xsb + 1, ysb, zsb, dx0 - 1 - S1, dy0 - S1, dz0 - S1);
    contribute(xsb, ysb + 1, zsb, dx0 - S1, dy0 - 1 - S1, dz0 - S1);
    contribute(xsb, ysb, zsb + 1, dx0 - S1, dy0 - S1, dz0 - 1 - S1);
  } else if (in_sum >= 2) {
    // --- Tetrahedron at (1, 1, 1): which two of (1,1,0), (1,0,1), (0,1,1) are closest ---
    uint8_t a_point = 0x06, b_point = 0x05;
    // These codes have two bits set, and a score is the inner coordinate of the missing axis.
    // Smaller is therefore closer, and zins replaces the larger of the two scores.
    double a_score = xins, b_score = yins;
    if (a_score <= b_score && zins < b_score) {
      b_score = zins;
      b_point = 0x03;
    } else if (a_score > b_score && zins < a_score) {
      a_score = zins;
      a_point = 0x03;
    }
    const double wins = 3 - in_sum;
    if (wins < a_score || wins < b_score) {  // (1,1,1) is one of the closest two vertices
      const uint8_t c = b_score < a_score ? b_point : a_point;
      // Both extra vertices raise one of c's two coordinates to 2: c = 6 gives (0, 2, 1) and (0,
      // 1, 2). They sum to 3, hence S3 throughout.
      if ((c & 0x01) != 0) {
        xsv_ext0 = xsb + 2; xsv_ext1 = xsb + 1; dx_ext0 = dx0 - 2 - S3; dx_ext1 = dx0 - 1 - S3;
      } else {
        xsv_ext0 = xsv_ext1 = xsb; dx_ext0 = dx_ext1 = dx0 - S3;
      }
      if ((c & 0x02) != 0) {
        ysv_ext0 = ysv_ext1 = ysb + 1; dy_ext0 = dy_ext1 = dy0 - 1 - S3;
        if ((c & 0x01) != 0) {
          ysv_ext1 += 1; dy_ext1 -= 1;
        } else {
          ysv_ext0 += 1; dy_ext0 -= 1;
        }
      } else {
        ysv_ext0 = ysv_ext1 = ysb; dy_ext0 = dy_ext1 = dy0 - S3;
      }
      if ((c & 0x04) != 0) {
        zsv_ext0 = zsb + 1; zsv_ext1 = zsb + 2; dz_ext0 = dz0 - 1 - S3; dz_ext1 = dz0 - 2 - S3;
      } else {
        zsv_ext0 = zsv_ext1 = zsb; dz_ext0 = dz_ext1 = dz0 - S3;
      }
    } else {
      const uint8_t c = uint8_t(a_point & b_point);
      // The axis shared by the closest two decides: c = 4 gives (0, 0, 1) with S1 and (0, 0, 2)
      // with S2.
      if ((c & 0x01) != 0) {
        xsv_ext0 = xsb + 1; xsv_ext1 = xsb + 2; dx_ext0 = dx0 - 1 - S1; dx_ext1 = dx0 - 2 - S2;
      } else {
        xsv_ext0 = xsv_ext1 = xsb; dx_ext0 = dx0 - S1; dx_ext1 = dx0 - S2;
      }
      if ((c & 0x02) != 0) {
        ysv_ext0 = ysb + 1; ysv_ext1 = ysb + 2; dy_ext0 = dy0 - 1 - S1; dy_ext1 = dy0 - 2 - S2;
      } else {
        ysv_ext0 = ysv_ext1 = ysb; dy_ext0 = dy0 - S1; dy_ext1 = dy0 - S2;
      }
      if ((c & 0x04) != 0) {
        zsv_ext0 = zsb + 1; zsv_ext1 = zsb + 2; dz_ext0 = dz0 - 1 - S1; dz_ext1 = dz0 - 2 - S2;
      } else {
        zsv_ext0 = zsv_ext1 = zsb; dz_ext0 = dz0 - S1; dz_ext1 = dz0 - S2;
      }
    }
    contribute(xsb + 1, ysb + 1, zsb, dx0 - 1 - S2, dy0 - 1 - S2, dz0 - S2);
    contribute(xsb + 1, ysb, zsb + 1, dx0 - 1 - S2, dy0 - S2, dz0 - 1 - S2);
    contribute(xsb, ysb + 1, zsb + 1, dx0 - S2, dy0 - 1 - S2, dz0 - 1 - S2);
    contribute(xsb + 1, ysb + 1, zsb + 1, dx0 - 1 - S3, dy0 - 1 - S3, dz0 - 1 - S3);
  } else {
    // --- Octahedron between the two tetrahedra ---
    double a_score, b_score;
    // The six vertices form three opposite pairs. The nearer one of a pair gets the distance of
    // its coordinate sum from 1 as its score, and a larger score is closer.
    uint8_t a_point, b_point;
    bool a_further, b_further;  // on the (1,1,1) side

    const double p1 = xins + yins;  // (0,0,1) against (1,1,0)
    if (p1 > 1) {
      a_score = p1 - 1; a_point = 0x03; a_further = true;
    } else {
      a_score = 1 - p1; a_point = 0x04; a_further = false;
    }
    const double p2 = xins + zins;  // (0,1,0) against (1,0,1)
    if (p2 > 1) {
      b_score = p2 - 1; b_point = 0x05; b_further = true;
    } else {
      b_score = 1 - p2; b_point = 0x02; b_further = false;
    }
    // The closer of (1,0,0) and (0,1,1) replaces the further of the two above when closer.
    const double p3 = yins + zins;
    // For inner coordinates (0.7, 0.6, 0.2), a is (1,1,0) with 0.3 and b is (0,1,0) with 0.1. Here
    // p3 = 0.8 scores 0.2 for (1,0,0), which replaces b and leaves one point on each side.
    if (p3 > 1) {
      const double score = p3 - 1;
      if (a_score <= b_score && a_score < score) {
        a_score = score; a_point = 0x06; a_further = true;
      } else if (a_score > b_score && b_score < score) {
        b_score = score; b_point = 0x06; b_further = true;
      }
    } else {
      const double score = 1 - p3;
      if (a_score <= b_score && a_score < score) {
        a_score = score; a_point = 0x01; a_further = false;
      } else if (a_score > b_score && b_score < score) {
        b_score = score; b_point = 0x01; b_further = false;
      }
    }

    if (a_further == b_further) {
      if (a_further) {  // both on the (1,1,1) side: one extra vertex is (1,1,1)
        dx_ext0 = dx0 - 1 - S3; dy_ext0 = dy0 - 1 - S3; dz_ext0 = dz0 - 1 - S3;
        xsv_ext0 = xsb + 1; ysv_ext0 = ysb + 1; zsv_ext0 = zsb + 1;
        const uint8_t c = uint8_t(a_point & b_point);  // the other follows the shared axis
        // Two codes with two bits each share one axis, and the extra vertex lies at 2 on it: 3 & 5
        // = 1 gives (2, 0, 0).
        if ((c & 0x01) != 0) {
          dx_ext1 = dx0 - 2 - S2; dy_ext1 = dy0 - S2; dz_ext1 = dz0 - S2;
          xsv_ext1 = xsb + 2; ysv_ext1 = ysb; zsv_ext1 = zsb;
        } else if ((c & 0x02) != 0) {
          dx_ext1 = dx0 - S2; dy_ext1 = dy0 - 2 - S2; dz_ext1 = dz0 - S2;
          xsv_ext1 = xsb; ysv_ext1 = ysb + 2; zsv_ext1 = zsb;
        } else {
          dx_ext1 = dx0 - S2; dy_ext1 = dy0 - S2; dz_ext1 = dz0 - 2 - S2;
          xsv_ext1 = xsb; ysv_ext1 = ysb; zsv_ext1 = zsb + 2;
        }
      } else {  // both on the (0,0,0) side: one extra vertex is (0,0,0)
        dx_ext0 = dx0; dy_ext0 = dy0; dz_ext0 = dz0;
        xsv_ext0 = xsb; ysv_ext0 = ysb; zsv_ext0 = zsb;
        const uint8_t c = uint8_t(a_point | b_point);  // the other follows the omitted axis
        // Two single-bit codes leave one axis out, and the extra vertex lies at -1 on it: 4 | 2 =
        // 6 gives (-1, 1, 1).
        if ((c & 0x01) == 0) {
          dx_ext1 = dx0 + 1 - S1; dy_ext1 = dy0 - 1 - S1; dz_ext1 = dz0 - 1 - S1;
          xsv_ext1 = xsb - 1; ysv_ext1 = ysb + 1; zsv_ext1 = zsb + 1;
        } else if ((c & 0x02) == 0) {
          dx_ext1 = dx0 - 1 - S1; dy_ext1 = dy0 + 1 - S1; dz_ext1 = dz0 - 1 - S1;
          xsv_ext1 = xsb + 1; ysv_ext1 = ysb - 1; zsv_ext1 = zsb + 1;
        } else {
          dx_ext1 = dx0 - 1 - S1; dy_ext1 = dy0 - 1 - S1; dz_ext1 = dz0 + 1 - S1;
          xsv_ext1 = xsb + 1; ysv_ext1 = ysb + 1; zsv_ext1 = zsb - 1;
        }
      }
    } else {  // one on each side
      // c1 is the two-bit code and c2 the single-bit one. Continuing the example above, c1 = 3
      // gives (1, 1, -1) and c2 = 1 gives (2, 0, 0).
      const uint8_t c1 = a_further ? a_point : b_point, c2 = a_further ? b_point : a_point;
      // One extra vertex is a permutation of (1,1,-1)...
      if ((c1 & 0x01) == 0) {
        dx_ext0 = dx0 + 1 - S1; dy_ext0 = dy0 - 1 - S1; dz_ext0 = dz0 - 1 - S1;
        xsv_ext0 = xsb - 1; ysv_ext0 = ysb + 1; zsv_ext0 = zsb + 1;
      } else if ((c1 & 0x02) == 0) {
        dx_ext0 = dx0 - 1 - S1; dy_ext0 = dy0 + 1 - S1; dz_ext0 = dz0 - 1 - S1;
        xsv_ext0 = xsb + 1; ysv_ext0 = ysb - 1; zsv_ext0 = zsb + 1;
      } else {
        dx_ext0 = dx0 - 1 - S1; dy_ext0 = dy0 - 1 - S1; dz_ext0 = dz0 + 1 - S1;
        xsv_ext0 = xsb + 1; ysv_ext0 = ysb + 1; zsv_ext0 = zsb - 1;
      }
      // ...and the other a permutation of (0,0,2).
      dx_ext1 = dx0 - S2; dy_ext1 = dy0 - S2; dz_ext1 = dz0 - S2;
      xsv_ext1 = xsb; ysv_ext1 = ysb; zsv_ext1 = zsb;
      if ((c2 & 0x01) != 0) {
        dx_ext1 -= 2; xsv_ext1 += 2;
      } else if ((c2 & 0x02) != 0) {
        dy_ext1 -= 2; ysv_ext1 += 2;
      } else {
        dz_ext1 -= 2; zsv_ext1 += 2;
      }
    }
    // The octahedron's six vertices: three with coordinate sum 1, then three with sum 2.
    contribute(xsb + 1, ysb, zsb, dx0 - 1 - S1, dy0 - S1, dz0 - S1);
    contribute(xsb, ysb + 1, zsb, dx0 - S1, dy0 - 1 - S1, dz0 - S1);
    contribute(xsb, ysb, zsb + 1, dx0 - S1, dy0 - S1, dz0 - 1 - S1);
    contribute(xsb + 1, ysb + 1, zsb, dx0 - 1 - S2, dy0 - 1 - S2, dz0 - S2);
    contribute(xsb + 1, ysb, zsb + 1, dx0 - 1 - S2, dy0 - S2, dz0 - 1 - S2);
    contribute(xsb, ysb + 1, zsb + 1, dx0 - S2, dy0 - 1 - S2, dz0 - 1 - S2);
  }

  // Each branch above has set both extra vertices; contribute() drops one that is out of range.
  contribute(xsv_ext0, ysv_ext0, zsv_ext0, dx_ext0, dy_ext0, dz_ext0);
  contribute(xsv_ext1, ysv_ext1, zsv_ext1, dx_ext1, dy_ext1, dz_ext1);
  return float(value * Norm3D);
}

// --- Tiling ---

float SimplexNoise::tiledNoise2D(const VecI2& period, double x, double y) const {
  x = Wrap(x, period.x);
  y = Wrap(y, period.y);
  // Blended on y first, then on x over the y-blended values.
  auto along_y = [&](double px) {
    float v = noise2D(px, y);
    // Outside the tile's last unit the noise is used as it is, with a single evaluation.
    if (y <= period.y - 1) return v;
    // t is the same place one period earlier. For period 4 and y = 3.5, t = -0.5 and w = 0.25 · 2
    // = 0.5, an even mix. As y nears 4 the value approaches that of y = 0, where the next tile
    // begins.
    float t = float(y - period.y), w = EdgeWeight(t);
    return w * v + (1 - w) * noise2D(px, t);
  };
  float v = along_y(x);
  if (x <= period.x - 1) return v;
  float t = float(x - period.x), w = EdgeWeight(t);
  // Near the far corner both axes blend, which costs four noise evaluations.
  return w * v + (1 - w) * along_y(t);
}

float SimplexNoise::tiledNoise3D(const VecI& period, double x, double y, double z) const {
  x = Wrap(x, period.x);
  y = Wrap(y, period.y);
  z = Wrap(z, period.z);
  // The 2D scheme nested once more, z innermost, then y, then x. In the far corner of the tile
  // this takes eight noise evaluations.
  auto along_z = [&](double px, double py) {
    float v = noise3D(px, py, z);
    if (z <= period.z - 1) return v;
    float t = float(z - period.z), w = EdgeWeight(t);
    return w * v + (1 - w) * noise3D(px, py, t);
  };
  auto along_y = [&](double px) {
    float v = along_z(px, y);
    if (y <= period.y - 1) return v;
    float t = float(y - period.y), w = EdgeWeight(t);
    return w * v + (1 - w) * along_z(px, t);
  };
  float v = along_y(x);
  if (x <= period.x - 1) return v;
  float t = float(x - period.x), w = EdgeWeight(t);
  return w * v + (1 - w) * along_y(t);
}

// --- Octave sums ---

float SimplexNoise::fractal3D(int octaves, NoiseTransform transform, double x, double y, double z,
                              float gain) const {
  // Sums the octaves as PerlinNoise::fractal does, with z scaled along with x and y.
  float sum = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    float value = noise3D(x, y, z);
    if (transform) value = transform(value);
    sum += value * amplitude;
    x *= 2;
    y *= 2;
    z *= 2;
    amplitude *= gain;
  }
  return sum;
}

// period is taken by value because the loop doubles it. With period 4, the second octave samples
// 2x with period 8, so x and x + 4 still meet at the same point. The doubling also runs after the
// last octave, so period · 2^octaves must fit in an int.
float SimplexNoise::tiledFractal2D(VecI2 period, int octaves, NoiseTransform transform, double x, double y,
                                   float gain) const {
  float sum = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    float value = tiledNoise2D(period, x, y);
    if (transform) value = transform(value);
    sum += value * amplitude;
    x *= 2;
    y *= 2;
    period *= 2;  // every octave tiles with the same base tile
    amplitude *= gain;
  }
  return sum;
}

float SimplexNoise::tiledFractal3D(VecI period, int octaves, NoiseTransform transform, double x, double y,
                                   double z, float gain) const {
  float sum = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    float value = tiledNoise3D(period, x, y, z);
    if (transform) value = transform(value);
    sum += value * amplitude;
    x *= 2;
    y *= 2;
    z *= 2;
    // Doubled in step with the coordinates, as in tiledFractal2D, and with the same limit on
    // octaves.
    period = VecI(period.x * 2, period.y * 2, period.z * 2);
    amplitude *= gain;
  }
  return sum;
}

}  // namespace OV
