/*
 * Forwards the registry's calls to free functions: a token removal is only queued, and stop passes
 * its deadline on.
 */
#include "launcher/core/settings_writer_service.h"

#include "launcher/core/settings_writer.h"
#include "launcher/core/stored_sign_in.h"

namespace ivn {

void SettingsWriterService::clearStoredRefreshToken() { postClearStoredRefreshToken(); }

bool SettingsWriterService::stop(SteadyTime deadline) { return settingsWriterStop(deadline); }

void SettingsWriterService::showWriteFailures() { showSignInFileFailure(); }

}  // namespace ivn
