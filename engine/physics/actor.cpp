// Actors: the shape collector, the density rule, mass and principal frame,
// and the operations on the placed body.
//
// Map: shape collector | building (shapes to backend shapes and masses) |
//      creation | life | pose | motion | filters and material
#include "engine/physics/actor.h"

#include <cmath>
#include <cstdio>

#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/physics/mass_props.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_cook.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace OV {

namespace {

// Shapes and mesh parts become backend shapes in the actor's frame while their masses are summed
// in an ActorBuild; place() then finds the principal frame, shifts the shapes into it and adds the
// body to the world. The com_ and com_inv_ pair found there converts between the caller's frame
// and the body's in the pose calls. The create functions empty the actor first, and set group and
// material after place(), since both setters need a body. Placed actors form one intrusive list,
// guarded by the physics write lock, which EmptyAll() drains.
constexpr float TubeBoxWeight = 0.3927f;  // four boxes weigh as the cylinder
constexpr float Sqrt2Half = 0.70710677f;
constexpr float Pi = 3.14159265f;

bool IsOne(const Vec& s) { return s.x == 1 && s.y == 1 && s.z == 1; }

Matrix Inverse(const Matrix& m) {
  Matrix out;
  m.inverse(out);
  return out;
}

// With row vectors the left matrix applies first, so Mul(local, com_inv_) reads as shape to actor
// to body.
Matrix Mul(const Matrix& a, const Matrix& b) {
  Matrix out;
  a.mul(b, out);
  return out;
}

// The physics write lock, when it exists yet.
struct PhysicsWrite {
  // Remembered once, so the destructor leaves the lock exactly when the constructor entered it.
  // The create functions hold it while del() may enter it again, so the lock has to accept nested
  // writes from one thread.
  bool locked = Physics.lock.isInitialised();
  PhysicsWrite() {
    if (locked) Physics.lock.enterWrite();
  }
  ~PhysicsWrite() {
    if (locked) Physics.lock.leaveWrite();
  }
};

}  // namespace

// --- Shape collector ---
ActorShapes::~ActorShapes() {
  // Gives back the references add() took; an actor built from the collector holds its own.
  for (int i = phys_meshes.elms() - 1; i >= 0; i--) PhysMesh::release(phys_meshes[i]);
}

// Shape types outside the cases below are passed over without a record, so the collector may stay
// empty.
ActorShapes& ActorShapes::add(const Shape& s, float density) {
  if (s.type == SHAPE_TUBE) {
    const Tube& t = s.tube;
    Vec up = t.up;
    float len = up.length();
    up = len > 0 ? up / len : Vec(0, 1, 0);
    // The square cross-section has its corners on the tube's circle: for r = 1 the half sides are
    // 0.7071 and the corner lies 1 from the axis.
    Vec half(t.r * Sqrt2Half, t.h * 0.5f, t.r * Sqrt2Half);
    for (int i = 0; i < 4; i++) {
      Matrix m;
      m.setUp(up);
      // Turns of 0, 22.5, 45 and 67.5 degrees spread the corners evenly, because a square repeats
      // after 90.
      m.rotateAroundY(float(i) * Pi / 8);
      // Set after the turn, so the turn cannot move it.
      m.pos = t.pos;
      ShapeRec& r = shape.New();
      // One box holds 2·r²·h, four hold 8·r²·h, and the cylinder holds π·r²·h, hence the weight
      // π/8 = 0.3927.
      r.density = density * TubeBoxWeight;
      r.shape = Shape(OBox(Box(-half, half), m));
    }
    return *this;
  }
  switch (s.type) {
    case SHAPE_BOX:
    case SHAPE_OBOX:
    case SHAPE_BALL:
    case SHAPE_CAPSULE:
    case SHAPE_PLANE: {
      ShapeRec& r = shape.New();
      // A plane has no volume; its zero density also makes a non-kinematic actor static in
      // createShapes().
      r.density = s.type == SHAPE_PLANE ? 0 : density;
      r.shape = s;
      break;
    }
    default: break;
  }
  return *this;
}

