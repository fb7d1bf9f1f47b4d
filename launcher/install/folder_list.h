// Listing one folder level of an install: its sub-folders, or its other
// entries. Links are never taken for folders, so scans stay on the install's
// own tree.
#pragma once
#include <string>
#include <vector>

namespace ivn {

// Appends the names of the folders in dir (not "." or ".."); an entry whose
// type the listing does not give is looked up without following links.
// False when dir cannot be opened.
bool listSubdirs(const std::string& dir, std::vector<std::string>& out);

// The names of the entries of dir that are not folders; empty when dir
// cannot be opened.
std::vector<std::string> listFolderFiles(const std::string& dir);

}  // namespace ivn
