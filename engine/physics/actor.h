// Actor: one rigid object in the physics scene, static, dynamic or
// kinematic, made from a physical body, one part or one shape. Its shapes
// sit relative to the principal frame of its mass (the backend keeps the
// centre of mass at the body's origin); matrix() and the pose operations
// speak in the caller's frame.
//
// Map: the shape collector | the actor
#pragma once
#include <cstdint>

#include "engine/geometry/shape.h"
#include "engine/math/matrix.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"

namespace OV {

class PhysBody;
struct ActorInfo;
struct PhysActor;
struct PhysMesh;
struct PhysMtrl;
struct PhysPart;

// The density rule: 1 for a value not above 0 on a kinematic actor, else the
// value, never below 0.
inline float ActorDensity(float v, bool kinematic) { return v <= 0 && kinematic ? 1.0f : (v > 0 ? v : 0.0f); }

// --- The shape collector ---
struct ActorShapes {
  struct ShapeRec {
    float density = 0;
    Shape shape;
  };
  struct MeshRec {
    float density = 0;
    Vec scale{1, 1, 1};
    PhysMesh* mesh = nullptr;  // its reference is in phys_meshes
  };
  Memc<ShapeRec> shape;
  Memc<MeshRec> convex, mesh;
  Memc<PhysMesh*> phys_meshes;  // one counted reference each
  const PhysMtrl* material = nullptr;

  ActorShapes() = default;
  ActorShapes(const ActorShapes&) = delete;
  ActorShapes& operator=(const ActorShapes&) = delete;
  ~ActorShapes();

  ActorShapes& add(const PhysPart& part, const Vec& scale, float factor);
  ActorShapes& add(const Shape& s, float density);  // a tube as four boxes
  bool empty() const { return !shape.elms() && !convex.elms() && !mesh.elms(); }
};

// --- The actor ---
class Actor {
 public:
  PhysActor* actor = nullptr;
  bool dynamic = false;  // a rigid body that may move (kinematic or not)
  Mems<PhysMesh*> meshes;
  int32_t ignore_id = 0;

  Actor() = default;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;
  ~Actor() { del(); }

  // Ends the program when the actor cannot be made.
  Actor& create(const PhysBody& phys, float density = 1, const Vec& scale = Vec(1, 1, 1), bool kinematic = false);
  bool createTry(const PhysBody& phys, const Vec& scale = Vec(1, 1, 1), bool kinematic = false, float density = 1);
  bool createPart(const PhysPart& part, const Vec& scale = Vec(1, 1, 1), bool kinematic = false, float density = 1);
  bool createShapes(ActorShapes& shapes, bool kinematic = false, float density = 1);
  // The actor sits at anchor, or at the shape's centre without one.
  bool createShape(const Shape& shape, const Vec* anchor = nullptr, bool kinematic = false, float density = 1);
  Actor& del();

  bool is() const { return actor != nullptr; }
  bool kinematic() const;

  // --- Pose ---
  Matrix matrix() const;
  Actor& setMatrix(const Matrix& m);
  Actor& setPos(const Vec& pos);
  Vec massCenterWorld() const;

  // --- Motion (dynamic actors; forces only when not kinematic) ---
  Vec velocity() const;
  Vec angularVelocity() const;
  float mass() const { return dynamic ? mass_ : 0; }
  Actor& addVelocity(const Vec& vel);
  Actor& addForce(const Vec& force);
  Actor& addForce(const Vec& force, const Vec& pos);
  Actor& addImpulse(const Vec& impulse, const Vec& pos);
  Actor& setKinematic(bool on);

  // --- Filters and material ---
  uint8_t group() const;
  Actor& setGroup(uint8_t group);  // groups above 31 are ignored
  bool setMaterial(const PhysMtrl* m);  // null: the default material
  bool ignored(const ActorInfo& info) const;

  // Physics' delete empties every actor still placed (its backend objects
  // go with the world): is() false and reads give defaults afterwards.
  static void EmptyAll();

 private:
  void link();    // into the list of placed actors, under the physics write lock
  void unlink();
  void clear();   // the fields of an actor without a backend object
  bool place(const struct ActorBuild& build);
  bool place(const struct ActorBuild& build, const Matrix& pose);
  bool pushable() const;  // dynamic and not kinematic

  Matrix com_ = Matrix(Matrix3Identity, Vec(0, 0, 0));      // the body's frame in the actor's
  Matrix com_inv_ = Matrix(Matrix3Identity, Vec(0, 0, 0));
  float mass_ = 0;
  Vec inertia_{0, 0, 0};
  Actor* prev_ = nullptr;  // the list of placed actors
  Actor* next_ = nullptr;
};

}  // namespace OV