// Part density and factor are each cut at 0 before multiplying, so two negative values cannot give
// a positive density.
ActorShapes& ActorShapes::add(const PhysPart& part, const Vec& scale, float factor) {
  float density = std::max(part.density, 0.0f) * std::max(factor, 0.0f);
  if (part.type == PHYS_SHAPE) return add(IsOne(scale) ? part.shape : part.shape.scaled(scale), density);
  if (part.type != PHYS_CONVEX && part.type != PHYS_MESH) return *this;
  // Runs before part.mesh is read and checked for its backend mesh; a part still without one is
  // left out while the others go in.
  const_cast<PhysPart&>(part).createPhysx();
  PhysMesh* m = part.mesh;
  if (!m || !(part.type == PHYS_CONVEX ? m->convex : m->mesh)) return *this;
  MeshRec& r = (part.type == PHYS_CONVEX ? convex : mesh).New();
  r.density = density;
  r.scale = scale;
  r.mesh = m;
  // One reference per record, so two parts sharing a mesh count twice and the destructor releases
  // twice.
  PhysMesh::addRef(m);
  phys_meshes.New() = m;
  return *this;
}

// --- Building ---
// Backend shapes in the actor's frame with the mass of each.
struct ActorBuild {
  Memc<phys_backend::BodyShape> shapes;
  // Sum over the shapes so far, about their common centre, in the actor's frame.
  MassProps mass;
  bool dynamic = false, kinematic = false;
};

