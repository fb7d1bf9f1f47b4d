/*
 * Freed ids, all below next_, are reused last-in first-out before the range grows; releasing 2
 * while next_ is 3 just lowers next_ to 2.
 */
#include "engine/misc/id_generator.h"

namespace OV {

uint32_t IDGenerator::get() {
  if (freed_.elms()) {
    uint32_t id = freed_.last();
    freed_.removeLast();
    return id;
  }
  return next_++;
}

void IDGenerator::release(uint32_t id) {
  if (id >= next_ || freed_.has(id)) return;
  if (id == next_ - 1) {
    next_ = id;
    return;
  }
  if (uint32_t(freed_.elms()) == next_ - 1) {  // every other id is back too
    next_ = 0;
    freed_.clear();
    return;
  }
  freed_.add(id);
}

}  // namespace OV
