// Filters that take the jitter out of measured values: ValueSmoother and
// Vec2Smoother weight the last few samples with a fixed fall-off curve (or
// average them plainly), RateAverager2 averages a per-frame rate over a fixed
// time window of eight slots.
#pragma once
#include <cstdint>

#include "engine/math/vec2.h"

namespace OV {

// Samples and weights of each mode; the weights are the fall-off
// 2|t|^3 - 3t^2 + 1 at t = k / n for the k-th older of n samples, newest first.
struct SmootherMode {
  uint8_t samples;
  bool plain;  // arithmetic mean instead of weights
  double weights[8];
  double weight_sum;
};
inline constexpr SmootherMode SmootherModes[] = {
    {1, false, {1}, 1},
    {2, false, {1, 0.5}, 1.5},
    {3, false, {1, 20.0 / 27, 7.0 / 27}, 2},
    {4, false, {1, 0.84375, 0.5, 0.15625}, 2.5},
    {8, false, {1, 0.95703125, 0.84375, 0.68359375, 0.5, 0.31640625, 0.15625, 0.04296875}, 4.5},
    {2, true, {}, 2},
    {3, true, {}, 3},
    {4, true, {}, 4},
    {8, true, {}, 8},
};
inline constexpr int SmootherModeCount = int(sizeof(SmootherModes) / sizeof(SmootherModes[0]));

// The sample filter over any value with + and * by a double.
template <typename T>
class SampleSmoother {
 public:
  explicit SampleSmoother(uint8_t mode = 3) : mode_(mode < SmootherModeCount ? mode : 0) {}

  T update(const T& sample) {
    const SmootherMode& m = SmootherModes[mode_];
    if (m.samples == 1) {
      history_[0] = sample;
      return sample;
    }
    const int n = m.samples;
    history_[index_] = sample;
    T sum = T();
    for (int k = 0; k < n; ++k) {
      const T& s = history_[(index_ - k + n) % n];
      sum = sum + s * (m.plain ? 1.0 : m.weights[k]);
    }
    index_ = uint8_t((index_ + 1) % n);
    return sum / m.weight_sum;
  }

  void reset(const T& value) {
    for (T& h : history_) h = value;
  }
  uint8_t mode() const { return mode_; }

 private:
  uint8_t mode_;
  uint8_t index_ = 0;
  T history_[8] = {};
};

using ValueSmoother = SampleSmoother<double>;
using Vec2Smoother = SampleSmoother<Vec2>;

// The average of a rate over a fixed window, kept in eight slots of an eighth
// of the window; seven whole slots and the current one span the window.
class RateAverager2 {
 public:
  explicit RateAverager2(float window);
  Vec2 update(const Vec2& rate, float dt);  // dt <= 0 only reads the average

 private:
  uint8_t index_ = 0;
  float slot_time_;
  float fill_ = 0;   // time already spent in the current slot
  float total_ = 0;  // time the slots cover, at most 7 slots
  Vec2 slots_[8] = {};  // rate x time gathered per slot
};

}  // namespace OV