namespace {

void AddMass(ActorBuild& b, const MassProps& local, const Matrix& at) { b.mass += local.transformed(at); }

// False for a shape type actors do not take.
bool AppendShape(ActorBuild& b, const Shape& s, float density) {
  phys_backend::BodyShape out;
  switch (s.type) {
    // Succeeds without appending anything.
    case SHAPE_NONE: return true;
    case SHAPE_BOX:
      out.kind = phys_backend::BODY_BOX;
      out.half = s.box.size() * 0.5f;
      out.local = Matrix(Matrix3Identity, s.box.center());
      AddMass(b, BoxMass(out.half, density), out.local);
      break;
    case SHAPE_OBOX:
      out.kind = phys_backend::BODY_BOX;
      out.half = s.obox.box.size() * 0.5f;
      // The box centre is given in the box's own frame, so it goes through the whole matrix, while
      // the orientation comes from the 3x3 part alone.
      out.local = Matrix(Matrix3(s.obox.matrix), s.obox.box.center() * s.obox.matrix);
      AddMass(b, BoxMass(out.half, density), out.local);
      break;
    case SHAPE_BALL:
      out.kind = phys_backend::BODY_SPHERE;
      out.r = s.ball.r;
      out.local = Matrix(Matrix3Identity, s.ball.pos);
      AddMass(b, BallMass(out.r, density), out.local);
      break;
    case SHAPE_CAPSULE: {
      const Capsule& c = s.capsule;
      // h is the full height with both caps. For h = 2 and r = 0.5 the straight half height is 2 /
      // 2 - 0.5 = 0.5; at h = 1 no straight part is left and a ball is used.
      if (c.h > 2 * c.r) {
        Vec up = c.up;
        float len = up.length();
        // A zero axis falls back to +Y instead of dividing by zero. CapsuleMass() has its axis
        // along y, which setUp() aligns with this direction.
        up = len > 0 ? up / len : Vec(0, 1, 0);
        out.kind = phys_backend::BODY_CAPSULE;
        out.r = c.r;
        out.half_height = c.h * 0.5f - c.r;
        out.local = Matrix(Matrix3().setUp(up), c.pos);
        AddMass(b, CapsuleMass(out.r, out.half_height, density), out.local);
      } else {
        out.kind = phys_backend::BODY_SPHERE;  // the capsule's bounding ball
        out.r = std::max(c.r, c.h * 0.5f);
        out.local = Matrix(Matrix3Identity, c.pos);
        AddMass(b, BallMass(out.r, density), out.local);
      }
      break;
    }
    // Adds a shape but no mass; the y axis of its frame is the normal.
    case SHAPE_PLANE: {
      Vec n = s.plane.normal;
      float len = n.length();
      out.kind = phys_backend::BODY_PLANE;
      out.local = Matrix(Matrix3().setUp(len > 0 ? n / len : Vec(0, 1, 0)), s.plane.pos);
      break;
    }
    default: return false;
  }
  b.shapes.New() = out;
  return true;
}

// The hull's mass from its polygons, fanned into triangles, scaled.
MassProps HullMass(const PhysMesh& m, const Vec& scale, float density) {
  CookedHull h;
  MassProps p;
  // Unreadable cooked data gives zero mass, and place() then keeps the identity mass frame.
  if (!ReadHull(m.cooked.data(), m.cooked.elms(), h)) return p;
  Memc<Vec> pts;
  // Scaling the points first makes volume, centre and inertia come out right for uneven scales
  // too.
  for (const Vec& v : h.points) pts.New() = v * scale;
  Memc<int32_t> ind;
  // A mirroring scale such as (-1, 1, 1) turns the winding inside out. Swapping two corners
  // restores it; otherwise the signed volume would be negative and PolyhedronMass() would return
  // no mass.
  bool flip = scale.x * scale.y * scale.z < 0;
  // A polygon with n corners gives n - 2 triangles around its first corner: a quad 0 1 2 3 becomes
  // 0 1 2 and 0 2 3, and fewer than three corners give none.
  for (const CookedHull::Polygon& poly : h.polygons)
    for (int i = 1; i + 1 < poly.count; i++) {
      ind.New() = h.corners[poly.first];
      ind.New() = h.corners[poly.first + (flip ? i + 1 : i)];
      ind.New() = h.corners[poly.first + (flip ? i : i + 1)];
    }
  return PolyhedronMass(pts.data(), ind.data(), ind.elms() / 3, density);
}

void AppendCooked(ActorBuild& b, const PhysMesh& m, bool hull, const Vec& scale, float density) {
  phys_backend::BodyShape out;
  out.kind = hull ? phys_backend::BODY_CONVEX : phys_backend::BODY_MESH;
  out.cooked = hull ? m.convex : m.mesh;
  out.scale = scale;
  b.shapes.New() = out;
  if (hull) {
    // HullMass() works on scaled points already in the actor's frame, so no further transform is
    // needed.
    AddMass(b, HullMass(m, scale, density), MatrixIdentity);
  } else {
    // Meshes move only as kinematic bodies: their box stands in for a volume.
    Box box = m.box;
    AddMass(b, BoxMass(box.size() * scale * 0.5f, density), Matrix(Matrix3Identity, box.center() * scale));
  }
}

}  // namespace

// --- Creation ---
bool Actor::place(const ActorBuild& b) { return place(b, MatrixIdentity); }

