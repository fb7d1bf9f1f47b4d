#include "engine/misc/smooth.h"

#include <algorithm>
#include <cmath>

namespace OV {

RateAverager2::RateAverager2(float window)
    : slot_time_(std::max(std::max(window, 0.0f) * 0.125f, 1.0f / 32768)) {}

Vec2 RateAverager2::update(const Vec2& rate, float dt) {
  if (dt > 0) {
    slots_[index_] += rate * std::min(slot_time_ - fill_, dt);
    fill_ += dt;
    total_ = std::min(7 * slot_time_, total_ + dt);
    int k = int(std::floor(fill_ / slot_time_));
    if (k > 0) {
      fill_ -= float(k) * slot_time_;
      const int whole = std::min(k - 1, 7);  // slots this step crossed entirely
      for (int i = 0; i < whole; ++i) slots_[(index_ + 1 + i) & 7] = rate * slot_time_;
      index_ = uint8_t((index_ + whole + 1) & 7);
      slots_[index_] = rate * fill_;
    }
  }
  if (total_ == 0) return Vec2(0, 0);
  Vec2 sum(0, 0);
  for (const Vec2& s : slots_) sum += s;
  // The oldest slot counts only for the part the current slot hasn't replaced yet.
  sum -= slots_[(index_ + 1) & 7] * (fill_ / slot_time_);
  return sum / total_;
}

}  // namespace OV
