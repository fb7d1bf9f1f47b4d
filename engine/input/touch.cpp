/*
 * Looks touches up by id and resets their per-frame data: update() zeroes the movement, clear()
 * keeps only the held bit.
 */
#include "engine/input/touch.h"

#include "engine/input/input_state.h"

namespace OV {

TouchesClass Touches;

Touch* TouchesClass::find(int32_t id) const {
  if (!id) return nullptr;
  for (Touch& t : touches_)
    if (t.id == id) return &t;
  return nullptr;
}

void TouchesClass::update() {
  for (Touch& t : touches_) t.delta.zero();
}

void TouchesClass::clear() {
  for (Touch& t : touches_) t.state &= INPUT_ON;
}

}  // namespace OV
