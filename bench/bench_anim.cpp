// Animation evaluation beside a plain loop doing the same arithmetic:
// - the engine: a 60-bone animation of 30 s at 30 keys per second (straight
//   interpolation, looping), each track's orientation and position evaluated
//   for 1,000 characters at their own times and written as a Matrix into its
//   bone's slot of the character's skeleton matrices, through the tracks'
//   bone map;
// - the peer: for the same characters and bones, on keys already picked, the
//   orientation's two vectors (dir and perp) interpolated and orthonormalised
//   and the position interpolated, in Eigen vectors, written as a rotation
//   matrix and a translation.
// Reports us_per_character for both, engine_slowdown = engine time / peer
// time (goal: within 2x), and allocations: the heap allocations made while
// evaluating (goal: 0).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/mesh/animation.h"
#include "engine/mesh/skeleton.h"

// --- Counting heap allocations ---
extern "C" void* __libc_malloc(size_t);
static long Allocations = 0;
extern "C" void* malloc(size_t n) {
  Allocations++;
  return __libc_malloc(n);
}

using namespace OV;

namespace {

constexpr int Bones = 60, Characters = 1000;
constexpr float Seconds = 30, KeysPerSecond = 30;
constexpr int Keys = int(Seconds * KeysPerSecond);

double EngineSeconds = 0;

// A bone's turn at a time: about its own axis, by an angle that swings with
// the bone's own period, as captured motion does.
Orient BoneOrient(int bone, float time) {
  const Vec axis = CrossN(Vec(1, float(bone % 7) - 3, 0.5f), Vec(0.3f, 1, float(bone % 5) - 2));
  const float angle = 1.2f * std::sin(time * (1 + 0.1f * float(bone)) + float(bone));
  Matrix3 m;
  m.setRotate(axis, angle);
  return Orient(m.z, m.y);
}

struct Fixture {
  Skeleton skel;
  Animation anim;
  std::vector<uint16_t> map;   // track -> bone, as a binding makes it
  std::vector<float> times;    // one per character
  std::vector<Matrix> matrices;  // Characters x Bones

  Fixture() {
    skel.setBoneCount(Bones);
    anim.bones.setNum(Bones);
    anim.flags = Animation::LINEAR | Animation::LOOP;
    anim.length = Seconds;
    for (int b = 0; b < Bones; b++) {
      std::snprintf(skel.bones[b].name, sizeof(skel.bones[b].name), "bone%02d", b);
      skel.bones[b].parent = b ? uint16_t(b - 1) : BoneNone;
      AnimBoneTrack& t = anim.bones[Bones - 1 - b];  // tracks in another order than the bones
      std::strcpy(t.name, skel.bones[b].name);
      t.orns.setNum(Keys);
      t.poss.setNum(Keys);
      for (int k = 0; k < Keys; k++) {
        const float time = float(k) / KeysPerSecond;
        t.orns[k] = {time, BoneOrient(b, time)};
        t.poss[k] = {time, Vec(0, 0.3f, 0) + BoneOrient(b + 1, time).dir * 0.01f};
      }
    }
    for (const AnimBoneTrack& t : anim.bones) map.push_back(uint16_t(skel.findBone(t.name)));
    for (int c = 0; c < Characters; c++) times.push_back(std::fmod(float(c) * 0.7371f, Seconds));
    matrices.resize(size_t(Characters) * Bones);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

void BM_AnimationEngine(benchmark::State& state) {
  Fixture& f = Data();
  double total = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = Allocations;
    const double t0 = Cpu();
    for (int c = 0; c < Characters; c++) {
      const KeyEvalParams p = f.anim.params(f.times[size_t(c)]);
      Matrix* out = &f.matrices[size_t(c) * Bones];
      for (int i = 0; i < f.anim.bones.elms(); i++) out[f.map[size_t(i)]] = f.anim.bones[i].matrix(p);
    }
    total += Cpu() - t0;
    allocations += Allocations - before;
    benchmark::DoNotOptimize(f.matrices.data());
  }
  EngineSeconds = total / double(state.iterations());
  state.counters["us_per_character"] = EngineSeconds / Characters * 1e6;
  state.counters["allocations"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_AnimationEngine)->Unit(benchmark::kMillisecond);

struct PeerKeys {
  Eigen::Vector3f da, pa, db, pb;  // dir and perp of the two keys
  Eigen::Vector3f qa, qb;          // positions
  float frac;
};

void BM_AnimationPeerEigen(benchmark::State& state) {
  Fixture& f = Data();
  // The keys around each character's time, picked beforehand.
  std::vector<PeerKeys> keys;
  keys.reserve(size_t(Characters) * Bones);
  for (int c = 0; c < Characters; c++) {
    const float t = f.times[size_t(c)];
    const int k = int(t * KeysPerSecond) % Keys, k1 = (k + 1) % Keys;
    for (int i = 0; i < Bones; i++) {
      const AnimBoneTrack& tr = f.anim.bones[i];
      auto v = [](const Vec& x) { return Eigen::Vector3f(x.x, x.y, x.z); };
      const Orient &o0 = tr.orns[k].orn, &o1 = tr.orns[k1].orn;
      keys.push_back({v(o0.dir), v(o0.perp), v(o1.dir), v(o1.perp), v(tr.poss[k].pos), v(tr.poss[k1].pos),
                      t * KeysPerSecond - float(int(t * KeysPerSecond))});
    }
  }
  std::vector<Eigen::Matrix3f> rot(size_t(Characters) * Bones);
  std::vector<Eigen::Vector3f> pos(size_t(Characters) * Bones);
  double total = 0;
  for (auto _ : state) {
    const double t0 = Cpu();
    for (size_t i = 0; i < keys.size(); i++) {
      const PeerKeys& k = keys[i];
      const Eigen::Vector3f dir = (k.da + (k.db - k.da) * k.frac).normalized();
      Eigen::Vector3f perp = k.pa + (k.pb - k.pa) * k.frac;
      perp = (perp - dir * perp.dot(dir)).normalized();
      rot[i].col(0) = perp.cross(dir);
      rot[i].col(1) = perp;
      rot[i].col(2) = dir;
      pos[i] = k.qa + (k.qb - k.qa) * k.frac;
    }
    total += Cpu() - t0;
    benchmark::DoNotOptimize(rot.data());
    benchmark::DoNotOptimize(pos.data());
  }
  const double per = total / double(state.iterations());
  state.counters["us_per_character"] = per / Characters * 1e6;
  if (EngineSeconds > 0) state.counters["engine_slowdown"] = EngineSeconds / per;
}
BENCHMARK(BM_AnimationPeerEigen)->Unit(benchmark::kMillisecond);

}  // namespace
