// Plugs the news feed into the core: its host (catalog texts through the
// i18n service, the data root, the interface's setters), its members of the
// web services, and the flow's link, realm-text and link-rule seams.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

// Binds the feed's host and installs the feed seams; services.web becomes the
// sign-in services with the feed's members.
void addFeedServices(Services& services);

}  // namespace ivn
