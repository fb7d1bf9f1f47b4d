// ov_phys: physics material files and quick checks of the physics backend
// (the commands are in phys_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/phys/phys_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, error;
  const int status = ovphys::Run(args, out, error);
  std::fputs(out.c_str(), stdout);
  if (!error.empty()) std::fprintf(stderr, "ov_phys: %s\n", error.c_str());
  return status;
}
