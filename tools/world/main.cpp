// ov_world: streams a procedural world along a walk of its focus (the
// options are in world_walk.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/world/world_walk.h"

namespace {

// Turns the arguments into WalkOptions through ParseWalk and leaves the whole run to RunWalk,
// whose result becomes the exit status. Requested help goes to stdout, argument errors and the
// usage after them to stderr.
constexpr char Usage[] =
    "usage: ov_world [--seed N] [--res N] [--frames N] --walk X,Z:X,Z [--cache DIR] [--threads N]\n"
    "                [--view METRES] [--markers METRES] [--frame-ms MS] [--quiet]\n"
    "  --walk X,Z:X,Z  the focus walks from one world point to the other, in metres (required)\n"
    "  --seed N        the world's seed (default 7)\n"
    "  --res N         heightmap samples per area side, up to 129 (default 17)\n"
    "  --frames N      steps of the walk, one update each (default 600)\n"
    "  --view METRES   the view range (default 100; at most 64 areas)\n"
    "  --cache DIR     the generated areas' cache folder (default: none)\n"
    "  --threads N     generation workers (default: the machine's)\n"
    "  --markers METRES  metres between markers along the walk (default 8; 0: none)\n"
    "  --frame-ms MS   milliseconds a step may take before the next (default: each step waits for its jobs)\n"
    "  --quiet         the summary only\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is answered only as the sole argument; beside others it is left to ParseWalk, which has
  // no such option.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  ovworld::WalkOptions options;
  std::string error;
  // Options not given keep the defaults in WalkOptions; leaving out --walk fails here too.
  if (!ovworld::ParseWalk(args, options, error)) {
    std::fprintf(stderr, "ov_world: %s\n", error.c_str());
    std::fputs(Usage, stderr);
    return 2;
  }
  // 0 when the world settled after the walk, 1 when it did not, apart from the 2 for bad
  // arguments.
  return ovworld::RunWalk(options, stdout);
}
