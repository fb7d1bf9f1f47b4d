// Handing the process over to the managed launcher (the data root's
// Apps/IVN.app) when it is newer than the running one, its game files are in
// place and its bundle passes its check.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ivn {

inline constexpr const char* HandOverVariable = "IVN_LAUNCHER_HANDOVER";

using AppsLog = std::function<void(const std::string&)>;

// Returns when the running launcher goes on (after a "[macapps] ..." line
// saying why, unless nothing was there to hand over to); does not return when
// the process image was replaced. arguments: the launcher's own, without the
// program path.
void macHandOver(const char* thisVersion, const std::vector<std::string>& arguments, const AppsLog& log);

}  // namespace ivn
