// IDGenerator: hands out small integer identifiers and takes them back for
// reuse, keeping the range as tight as the releases allow.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

class IDGenerator {
 public:
  uint32_t get();
  // Ignored for an id never handed out or already given back: a second release
  // of one id would later hand it to two owners.
  void release(uint32_t id);

  uint32_t next() const { return next_; }
  int freedCount() const { return freed_.elms(); }

 private:
  uint32_t next_ = 0;  // the lowest id never handed out
  Memc<uint32_t> freed_;
};

}  // namespace OV
