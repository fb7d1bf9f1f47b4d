/*
 * Gives one tagged value the operations of whichever primitive it holds: a switch on the type
 * forwards to that primitive's own method or works on its fields directly. The bounding box has
 * closed formulas for tubes, capsules and tori, and goes through corner points for edges and
 * pyramids. Saving writes a version, the type and the primitive's bytes; loading reads the same
 * order into a temporary and takes it over only when everything succeeded.
 */
#include "engine/geometry/shape.h"

#include <algorithm>

#include "engine/file/file.h"

namespace OV {

namespace {

// Bytes of each type's data in the record, by type code.
constexpr int RecordSize[SHAPE_NUM] = {0, 12, 24, 16, 24, 72, 12, 16, 32, 32, 32, 36, 44, 24};
// The records are the primitives' floats in memory order (the ball aside).
static_assert(RecordSize[SHAPE_POINT] == sizeof(Vec) && RecordSize[SHAPE_EDGE] == sizeof(Edge) &&
              RecordSize[SHAPE_RECT] == sizeof(Rect) && RecordSize[SHAPE_BOX] == sizeof(Box) &&
              RecordSize[SHAPE_OBOX] == sizeof(OBox) && RecordSize[SHAPE_CIRCLE] == sizeof(Circle) &&
              RecordSize[SHAPE_BALL] == sizeof(Ball) && RecordSize[SHAPE_CAPSULE] == sizeof(Capsule) &&
              RecordSize[SHAPE_TUBE] == sizeof(Tube) && RecordSize[SHAPE_TORUS] == sizeof(Torus) &&
              RecordSize[SHAPE_CONE] == sizeof(Cone) && RecordSize[SHAPE_PYRAMID] == sizeof(Pyramid) &&
              RecordSize[SHAPE_PLANE] == sizeof(Plane));

// The signed mean, for shapes that must keep one radius under an uneven scale: (1, 2, 3) gives 2.
float PlainAverage(const Vec& s) { return (s.x + s.y + s.z) * 0.33333334f; }

Box TubeBox(const Tube& t) {
  const Vec half = t.up * (t.h * 0.5f);
  const Vec a = t.pos - half, b = t.pos + half;
  Box out;
  for (int i = 0; i < 3; i++) {
    // A disc of radius r across a unit axis reaches r·sqrt(1 - up[i]²) along coordinate i. With up
    // = (0, 1, 0), r = 1 and h = 4 this is 1, 0, 1, so the half size is (1, 2, 1).
    const float k = t.r * SqrtSafe(1 - t.up[i] * t.up[i]);
    out.min[i] = std::min(a[i], b[i]) - k;
    out.max[i] = std::max(a[i], b[i]) + k;
  }
  return out;
}

Box CapsuleBox(const Capsule& c) {
  Vec half(c.r);
  // The height includes the caps, so up to 2r the shape is just a ball. With r = 1 and h = 6 the
  // cap centres lie 2 from the middle, and an upright capsule has the half size (1, 3, 1).
  if (c.h > 2 * c.r) {
    const float k = c.h * 0.5f - c.r;
    half += Vec(std::fabs(c.up.x), std::fabs(c.up.y), std::fabs(c.up.z)) * k;
  }
  return {c.pos - half, c.pos + half};
}

Box TorusBox(const Torus& t) {
  Vec half;
  // The ring is a circle across perp, widened by the tube radius in every direction: perp = (0, 0,
  // 1), R = 3, r = 1 gives (4, 4, 1).
  for (int i = 0; i < 3; i++) half[i] = t.R * SqrtSafe(1 - t.perp[i] * t.perp[i]) + t.r;
  return {t.pos - half, t.pos + half};
}

}  // namespace

// --- Bounding box ---
Box::Box(const Shape& s) {
  switch (s.type) {
    case SHAPE_POINT: min = max = s.point; return;
    // Reads the edge as an array of two points, so p0 and p1 must stay adjacent in Edge.
    case SHAPE_EDGE: from(&s.edge.p0, 2); return;
    // Flat shapes are placed in the plane z = 0, which gives a box without depth.
    case SHAPE_RECT: *this = Box({s.rect.min, 0}, {s.rect.max, 0}); return;
    case SHAPE_BOX: *this = s.box; return;
    case SHAPE_OBOX: *this = Box(s.obox); return;
    case SHAPE_CIRCLE:
      *this = Box({s.circle.pos - s.circle.r, 0}, {s.circle.pos + s.circle.r, 0});
      return;
    case SHAPE_BALL: *this = Box(s.ball); return;
    case SHAPE_CAPSULE: *this = CapsuleBox(s.capsule); return;
    case SHAPE_TUBE: *this = TubeBox(s.tube); return;
    case SHAPE_TORUS: *this = TorusBox(s.torus); return;
    case SHAPE_CONE: *this = Box(s.cone); return;
    case SHAPE_PYRAMID: {
      Vec c[5];
      s.pyramid.corners(c);
      from(c, 5);
      return;
    }
    default: zero(); return;  // none, plane and unknown types
  }
}

// --- Scaling and transforming ---
Shape& Shape::scale(const Vec& s) {
  // Points, edges and boxes take each component of the scale. Circles, balls, tori, cones and
  // pyramids take its mean, for the position as well as the size, so an uneven scale moves them by
  // the same factor on each axis.
  switch (type) {
    case SHAPE_POINT: point *= s; break;
    case SHAPE_EDGE: edge.p0 *= s; edge.p1 *= s; break;
    case SHAPE_RECT: rect.min *= s.xy(); rect.max *= s.xy(); break;
    case SHAPE_BOX: box.min *= s; box.max *= s; break;
    case SHAPE_OBOX: obox.scale(s); break;
    case SHAPE_CIRCLE: {
      const float a = PlainAverage(s);
      circle.r *= a;
      circle.pos *= a;
      break;
    }
    case SHAPE_BALL: {
      const float a = PlainAverage(s);
      ball.r *= a;
      ball.pos *= a;
      break;
    }
    case SHAPE_CAPSULE: capsule.scale(s); break;
    case SHAPE_TUBE: tube.scale(s); break;
    case SHAPE_TORUS: torus.scale(PlainAverage(s)); break;
    case SHAPE_CONE: cone.scale(PlainAverage(s)); break;
    case SHAPE_PYRAMID: pyramid.scale(PlainAverage(s)); break;
    default: break;  // none and plane stay
  }
  return *this;
}

Shape& Shape::mul(const Matrix& m) {
  switch (type) {
    case SHAPE_POINT: point.mul(m); break;
    case SHAPE_EDGE: edge.p0.mul(m); edge.p1.mul(m); break;
    case SHAPE_BOX: box.mul(m); break;
    case SHAPE_OBOX: obox.mul(m); break;
    case SHAPE_BALL: ball.mul(m); break;
    case SHAPE_CAPSULE: capsule.mul(m); break;
    case SHAPE_TUBE: tube.mul(m); break;
    case SHAPE_TORUS: torus.mul(m); break;
    case SHAPE_CONE: cone.mul(m); break;
    case SHAPE_PYRAMID: pyramid.mul(m); break;
    default: break;  // rect, circle, plane and none stay
  }
  return *this;
}

// --- File record ---
bool Shape::save(File& f) const {
  f.putVarUInt(0);
  f.put(type);
  if (type >= SHAPE_NUM) return false;
  if (type == SHAPE_BALL) {
    // Ball keeps its position before its radius in memory, the reverse of the record, so the two
    // are written one by one.
    f.put(ball.r);
    f.put(ball.pos);
  } else if (RecordSize[type]) {
    // All union members start at the same address, so point serves as the start of whichever one
    // is held. An edge record is 26 bytes: version, type and 24 bytes of floats.
    f.put(&point, RecordSize[type]);
  }
  return f.ok;
}

bool Shape::load(File& f) {
  // Cleared first, so that each failing return below leaves an empty shape; the data goes to a
  // temporary until the last check.
  type = SHAPE_NONE;
  Shape read;
  const uint32_t version = f.getVarUInt();
  uint8_t t = SHAPE_NUM;
  if (!f.ok || version != 0 || !f.get(t) || t >= SHAPE_NUM) return false;
  read.type = t;
  if (t == SHAPE_BALL) {
    f.get(read.ball.r);
    f.get(read.ball.pos);
  } else if (RecordSize[t]) {
    f.get(&read.point, RecordSize[t]);
  }
  if (!f.ok) return false;
  *this = read;
  return true;
}

}  // namespace OV
