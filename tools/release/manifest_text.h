// The manifest document as the patcher reads it: one JSON object with the
// schema version, build, versions, platform word and the tree, one entry per
// line so origins diff well. "zsize" and "component" appear only when set.
#pragma once
#include <string>

#include "launcher/install/manifest.h"

namespace ivnrelease {

std::string manifestText(const ivninstall::Manifest& m);

// A JSON string literal (quotes included) of UTF-8 text.
std::string jsonString(const std::string& s);

}  // namespace ivnrelease
