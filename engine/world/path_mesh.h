// PathMesh: the navigation cell of one area, the Detour tile of its walkable
// surface built by Recast together with the compact heightfield it came from;
// the "PathMesh" chunk body (version 1 written, 0 and 1 read). PathWorld is
// the container that would join cells into one Detour mesh; this system never
// creates that mesh, so joining a cell fails and changes nothing.
//
// Tiles are built with user id 0 and stored exactly as Recast wrote them: the
// cell keeps its area coordinates in `xy`, so saved tiles do not depend on
// where the cell lives in memory.
//
// Map: settings | the cell | the world container
#pragma once
#include <cstdint>

#include <recastnavigation/Recast.h>

#include "engine/math/vec_int.h"
#include "engine/memory/mems.h"
#include "engine/memory/memc.h"

namespace OV {

class File;
class MeshBase;
class PathWorld;

// --- Settings ---
struct PathSettings {
  float area_size = 32.0f;          // one area side, metres
  float radius = 0.33f;             // agent radius, metres
  float height = 2.0f;              // agent height, metres
  float climb = 0.7f;               // highest step climbed, metres
  float slope = 0.7853982f;         // steepest walkable slope, radians
  float cell_size = 0.33333334f;    // wanted voxel size across, metres
  float cell_height = 0.1f;         // voxel height, metres

  PathSettings& setAreaSize(float x);
  PathSettings& setCellSize(float x);
  PathSettings& setCellHeight(float x);
};

// The voxel grid a build of one area uses (all in voxels but cs and ch).
struct PathGrid {
  int n = 1;           // voxels across the area
  float cs = 0, ch = 0;
  int radius = 0, height = 0, climb = 0;
  int size = 0;        // n + 2 * (radius + 3): the grid with its border
};
PathGrid GetPathGrid(const PathSettings& s);

// --- The cell ---
class PathMesh {
 public:
  static constexpr uint32_t Version = 1;
  static constexpr int TileXOffset = 8;   // two int32 tile coordinates in the tile header

  VecI2 xy = VecI2(0, 0);
  PathWorld* owner = nullptr;   // always null here
  Mems<uint8_t> tile;           // Detour tile data
  Mems<uint8_t> tile_rebuilt;   // emptied by del, never filled
  Mems<uint8_t> chf_compressed; // as read from a file; empty after a build
  rcCompactHeightfield chf;     // arrays from rcAlloc

  PathMesh();
  ~PathMesh() { del(); }
  PathMesh(const PathMesh&) = delete;
  PathMesh& operator=(const PathMesh&) = delete;

  // Builds the cell from geometry in world coordinates. False on a Recast
  // failure (the tile is then empty); geometry with nothing walkable gives an
  // empty cell and true.
  bool create(const MeshBase& geometry, VecI2 xy, const PathSettings& s);
  PathMesh& del();

  bool save(File& f) const;
  bool load(File& f);  // any failure empties the cell
};

void NewPathMesh(PathMesh*& p);
void DeletePathMesh(PathMesh*& p);

// --- The world container ---
class PathWorld {
 public:
  void* nav_mesh = nullptr;   // a Detour mesh, never created here
  void* nav_query = nullptr;
  Memc<PathMesh*> cells;

  PathWorld() = default;
  ~PathWorld() { del(); }
  PathWorld& del();

  // With no Detour mesh: true for no cell, false for a cell; nothing changes.
  bool set(VecI2 xy, PathMesh* cell);
};

}  // namespace OV
