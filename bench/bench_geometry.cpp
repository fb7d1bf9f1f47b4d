// The geometry kernels beside the libraries they are measured against, on the
// same data in one run:
// - Transform (Vec, VecD) and TransformNormals on 65,536 points against
//   Eigen's Matrix3Xf / Matrix3Xd products;
// - ConvexHullXZ on 10^6 points against Qhull's 2D hull;
// - Ball::from on 10^6 points against CGAL's exact smallest sphere, with the
//   heap requests it makes counted.
// Each library benchmark runs after its engine twin and reports
// engine_speedup = library CPU time / engine CPU time (CPU time, so that a
// loaded machine skews both alike).
#include <benchmark/benchmark.h>

#include <CGAL/Cartesian.h>
#include <CGAL/Gmpq.h>
#include <CGAL/Min_sphere_annulus_d_traits_3.h>
#include <CGAL/Min_sphere_d.h>
#include <Eigen/Dense>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "engine/geometry/convex_hull.h"
#include "engine/geometry/shapes.h"
#include "engine/math/matrix.h"
#include "engine/memory/memc.h"

// Runs engine geometry kernels and their library counterparts on equal inputs generated from fixed
// seeds. Timed measures both sides: an engine run stores its CPU time per iteration under a key,
// and the library run with that key divides by it, so the engine twin has to be registered first.
// A replacement malloc counts heap requests, which the bounding-ball benchmark reads before and
// after its call. The hull and ball pairs also report vertex counts or radii, so that their
// results can be compared.
extern "C" void* __libc_malloc(size_t size);
// Counts from program start, so users take the difference of two readings around the code they
// measure.
static long MallocCalls = 0;
// Takes the place of the C library's malloc for the whole program. It forwards to glibc's internal
// entry point, since calling malloc here would recurse without end. Requests made directly through
// calloc or realloc are not counted.
extern "C" void* malloc(size_t size) {
  ++MallocCalls;
  return __libc_malloc(size);
}

namespace {

using namespace OV;

constexpr int TransformPoints = 65536;
constexpr int SetPoints = 1000000;

std::vector<Vec> RandomPoints(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0, 100);
  std::vector<Vec> p(static_cast<size_t>(n));
  // Braces fix the evaluation order, so x, y and z are drawn in that order and a seed gives the
  // engine and its library twin the same points.
  for (Vec& v : p) v = {g(rng), g(rng), g(rng)};
  return p;
}

Matrix SomeTransform() {
  Matrix m;
  // The axis has unit length: 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 + 0.4096 = 1.
  m.setRotate(Vec(0.48f, 0.6f, 0.64f), 0.8f);
  // The scale is uniform, so normals keep the right direction under the plain matrix and need no
  // inverse transpose, which the Eigen normals benchmark relies on.
  m.scale(1.5f);
  m.pos.set(10, -20, 30);
  return m;
}

// Seconds per iteration of each finished engine benchmark, by name.
std::map<std::string, double>& EngineTimes() {
  static std::map<std::string, double> t;
  return t;
}

// Runs body once per iteration and divides the process's CPU time by the iteration count. 0.5 s
// over 100 iterations stores 0.005 for the engine; a library run at 0.02 per iteration then
// reports a speedup of 4. Both twins must pass the same key.
template <typename F>
void Timed(benchmark::State& state, const char* key, bool engine, F&& body) {
  const std::clock_t start = std::clock();
  for (auto _ : state) body();
  const double per = double(std::clock() - start) / CLOCKS_PER_SEC / double(state.iterations());
  if (engine) {
    // Google Benchmark may call a benchmark repeatedly while it settles the iteration count; each
    // call overwrites the entry, so the last run's figure stays.
    EngineTimes()[key] = per;
    return;
  }
  // Uses find because indexing would insert a zero for an engine benchmark that was filtered out,
  // and the division would then be by zero.
  if (auto it = EngineTimes().find(key); it != EngineTimes().end()) state.counters["engine_speedup"] = per / it->second;
}

