// Where a symbolic link inside a folder tree leads, followed through the
// tree's other links without touching the disk.
#pragma once
#include <map>
#include <string>

namespace ivn {

// links: every link of the tree, by its "/"-path relative to the top, with
// its text. True when target, read from linkPath's folder and through those
// links, never leaves the top (an absolute target always does).
bool linkStaysInside(const std::map<std::string, std::string>& links, const std::string& linkPath,
                     const std::string& target);

}  // namespace ivn
