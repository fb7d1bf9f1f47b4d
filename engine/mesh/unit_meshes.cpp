/*
 * Builds the shared GPU meshes one after another from a single scratch MeshBase, and puts the
 * create and delete functions into the renderer's hooks.
 */
#include "engine/mesh/unit_meshes.h"

#include "engine/mesh/mesh_base.h"
#include "engine/render/renderer.h"

namespace OV {

MeshRender UnitBox, UnitBoxReversed, UnitBall;

namespace {

constexpr uint8_t Compress = MESH_COMPRESS_POS_HALF;
constexpr int BallResolution = 12;

}  // namespace

void CreateUnitMeshes() {
  MeshBase m;
  // Scale 2 with position -1 takes 0 to -1 and 1 to 1.
  m.createBox(Matrix().setScalePos(Vec(2), Vec(-1))).optimize();
  UnitBox.create(m, ~uint64_t(0), Compress);
  // Turns the box still held in m, so this must come before m becomes the ball.
  m.reverse();
  UnitBoxReversed.create(m, ~uint64_t(0), Compress);
  m.createIcoBall(Ball(1, VecZero), 0, BallResolution).optimize();
  UnitBall.create(m, ~uint64_t(0), Compress);
}

void DeleteUnitMeshes() {
  UnitBox.del();
  UnitBoxReversed.del();
  UnitBall.del();
}

void MeshInstall() {
  RendererHooks.createUnitMeshes = CreateUnitMeshes;
  RendererHooks.deleteUnitMeshes = DeleteUnitMeshes;
}

}  // namespace OV
