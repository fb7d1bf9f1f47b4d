// Touches: the list of touch records that the GUI and the interface's input
// forwarding read every frame. This platform has no touch source (the mouse
// emulation of a touch is off and nothing turns it on), so the list stays empty.
#pragma once
#include <cstdint>

#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV {

struct Touch {
  int32_t id = 0;  // from 1 upwards
  uint8_t state = 0;
  Vec2 position{0, 0}, start_position{0, 0}, delta{0, 0};
  VecI2 pixel{0, 0};
  void* gui_object = nullptr;  // the GUI object under the point where it began
};

class TouchesClass {
 public:
  int elms() const { return touches_.elms(); }
  Touch& operator[](int i) const { return touches_[i]; }
  Touch* find(int32_t id) const;  // null for 0 and for every unknown id
  void update();                  // per frame, with the input devices' update
  void clear();                   // end of frame
#ifdef OV_TEST_HOOKS
  Memc<Touch>& testList() { return touches_; }  // tests stand in for a touch source
#endif

 private:
  Memc<Touch> touches_;
  Memc<Touch> taps_, tap_candidates_;  // tap detection
};
extern TouchesClass Touches;

}  // namespace OV
