// The offer to move a translocated launcher into the Applications folder, and
// the display scale the window chrome asks for. Nothing translocates here: a
// launcher counts as translocated when its bundle lies below a
// "/AppTranslocation/" folder (or, in builds with test hooks, when
// "IVN_MAC_TEST_TRANSLOCATED" names its real path). The Applications folder is
// "$HOME/Applications", or "IVN_MAC_APPLICATIONS_DIR".
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ivn {

using AppsLog = std::function<void(const std::string&)>;

// True when the running bundle is translocated; realPath (when given)
// receives its real place when one is known, and is left alone otherwise.
bool macTranslocatedOriginalPath(std::string* realPath);

// texts: title, message (no bundle there yet), message (one is there),
// default button (move), default button (open), alternate button. True when
// the copy in the Applications folder was started (or, with
// "IVN_LAUNCHER_NO_BROWSER" present, would have been) and this one is to quit.
bool macOfferMoveToApplications(const std::string& realPath, const std::vector<std::string>& texts,
                                const AppsLog& log);

// The main display's pixels per point, 1 to 4; 1 when unknown or outside.
float macDisplayScale();
// A display's pixels per point as macDisplayScale keeps it.
float displayScaleWithin(float ratio);

}  // namespace ivn