// --- Transforms ---
void BM_Transform_Vec(benchmark::State& state) {
  std::vector<Vec> pts = RandomPoints(TransformPoints, 1);
  const Matrix m = SomeTransform();
  Timed(state, "vec", true, [&] {
    // Works in place, so an iteration starts from the previous one's output; the Eigen twin
    // assigns back to its own matrix in the same way.
    Transform(pts.data(), TransformPoints, m);
    benchmark::DoNotOptimize(pts.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

void BM_Transform_Vec_Eigen(benchmark::State& state) {
  std::vector<Vec> pts = RandomPoints(TransformPoints, 1);
  // Reads the points as three-float columns, which requires Vec to be x, y and z packed without
  // padding. The data is copied into e.
  Eigen::Matrix3Xf e = Eigen::Map<Eigen::Matrix3Xf>(&pts[0].x, 3, TransformPoints);
  const Matrix m = SomeTransform();
  Eigen::Matrix3f r;
  // The initializer fills row by row, so the engine's axis vectors x, y and z become the columns
  // of r. A point then maps to p.x * m.x + p.y * m.y + p.z * m.z, and the translation is added
  // separately.
  r << m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z;
  const Eigen::Vector3f t(m.pos.x, m.pos.y, m.pos.z);
  Timed(state, "vec", false, [&] {
    e = (r * e).colwise() + t;
    benchmark::DoNotOptimize(e.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

void BM_Transform_VecD(benchmark::State& state) {
  const std::vector<Vec> src = RandomPoints(TransformPoints, 2);
  std::vector<VecD> pts;
  // Near 1e7 neighbouring floats are 1 apart, so the offset makes the points depend on double
  // precision.
  for (const Vec& v : src) pts.push_back(VecD(v) + VecD(1e7, 0, -1e7));
  const MatrixDPos m(SomeTransform(), VecD(1e8, 2e8, 3e8));
  Timed(state, "vecd", true, [&] {
    Transform(pts.data(), TransformPoints, m);
    benchmark::DoNotOptimize(pts.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

void BM_Transform_VecD_Eigen(benchmark::State& state) {
  const std::vector<Vec> src = RandomPoints(TransformPoints, 2);
  Eigen::Matrix3Xd e(3, TransformPoints);
  // Applies the same offsets as the engine twin; the double literals make the sums double, so no
  // digits are lost in float.
  for (int i = 0; i < TransformPoints; i++) e.col(i) << src[size_t(i)].x + 1e7, src[size_t(i)].y, src[size_t(i)].z - 1e7;
  const Matrix m = SomeTransform();
  Eigen::Matrix3d r;
  r << m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z;
  const Eigen::Vector3d t(1e8, 2e8, 3e8);
  Timed(state, "vecd", false, [&] {
    e = (r * e).colwise() + t;
    benchmark::DoNotOptimize(e.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

void BM_TransformNormals(benchmark::State& state) {
  std::vector<Vec> pts = RandomPoints(TransformPoints, 3);
  const Matrix m = SomeTransform();
  Timed(state, "normals", true, [&] {
    TransformNormals(pts.data(), m, TransformPoints);
    benchmark::DoNotOptimize(pts.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

void BM_TransformNormals_Eigen(benchmark::State& state) {
  std::vector<Vec> pts = RandomPoints(TransformPoints, 3);
  Eigen::Matrix3Xf e = Eigen::Map<Eigen::Matrix3Xf>(&pts[0].x, 3, TransformPoints);
  const Matrix m = SomeTransform();
  Eigen::Matrix3f r;
  r << m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z;
  Timed(state, "normals", false, [&] {
    e = r * e;
    // The matrix scales by 1.5, so the products have to be brought back to unit length. No
    // translation is added, since normals are directions.
    e.colwise().normalize();
    benchmark::DoNotOptimize(e.data());
  });
  state.SetItemsProcessed(state.iterations() * TransformPoints);
}

// --- Convex hull ---
void BM_ConvexHullXZ(benchmark::State& state) {
  const std::vector<Vec> pts = RandomPoints(SetPoints, 4);
  Memc<Vec2> hull;
  Timed(state, "hull", true, [&] {
    ConvexHullXZ(hull, pts.data(), SetPoints);
    benchmark::DoNotOptimize(hull.data());
  });
  state.counters["vertices"] = hull.elms();
}

void BM_ConvexHullXZ_Qhull(benchmark::State& state) {
  const std::vector<Vec> pts = RandomPoints(SetPoints, 4);
  std::vector<coordT> coords;
  // Qhull takes a flat coordinate array, here x and z of each point in turn; y is dropped to get
  // the same projection onto the XZ plane.
  for (const Vec& p : pts) coords.insert(coords.end(), {p.x, p.z});
  int vertices = 0;
  Timed(state, "hull", false, [&] {
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, stderr);
    // Qhull takes the command as a non-const string that has to begin with the word qhull, hence a
    // local array.
    char options[] = "qhull";
    // A zero result means success; on failure the vertex count keeps its earlier value. Passing
    // False leaves ownership of the coordinates with the vector, so Qhull doesn't free them.
    if (!qh_new_qhull(qh, 2, SetPoints, coords.data(), False, options, nullptr, stderr)) vertices = qh->num_vertices;
    int curlong, totlong;
    // Frees the long memory blocks first, then the short ones in the next call. Both are needed,
    // because each iteration sets up a new qhT.
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
  });
  state.counters["vertices"] = vertices;
}

// --- Bounding ball ---
void BM_BallFrom(benchmark::State& state) {
  const std::vector<Vec> pts = RandomPoints(SetPoints, 5);
  Ball b;
  long allocations = 0;
  Timed(state, "ball", true, [&] {
    const long before = MallocCalls;
    b.from(pts.data(), SetPoints);
    // Summed over the iterations of this run, so the counter is a total and not a count per call.
    allocations += MallocCalls - before;
    benchmark::DoNotOptimize(b);
  });
  state.counters["allocations"] = double(allocations);
  state.counters["radius"] = b.r;
}

void BM_BallFrom_CGAL(benchmark::State& state) {
  using K = CGAL::Cartesian<CGAL::Gmpq>;
  const std::vector<Vec> pts = RandomPoints(SetPoints, 5);
  std::vector<K::Point_3> exact;
  // Finite floats are exact rationals, so the conversion loses nothing; it is done before timing
  // starts.
  for (const Vec& p : pts) exact.emplace_back(p.x, p.y, p.z);
  double radius = 0;
  Timed(state, "ball", false, [&] {
    CGAL::Min_sphere_d<CGAL::Min_sphere_annulus_d_traits_3<K>> ms(exact.begin(), exact.end());
    // The exact result is the squared radius. Its root is generally not rational, so it is taken
    // in double for the report.
    radius = std::sqrt(CGAL::to_double(ms.squared_radius()));
  });
  state.counters["radius"] = radius;
}

}  // namespace

BENCHMARK(BM_Transform_Vec);
BENCHMARK(BM_Transform_Vec_Eigen);
BENCHMARK(BM_Transform_VecD);
BENCHMARK(BM_Transform_VecD_Eigen);
BENCHMARK(BM_TransformNormals);
BENCHMARK(BM_TransformNormals_Eigen);
BENCHMARK(BM_ConvexHullXZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexHullXZ_Qhull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BallFrom)->Unit(benchmark::kMillisecond);
// Limited to one iteration, since rational arithmetic over a million points is slow.
BENCHMARK(BM_BallFrom_CGAL)->Unit(benchmark::kMillisecond)->Iterations(1);
