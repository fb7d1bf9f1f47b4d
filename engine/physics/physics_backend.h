// The physics backend: the one layer that knows the physics library (Bullet).
// The manager, materials, rays and reports see it only through these plain
// records and functions. Objects placed in the world are PhysActor records;
// test hooks place static boxes, triangle meshes and falling boxes until
// actors exist.
//
// Map: allocator and version | scene description | world | materials |
//      placed objects | rays | contact pairs
#pragma once
#include <cstdint>

#include "engine/math/matrix.h"
#include "engine/math/vec.h"
#include "engine/memory/mems.h"

namespace OV {

struct PhysMtrl;
struct CookedHull;
struct CookedMesh;

// Filter data as the engine fills it: simulation word 0 the collision group
// (0..31) in its low byte, word 1 the ignore id (0 none), word 2 extra pair
// flags; the query word holds the group as a bit.
struct PhysFilterData {
  uint32_t word0 = 0, word1 = 0, word2 = 0, word3 = 0;
};

// A triangle mesh's own copy of its triangles (quads already split), kept for
// the face normals of ray hits.
struct PhysMeshSource {
  Mems<Vec> vtx;
  Mems<int32_t> ind;  // 3 per triangle
  Vec scale{1, 1, 1};
};

// What the backend places: one shape on one body.
struct PhysActor {
  PhysFilterData sim;
  uint32_t query = 0;       // query filter word 0 (also the library proxy's filter group)
  bool simulation = true;   // takes part in collisions
  bool trigger = false;
  bool dynamic = false;     // dynamic and not kinematic
  void* user = nullptr;
  void* obj = nullptr;
  const PhysMtrl* material = nullptr;  // null: the manager's default material
  PhysMeshSource* mesh = nullptr;      // triangle meshes only
  void* body = nullptr;                // the library's object
};

namespace phys_backend {

struct World;

// --- Allocator and version ---
// Installs the counting allocator once per process (before the library
// allocates anything); every allocation counts in Physx.allocations.
void InstallAllocator();
const char* Name();     // "Bullet"
const char* Version();  // from the library's version constant, "3.24"
#if OV_TEST_HOOKS
void FailNextAllocation();  // the next allocation reports out of memory
// The library's own world object (a btDiscreteDynamicsWorld), for benchmarks
// that set the library's calls beside ours on the same world.
void* LibraryWorld(World* w);
#endif

// --- Scene description: the library's world settings in the terms the
// engine checks before making the world ---
struct SceneDesc {
  bool filter_shader = true;
  int32_t filter_data_size = 0;  // must agree with filter_data
  const void* filter_data = nullptr;
  int32_t regions = 0;           // at most 256
  bool dispatcher = false;
  uint32_t contact_report_buffer = 8192;
  float bounce_threshold = 2.0f, friction_offset = 0.04f, ccd_max_separation = 0.04f, solver_offset_slop = 0;
  float ccd_threshold = 1e30f, wake_counter = 0.4f;
  int32_t static_structure = 0;   // 0 static AABB tree, 1 dynamic AABB tree, 2 none
  int32_t rebuild_rate_hint = 100;
  uint32_t max_contact_blocks = 65536, contact_blocks = 256;
  bool adaptive_force = false, stabilization = false;
  Vec bounds_min{-1e37f, -1e37f, -1e37f}, bounds_max{1e37f, 1e37f, 1e37f};
  bool tgs = false;  // recorded and reported; the library has one solver
};
bool SceneDescValid(const SceneDesc& d);

// --- World ---
struct World;
World* CreateWorld(const SceneDesc& d);
void DestroyWorld(World* w);  // removes and frees every placed object
void SetGravity(World* w, const Vec& g);
void Simulate(World* w, float dt);  // one step; serialised with queries
int32_t Actors(World* w);

// --- Materials (the library has none of its own: plain records read by the
// combined friction and restitution callbacks) ---
// Friction is static while a contact does not slide, dynamic once it does.
struct Material {
  float static_friction = 0, dynamic_friction = 0, restitution = 0;
  uint8_t friction_combine = 0, restitution_combine = 0;  // PHYS_COMBINE
  void* user = nullptr;
};
Material* CreateMaterial(float static_friction, float dynamic_friction, float restitution);
void ReleaseMaterial(Material* m);
// With the physics object: every material still alive, each owner told first
// (orphaned gets the material's user pointer).
void ReleaseAllMaterials(void (*orphaned)(void* user) = nullptr);
void SetStaticFriction(Material* m, float v);
void SetDynamicFriction(Material* m, float v);
void SetRestitution(Material* m, float v);
void SetFrictionCombine(Material* m, uint8_t mode);
void SetRestitutionCombine(Material* m, uint8_t mode);
int64_t MaterialCalls();
// The material of objects placed without one (the manager's default material).
void SetDefaultMaterial(const Material* m);  // setter calls so far, for the one-call-per-change rule
// The pair's value by the stronger of the two combine modes (average < min <
// multiply < max).
float Combine(uint8_t mode_a, float a, uint8_t mode_b, float b);

// --- Placed objects (test hooks until actors exist) ---
PhysActor* AddBox(World* w, const Vec& half, const Matrix& pose, float mass, const PhysFilterData& sim,
                  uint32_t query, bool trigger = false);
// Triangles (3 indexes each) then quads (4 each, split as (a, b, d), (d, b, c)).
PhysActor* AddTriangleMesh(World* w, const Vec* vtx, int vtxs, const int32_t* tris, int tri_count,
                           const int32_t* quads, int quad_count, const Vec& scale, const Matrix& pose,
                           const PhysFilterData& sim, uint32_t query);
void Remove(World* w, PhysActor* a);
Matrix Pose(const PhysActor* a);  // orientation and position, unscaled
void SetPose(World* w, PhysActor* a, const Matrix& pose);  // moved at once, velocities kept

// --- Cooked shapes: a btConvexHullShape, or a btBvhTriangleMeshShape over
// arrays the shape owns; made from checked cooked records (phys_cook.h) ---
struct CookedShape;
CookedShape* CreateConvexShape(const CookedHull& hull);
CookedShape* CreateMeshShape(const CookedMesh& mesh);
void ReleaseShape(CookedShape* shape);
int32_t ShapeVertexCount(const CookedShape* shape);
void* LibraryShape(const CookedShape* shape);  // the library's shape, for the backend's bodies

// --- Rigid actors: shapes on one body whose origin is its centre of mass ---
enum BODY_SHAPE : uint8_t { BODY_BOX, BODY_SPHERE, BODY_CAPSULE, BODY_PLANE, BODY_CONVEX, BODY_MESH };
struct BodyShape {
  uint8_t kind = BODY_BOX;
  Matrix local = Matrix(Matrix3Identity, Vec(0, 0, 0));  // in the body's frame; capsules along y, planes' normal y
  Vec half{0, 0, 0};        // boxes
  float r = 0, half_height = 0;  // spheres and capsules
  CookedShape* cooked = nullptr;  // hulls and meshes: shared, never freed with the body
  Vec scale{1, 1, 1};
};
struct BodyDesc {
  bool dynamic = false, kinematic = false;
  float mass = 0;
  Vec inertia{0, 0, 0};  // principal moments
};
// Every number is checked: non-finite sizes, poses or masses are refused
// with an invalid-parameter report (code 4).
PhysActor* AddBody(World* w, const BodyShape* shapes, int count, const BodyDesc& d, const Matrix& pose,
                   const PhysFilterData& sim, uint32_t query);
Vec LinearVelocity(const PhysActor* a);
Vec AngularVelocity(const PhysActor* a);
void AddLinearVelocity(World* w, PhysActor* a, const Vec& v);
void ApplyImpulse(World* w, PhysActor* a, const Vec& impulse, const Vec& world_pos);
// Dynamic bodies only; off restores the mass and inertia given.
void SetKinematic(World* w, PhysActor* a, bool on, float mass, const Vec& inertia);
bool Kinematic(const PhysActor* a);
void SetDamping(World* w, PhysActor* a, float linear, float angular);
void SetFilter(World* w, PhysActor* a, const PhysFilterData& sim, uint32_t query);

// --- Rays ---
struct Hit {
  PhysActor* actor = nullptr;
  int32_t face = -1;  // the source triangle, -1 for shapes without faces
  float dist = 0;
  Vec pos{0, 0, 0}, nrm{0, 0, 0};
};
// The ray runs from start to start + move, of the given length (|move|). Answer false to stop.
using HitFunc = bool (*)(const Hit& hit, void* user);
bool RayClosest(World* w, const Vec& start, const Vec& move, float length, uint32_t groups, Hit& out);
bool RayAny(World* w, const Vec& start, const Vec& move, float length, uint32_t groups);
void RayAll(World* w, const Vec& start, const Vec& move, float length, uint32_t groups, HitFunc func, void* user);

// --- Contact pairs after a step ---
enum PairStatus : uint8_t { PAIR_FOUND, PAIR_PERSISTS, PAIR_LOST };
struct ContactPoint {
  Vec pos, normal;
  float impulse;
};
struct Pair {
  PhysActor* a;
  PhysActor* b;
  PairStatus status;
  const ContactPoint* points;
  int point_count;  // none for lost pairs
};
// Every touching pair of the last step and every pair that stopped touching
// since the step before, found by diffing the pair sets.
using PairFunc = void (*)(const Pair& pair, void* user);
void Pairs(World* w, PairFunc func, void* user);
// Drops the pair set (nobody listens): the next walk finds every touching pair.
void ForgetPairs(World* w);

}  // namespace phys_backend
}  // namespace OV