// Callers hold the write lock, since link() changes the shared list. On failure they call del() to
// reset the fields set here.
bool Actor::place(const ActorBuild& b, const Matrix& pose) {
  phys_backend::World* w = Physx.scene.load();
  if (!w || !b.shapes.elms()) return false;
  com_ = com_inv_ = MatrixIdentity;
  mass_ = 0;
  inertia_.zero();
  // Static or massless builds keep the identity frame and zero mass, so body and actor frames
  // coincide.
  if (b.dynamic && b.mass.mass > 0) {
    Vec moments;
    Matrix3 axes;
    Diagonalize(b.mass.inertia, moments, axes);
    // Example: a lone box centred at (0, 2, 0) gives com_ that position. Its shape moves to the
    // body's origin, the body is placed 2 higher along the actor's y axis, and matrix() takes the
    // 2 off again.
    com_ = Matrix(axes, b.mass.center);
    com_inv_ = Inverse(com_);
    mass_ = float(b.mass.mass);
    inertia_ = moments;
  }
  Memc<phys_backend::BodyShape> shapes;
  for (const phys_backend::BodyShape& s : b.shapes) {
    phys_backend::BodyShape& c = shapes.New();
    c = s;
    c.local = Mul(s.local, com_inv_);
  }
  phys_backend::BodyDesc d;
  d.dynamic = b.dynamic;
  d.kinematic = b.kinematic;
  d.mass = mass_;
  d.inertia = inertia_;
  PhysFilterData sim;
  // The mask 1u is the bit of group 0, matching the 1 << g that setGroup() writes.
  actor = phys_backend::AddBody(w, shapes.data(), shapes.elms(), d, Mul(com_, pose), sim, 1u);
  if (!actor) return false;
  dynamic = b.dynamic;
  // Linked after the backend has accepted the body, so a failed attempt leaves no entry in the
  // list.
  link();
  return true;
}

// An empty collector counts as success and leaves the actor without a body; a missing world is a
// failure.
bool Actor::createShapes(ActorShapes& s, bool kinematic, float density) {
  PhysicsWrite write;
  del();
  if (s.empty()) return true;
  if (!Physx.scene.load()) return false;
  ActorBuild b;
  b.kinematic = kinematic;
  // One triangle mesh makes the whole actor static unless it is kinematic, and so does one shape
  // or hull of zero density in the loops below.
  b.dynamic = kinematic || (density > 0 && !s.mesh.elms());
  for (const ActorShapes::ShapeRec& r : s.shape) b.dynamic = b.dynamic && (kinematic || r.density > 0);
  for (const ActorShapes::MeshRec& r : s.convex) b.dynamic = b.dynamic && (kinematic || r.density > 0);
  // Zero densities count as 1 on a kinematic actor, both here and per record, so 0 and 0 give 1 ·
  // 1 = 1. The body thus has a mass ready if setKinematic(false) comes later.
  const float factor = ActorDensity(density, kinematic);
  for (const ActorShapes::ShapeRec& r : s.shape)
    if (!AppendShape(b, r.shape, ActorDensity(r.density, kinematic) * factor)) return del(), false;
  for (const ActorShapes::MeshRec& r : s.convex)
    AppendCooked(b, *r.mesh, true, r.scale, ActorDensity(r.density, kinematic) * factor);
  for (const ActorShapes::MeshRec& r : s.mesh)
    AppendCooked(b, *r.mesh, false, r.scale, ActorDensity(r.density, kinematic) * factor);
  if (!place(b)) return del(), false;
  meshes.setNum(s.phys_meshes.elms());
  // The actor takes its own references, because the collector drops its own when it goes. This
  // follows place(), so a failed build has none to give back.
  for (int i = 0; i < meshes.elms(); i++) PhysMesh::addRef(meshes[i] = s.phys_meshes[i]);
  setGroup(0);
  setMaterial(s.material);
  return true;
}

bool Actor::createShape(const Shape& shape, const Vec* anchor, bool kinematic, float density) {
  PhysicsWrite write;
  del();
  if (shape.type == SHAPE_NONE) return true;
  if (!Physx.scene.load()) return false;
  // Planes are anchored at their own point, as the centre of a bounding box means nothing for an
  // endless shape.
  Vec at = anchor ? *anchor : (shape.type == SHAPE_PLANE ? shape.plane.pos : Box(shape).center());
  if (shape.type == SHAPE_TUBE) at = anchor ? *anchor : shape.tube.pos;
  // The shape relative to the actor's position.
  Shape local = shape.transformed(Matrix(Matrix3Identity, -at));
  if (shape.type == SHAPE_PLANE) local.plane.pos -= at;  // a matrix leaves planes as they are
  ActorBuild b;
  b.kinematic = kinematic;
  if (shape.type == SHAPE_TUBE) {
    ActorShapes tube;
    // Density 1 leaves just the box weight in the records; the real density is multiplied in
    // below, so 2 gives 0.7854 per box.
    tube.add(local, 1);
    for (const ActorShapes::ShapeRec& r : tube.shape) AppendShape(b, r.shape, r.density * ActorDensity(density, kinematic));
  } else if (!AppendShape(b, local, ActorDensity(density, kinematic))) {
    return false;
  }
  // Planes stay static whatever density or kinematic flag is passed.
  b.dynamic = shape.type != SHAPE_PLANE && (density > 0 || kinematic);
  if (shape.type == SHAPE_PLANE) b.kinematic = false;
  // The shape was shifted by -at and the actor is placed at it, so the shape keeps its world
  // position and matrix().pos equals the anchor.
  if (!place(b, Matrix(Matrix3Identity, at))) return del(), false;
  setGroup(0);
  setMaterial(nullptr);
  return true;
}

