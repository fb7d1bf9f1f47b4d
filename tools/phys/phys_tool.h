// ov_phys: physics material files and quick checks of the physics backend.
//   ov_phys save <out.phmt> [bounciness static dynamic density damping adamping bounce-mode friction-mode]
//   ov_phys info <file.phmt>
//   ov_phys ray <box centre x y z> <box half size x y z> <start x y z> <move x y z>
//   ov_phys allocations
//   ov_phys body <file.phys>
//   ov_phys cook hull|mesh <in.mshb> <out.phys>
// The commands are functions too, so tests run them in code: each writes
// its report to out and its error to error, and returns the status.
#pragma once
#include <string>
#include <vector>

namespace ovphys {

int Run(const std::vector<std::string>& args, std::string& out, std::string& error);

}  // namespace ovphys
