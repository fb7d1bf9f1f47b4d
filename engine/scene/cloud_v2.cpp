// The procedural clouds' state: starting and ending a generation, the upload
// of a finished one, the per-view targets and the tear-down.
#include "engine/scene/cloud_v2.h"

#include "engine/image/image_gpu.h"
#include "engine/misc/thread_pool.h"
#include "engine/misc/time.h"
#include "engine/scene/clouds.h"

namespace OV {

// The per-view states and their valid flag; the renderer's target release drops both.
Memx<CloudV2ViewState>& CloudV2ViewStates() {
  static Memx<CloudV2ViewState> states(32);
  return states;
}
bool CloudV2ViewStatesValid = false;

// Until the environment state binds its reset, the clouds' own part of it.
void (*CloudV2EnvironmentReset)() = [] { Clouds.restore(); };

namespace {

void GenQueuedCall(void* gen, void* user, int thread) {
  CloudV2Gen::GenQueued(*static_cast<CloudV2Gen*>(gen), user, thread);
}

bool GenThreadBody(Thread& thread) {
  GenQueuedCall(thread.user(), nullptr, 0);
  return false;
}

// Cancels the generation, waits until nothing of it is queued or running, and destroys it.
void EndGeneration(CloudV2Gen*& gen) {
  if (!gen) return;
  gen->cancel.store(1);
  if (gen->pool) {
    gen->pool->cancelQueued(gen, GenQueuedCall);
    gen->pool->waitFor(gen, GenQueuedCall);
  } else {
    gen->thread.del(-1);
  }
  delete gen;
  gen = nullptr;
}

struct UploadPlan {
  const CloudBufferShape* shape;
  int type;
};

}  // namespace

CloudV2::~CloudV2() { EndGeneration(generator); }

void CloudV2::generate(uint32_t seed, const CloudV2Overrides& overrides, Threads* pool) {
  EndGeneration(generator);
  generator = new CloudV2Gen(seed, overrides, pool);
  generator->startTime = Time.currentTime();
  if (pool) {
    pool->enqueue(generator, GenQueuedCall);
    return;
  }
  generator->thread.create(GenThreadBody, generator, 0, false, "OV.CloudV2");
}

bool CloudV2::upload() {
  if (!generator || !generator->finished()) return false;
  const UploadPlan plans[5] = {{&CloudBaseShape, IMAGE_F16_4},
                               {&CloudDetailShape, IMAGE_F16_4},
                               {&CloudOccupancyShape, IMAGE_R8},
                               {&CloudWeatherShape, IMAGE_R8G8},
                               {&CloudCurlShape, IMAGE_R8G8B8A8_SIGN}};
  const uint8_t* data[5] = {reinterpret_cast<const uint8_t*>(generator->base),
                            reinterpret_cast<const uint8_t*>(generator->detail), generator->occupancy,
                            generator->weather, reinterpret_cast<const uint8_t*>(generator->curl)};
  const bool gpu = ImageGpuCreated();
  bool ok = true;
  for (int i = 0; i < 5; i++) {
    const CloudBufferShape& s = *plans[i].shape;
    const void* levels[16] = {};
    for (int l = 0; l < s.levels; l++) levels[l] = data[i] + CloudLevelOffset(s, l) * s.texelBytes;
    const int z = s.dims == 3 ? s.side : 1;
    const int mode = gpu ? (s.dims == 3 ? IMAGE_3D : IMAGE_2D) : IMAGE_SOFT;
    ok &= images[i].createEx(s.side, s.side, z, plans[i].type, mode, s.levels, 1, levels);
  }
  EndGeneration(generator);
  return ok;
}

void CloudV2::del() {
  if ((flags[3] || generator) && CloudV2EnvironmentReset) CloudV2EnvironmentReset();
  EndGeneration(generator);
  for (int i : {0, 1, 2, 4, 3}) images[i].del();
  weatherMap.clear();
  flags[0] = flags[3] = flags[4] = 0;
  reserved0[0] = reserved0[1] = reserved0[2] = 0;
  spare = 0;
  switchB = 0;
  clearViewStates();
}

void CloudV2::clearViewStates() {
  CloudV2ViewStates().del();
  CloudV2ViewStatesValid = false;
}

}  // namespace OV
