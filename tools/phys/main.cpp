// ov_phys: physics material files and quick checks of the physics backend
// (the commands are in phys_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/usage.h"
#include "tools/phys/phys_tool.h"

namespace {

constexpr char Usage[] =
    "usage: ov_phys save <out.phmt> [bounciness static dynamic density damping adamping bounce-mode friction-mode]\n"
    "       ov_phys info <file.phmt>\n"
    "       ov_phys ray <box centre x y z> <box half size x y z> <start x y z> <move x y z>\n"
    "       ov_phys allocations\n"
    "       ov_phys body <file.phys>\n"
    "       ov_phys cook hull|mesh <in.mshb> <out.phys>\n"
    "  save: the material's values in that order (default: a default material); friction as\n"
    "        coefficients, density in kg/m^3, damping per second, the modes as numbers.\n"
    "  ray: positions and sizes in metres.\n";

}  // namespace

// The program name is dropped, so args[0] is the command. The report goes to stdout even when the
// status is a failure, since a command may have filled it before failing.
int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, error;
  const int status = ovphys::Run(args, out, error);
  std::fputs(out.c_str(), stdout);
  // Refused arguments end here, with the usage text handed along; the line below is for commands
  // that were well formed but failed, so an error is not printed twice.
  if (status == OV::UsageStatus) return OV::RefuseArguments("ov_phys", error.c_str(), Usage);
  if (!error.empty()) std::fprintf(stderr, "ov_phys: %s\n", error.c_str());
  return status;
}