// The part's own density is not read here; the caller passes the final value in density.
bool Actor::createPart(const PhysPart& part, const Vec& scale, bool kinematic, float density) {
  if (part.type == PHYS_SHAPE) {
    // Anchoring at the origin keeps the actor's frame equal to the physical body's, with the
    // shape's offset left in the shape.
    const Vec zero(0, 0, 0);
    return createShape(IsOne(scale) ? part.shape : part.shape.scaled(scale), &zero, kinematic, density);
  }
  PhysicsWrite write;
  del();
  // Any other part type leaves the actor empty and counts as success.
  if (part.type != PHYS_CONVEX && part.type != PHYS_MESH) return true;
  const_cast<PhysPart&>(part).createPhysx();
  PhysMesh* m = part.mesh;
  bool hull = part.type == PHYS_CONVEX;
  if (!Physx.scene.load() || !m || !(hull ? m->convex : m->mesh)) return false;
  ActorBuild b;
  b.kinematic = kinematic;
  b.dynamic = kinematic || (hull && density > 0);  // triangle meshes are never simulated dynamic
  AppendCooked(b, *m, hull, scale, ActorDensity(density, kinematic));
  if (!place(b)) return del(), false;
  meshes.setNum(1);
  PhysMesh::addRef(meshes[0] = m);
  setGroup(0);
  setMaterial(nullptr);
  return true;
}

bool Actor::createTry(const PhysBody& phys, const Vec& scale, bool kinematic, float density) {
  if (!phys.parts.elms()) return del(), true;
  if (phys.parts.elms() == 1) {
    // Each factor goes through the density rule separately, so a kinematic body with final density
    // 0 and density 3 gets 1 · 3 = 3.
    float d = ActorDensity(phys.finalDensity(), kinematic) * ActorDensity(density, kinematic);
    if (!createPart(phys.parts[0], scale, kinematic, d)) return false;
    // Replaces the default material createPart() has just set; a body without one gets the default
    // again.
    setMaterial(phys.material);
    return true;
  }
  ActorShapes shapes;
  shapes.material = phys.material;
  // The body's final density multiplies each part's own density here, and the density argument
  // follows in createShapes().
  for (const PhysPart& p : phys.parts) shapes.add(p, scale, phys.finalDensity());
  return createShapes(shapes, kinematic, density);
}

namespace {

const char* YesNo(bool v) { return v ? "Yes\n" : "No\n"; }

// A body that is not in the cache gets an empty name.
Str BodyName(const PhysBody& phys) {
  return PhysBodyCache().contains(&phys) ? PhysBodyCache().name(&phys) : Str();
}

}  // namespace

