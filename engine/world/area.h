// Game::Area: one cell of the world's area grid, as the area data sees it.
// The world manager (streaming, states, actors) builds on this record.
#pragma once
#include "engine/math/vec_int.h"

namespace OV::Game {

class Area {
 public:
  class Data;

  VecI2 xy = VecI2(0, 0);  // area coordinates
  Data* data = nullptr;     // owned by the world manager
};

}  // namespace OV::Game
