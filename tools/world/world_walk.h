// A procedural world set up from command-line options and streamed while its
// focus walks a straight line, one update a frame. By default a frame waits
// for every job it queued, so a walk is the same run to run and whatever the
// worker count (and a second
// run over the same cache reads every area it needs from the files); with a
// frame time the walk is paced by the clock instead.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace OV::Game {
class WorldManager;
}

namespace ovworld {

struct WalkOptions {
  int32_t seed = 7;
  int32_t resolution = 17;  // heightmap samples per area side
  int32_t frames = 600;
  float from[2] = {0, 0}, to[2] = {0, 0};  // world x, z in metres
  float view_range = 100;
  std::string cache;   // the PCAC folder; empty: no cache
  int32_t threads = 0; // ProcGen workers; 0: the default
  double frame_ms = -1;  // < 0: each frame waits for its jobs
  bool quiet = false;    // the summary only
  float marker_step = 8; // metres between markers along the walk; 0: none
  // The folder the four generation materials are written to and read from
  // (RunWalk: the cache's "materials", else a folder of its own); empty: none,
  // and the areas get no terrain mesh and no collision.
  std::string materials;
};

// False with a message for options it cannot use.
bool ParseWalk(const std::vector<std::string>& args, WalkOptions& options, std::string& error);

// What one frame saw, after its update.
struct FrameCounts {
  int32_t states[4] = {0, 0, 0, 0};  // areas in the grid per state
  int32_t queued = 0;   // jobs not yet handed to the pool
  int32_t running = 0;  // handed to the pool and not finished
  int32_t done = 0;     // finished, waiting to be taken
  int32_t cache_hits = 0, cache_writes = 0;
  int32_t budget = 0;   // results the update could still have taken
};
FrameCounts CountFrame(OV::Game::WorldManager& world);
std::string FrameLine(int frame, const FrameCounts& c);

// Sets `world` up as the options say (a world named "ov_world"): with its
// generation materials when a folder is named (a material that cannot be
// written or read is logged and left out), and bodies for both scatter kinds.
void SetUpWalk(OV::Game::WorldManager& world, const WalkOptions& options);
// The focus at frame i of the walk.
void WalkFocus(const WalkOptions& options, int frame, float& x, float& z);
// Updates until no job, result or cache write is pending; false when
// `max_frames` went by first. Frames wait for the pool.
bool Settle(OV::Game::WorldManager& world, int max_frames, int& frames);

// Markers written into and read back from areas' saved objects, so far.
int32_t ObjectsSaved();
int32_t ObjectsRestored();

// The four generation materials (base, steep, high, dry) written to
// `folder` and given to `world`; one that cannot be written or read is
// logged and left out. RunWalk's folder is WalkMaterialsFolder().
void SetWalkMaterials(OV::Game::WorldManager& world, const std::string& folder);
std::string WalkMaterialsFolder();

// The actors in the physics scene; 0 without one.
int32_t ActorsAlive();

// The whole run: lines to `out`, the log's lines too. The physics scene is
// made for the walk and deleted after it. The exit status.
int RunWalk(const WalkOptions& options, FILE* out);

}  // namespace ovworld