Actor& Actor::create(const PhysBody& phys, float density, const Vec& scale, bool kinematic) {
  if (!Physics.created()) Exit(u"Attempting to create an actor without creating Physics first.");
  // createTry() takes scale and kinematic before density, unlike create().
  if (createTry(phys, scale, kinematic, density)) return *this;
  // Walks from the end, so the report describes the last convex or mesh part. Bodies without such
  // parts get the general message further down.
  for (int i = phys.parts.elms() - 1; i >= 0; i--) {
    const PhysPart& p = phys.parts[i];
    if (p.type != PHYS_CONVEX && p.type != PHYS_MESH) continue;
    const PhysMesh* m = p.mesh;
    bool hull = p.type == PHYS_CONVEX;
    Str text = "Can't create actor from ";
    text += hull ? "PHYS_CONVEX" : "PHYS_MESH";
    text += " physical body.\nPhysics Engine Used: ";
    text += phys_backend::Name();
    text += "\nUniversal Data Available: ";
    text += YesNo(m && m->base);
    text += "PhysX Data Available: ";
    text += YesNo(m && m->cooked.elms());
    text += "Bullet Data Available: ";
    text += YesNo(m && m->extra.elms());
    text += "PhysX Mesh Available: ";
    text += YesNo(m && (hull ? m->convex : m->mesh));
    text += "PhysBody file: \"";
    text += BodyName(phys);
    text += "\"";
    Exit(text);
  }
  char numbers[160];
  // Very large floats can print over 40 characters each; snprintf then cuts the text at the
  // array's end.
  std::snprintf(numbers, sizeof(numbers), "%.3f\nscale = %.3f, %.3f, %.3f\nkinematic = %d", double(density),
                double(scale.x), double(scale.y), double(scale.z), kinematic ? 1 : 0);
  Str text = "Can't create actor:\nActor.create(C PhysBody &phys, Flt density, C Vec &scale, Bool kinematic);\ndensity = ";
  text += numbers;
  text += "\nphys = \"";
  text += BodyName(phys);
  text += "\"";
  Exit(text);
}

// --- Life ---
namespace {
Actor* placed = nullptr;  // the head of the placed actors, under the physics write lock
}

// Inserts at the head, so the newest actor comes first and no walk is needed.
void Actor::link() {
  prev_ = nullptr;
  next_ = placed;
  if (placed) placed->prev_ = this;
  placed = this;
}

