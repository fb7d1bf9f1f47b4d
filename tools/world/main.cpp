// ov_world: streams a procedural world along a walk of its focus (the
// options are in world_walk.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/world/world_walk.h"

namespace {

constexpr char Usage[] =
    "usage: ov_world [--seed N] [--res N] [--frames N] --walk X,Z:X,Z [--cache DIR] [--threads N]\n"
    "                [--view METRES] [--markers METRES] [--frame-ms MS] [--quiet]\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  ovworld::WalkOptions options;
  std::string error;
  if (!ovworld::ParseWalk(args, options, error)) {
    std::fprintf(stderr, "ov_world: %s\n", error.c_str());
    std::fputs(Usage, stderr);
    return 2;
  }
  return ovworld::RunWalk(options, stdout);
}
