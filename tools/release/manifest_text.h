// The manifest document as the patcher reads it: one JSON object with the
// schema version, build, versions, platform word and the tree, one entry per
// line so origins diff well. "zsize" and "component" appear only when set.
#pragma once
#include <string>

#include "launcher/install/manifest.h"
#include "launcher/web/json.h"

namespace ivnrelease {

std::string manifestText(const ivninstall::Manifest& m);

using ivn::jsonString;  // a JSON string literal (quotes included)

}  // namespace ivnrelease
