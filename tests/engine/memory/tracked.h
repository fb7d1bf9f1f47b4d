// A test element that records its constructions and destructions by id, and
// counts copies and moves, so tests can check order and byte-wise relocation.
#pragma once
#include <vector>

namespace OV::test {

struct Tracked {
  static inline int next_id = 0;
  static inline int copies = 0;
  static inline std::vector<int> born, died;
  static void reset() {
    next_id = copies = 0;
    born.clear();
    died.clear();
  }

  int id;
  Tracked() : id(next_id++) { born.push_back(id); }
  Tracked(const Tracked& o) : id(o.id) { copies++; }
  Tracked& operator=(const Tracked& o) {
    id = o.id;
    copies++;
    return *this;
  }
  ~Tracked() { died.push_back(id); }
};

}  // namespace OV::test
