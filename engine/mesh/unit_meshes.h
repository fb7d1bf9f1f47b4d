// The renderer's three unit meshes: a box from -1 to 1, the same box turned
// inside out, and a ball of radius 1. MeshInstall binds their creation and
// release to the renderer's steps; the launcher calls it before the display
// exists.
#pragma once
#include "engine/mesh/mesh_render.h"

namespace OV {

extern MeshRender UnitBox, UnitBoxReversed, UnitBall;

void CreateUnitMeshes();
void DeleteUnitMeshes();
void MeshInstall();

}  // namespace OV
