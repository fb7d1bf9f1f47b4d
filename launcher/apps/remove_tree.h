// Removing a folder tree of any depth: each folder is read once, the walk
// holds two descriptors at most (three while it reads) and never follows a
// link, so a hostile stage (thousands of folders deep, or a hundred thousand
// files wide) goes as surely and about as fast as a plain one.
#pragma once
#include <string>

namespace ivn {

// True when nothing is left at path (also when nothing was there); otherwise
// reason names what stayed and why.
bool removeTree(const std::string& path, std::string* reason = nullptr);

}  // namespace ivn
