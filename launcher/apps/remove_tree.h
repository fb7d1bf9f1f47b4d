// Removing a folder tree of any depth: the walk holds two descriptors at most
// and never follows a link, so a hostile stage (thousands of folders deep)
// goes as surely as a plain one.
#pragma once
#include <string>

namespace ivn {

// True when nothing is left at path (also when nothing was there); otherwise
// reason names what stayed and why.
bool removeTree(const std::string& path, std::string* reason = nullptr);

}  // namespace ivn
