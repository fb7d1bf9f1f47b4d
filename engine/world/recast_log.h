// RecastErrorLog: the build context of a navigation tile. Recast's errors
// become engine log lines "[Recast] " + message; other messages are dropped.
#pragma once
#include <recastnavigation/Recast.h>

namespace OV {

class RecastErrorLog : public rcContext {
 public:
  RecastErrorLog() : rcContext(true) {}

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override;
};

}  // namespace OV