// An actor outside the list has null links and is not the head, so nothing changes for it.
void Actor::unlink() {
  if (prev_) prev_->next_ = next_;
  else if (placed == this) placed = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

// Does not touch the list or the backend; an actor that was placed must be unlinked first, or the
// list would keep pointing at it.
void Actor::clear() {
  actor = nullptr;
  dynamic = false;
  // Id 0 means none was taken. Both directions of each pair are cleared before the id is released,
  // so its next holder does not inherit ignored pairs.
  if (ignore_id) {
    for (uint32_t i = 0; i < 1024; i++) Physx.setIgnored(uint32_t(ignore_id), i, false), Physx.setIgnored(i, uint32_t(ignore_id), false);
    Physx.actor_ids.release(uint32_t(ignore_id));
    ignore_id = 0;
  }
  for (int i = meshes.elms() - 1; i >= 0; i--) PhysMesh::release(meshes[i]);
  meshes.del();
  com_ = com_inv_ = MatrixIdentity;
  mass_ = 0;
  inertia_.zero();
}

void Actor::EmptyAll() {
  PhysicsWrite write;
  // unlink() moves the head on, so the loop ends when the list is empty; mesh references and
  // ignore ids are given back on the way.
  while (Actor* a = placed) {
    a->unlink();
    a->clear();
  }
}

Actor& Actor::del() {
  // Without a body the lock is not taken, but the fields still return to their defaults.
  if (!actor) return clear(), *this;
  PhysicsWrite write;
  if (actor) {  // physics' delete may have emptied it meanwhile
    // The body leaves the world before clear() drops the mesh references its shapes rely on.
    if (phys_backend::World* w = Physx.scene.load()) phys_backend::Remove(w, actor);
    unlink();
  }
  clear();
  return *this;
}

bool Actor::kinematic() const { return actor && dynamic && phys_backend::Kinematic(actor); }
bool Actor::pushable() const { return actor && dynamic && !phys_backend::Kinematic(actor); }

// --- Pose ---
Matrix Actor::matrix() const { return actor ? Mul(com_inv_, phys_backend::Pose(actor)) : MatrixIdentity; }

// The inverse of matrix(): the caller's frame is turned into the body's before it is stored.
Actor& Actor::setMatrix(const Matrix& m) {
  if (phys_backend::World* w = Physx.scene.load(); w && actor) phys_backend::SetPose(w, actor, Mul(com_, m));
  return *this;
}

// Goes through the full matrix because the body's origin is the centre of mass, not the actor's
// position; the orientation is kept.
Actor& Actor::setPos(const Vec& pos) {
  Matrix m = matrix();
  m.pos = pos;
  return setMatrix(m);
}

// The body's origin is the centre of mass for an actor with mass; otherwise it is the actor's own
// position.
Vec Actor::massCenterWorld() const { return actor ? phys_backend::Pose(actor).pos : Vec(0, 0, 0); }

// --- Motion ---
Vec Actor::velocity() const { return actor && dynamic ? phys_backend::LinearVelocity(actor) : Vec(0, 0, 0); }
Vec Actor::angularVelocity() const { return actor && dynamic ? phys_backend::AngularVelocity(actor) : Vec(0, 0, 0); }

Actor& Actor::addVelocity(const Vec& vel) {
  if (pushable()) phys_backend::AddLinearVelocity(Physx.scene.load(), actor, vel);
  return *this;
}

// Acting at the centre of mass, the force adds no spin.
Actor& Actor::addForce(const Vec& force) { return addForce(force, massCenterWorld()); }

// Force times the step length gives the impulse: 100 with a current_dt of 0.02 gives 2.
Actor& Actor::addForce(const Vec& force, const Vec& pos) { return addImpulse(force * Physics.current_dt, pos); }

Actor& Actor::addImpulse(const Vec& impulse, const Vec& pos) {
  if (pushable()) phys_backend::ApplyImpulse(Physx.scene.load(), actor, impulse, pos);
  return *this;
}

// Static actors are left alone. The mass and inertia kept from place() are handed over so the
// backend can simulate the body again when the flag goes off.
Actor& Actor::setKinematic(bool on) {
  if (!actor || !dynamic || phys_backend::Kinematic(actor) == on) return *this;
  PhysicsWrite write;
  if (phys_backend::World* w = Physx.scene.load()) phys_backend::SetKinematic(w, actor, on, mass_, inertia_);
  return *this;
}

// --- Filters and material ---
uint8_t Actor::group() const { return actor ? uint8_t(actor->sim.word0 & 0xFF) : 0; }

Actor& Actor::setGroup(uint8_t g) {
  // The mask has 32 bits, so a shift by more than 31 would be undefined.
  if (g > 31 || !actor) return *this;
  PhysFilterData sim;
  sim.word0 = g;
  // The whole filter is rewritten, so the ignore id must go in again or changing the group would
  // drop it.
  sim.word1 = uint32_t(ignore_id);
  if (phys_backend::World* w = Physx.scene.load()) phys_backend::SetFilter(w, actor, sim, 1u << g);
  return *this;
}

bool Actor::setMaterial(const PhysMtrl* m) {
  const PhysMtrl* use = m ? m : &Physics.default_material;
  // A material without its backend object is refused and the previous one stays.
  if (!use->material || !actor) return false;
  // The pointer itself is kept, so the material has to outlive its use by the actor.
  actor->material = use;
  if (phys_backend::World* w = Physx.scene.load(); w && dynamic)
    phys_backend::SetDamping(w, actor, use->damping(), use->adamping());
  return true;
}

bool Actor::ignored(const ActorInfo& info) const {
  // With either side missing there is no pair to look up, so the answer is false.
  if (!actor || !info.actor) return false;
  return PhysicsClass::actorsIgnored(actor, info.actor);
}

}  // namespace OV
