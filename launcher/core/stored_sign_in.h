// The sign-in files in the data root: the stored refresh token
// ("config/ivn/launcher_refresh") and the stay-signed-in marker
// ("config/ivn/launcher_no_remember"), with the settings-writer jobs that are
// the only code changing them. Both live in an owner-only folder; the token
// is written owner-only beside its target and renamed into place, and it
// never appears in a log line.
#pragma once
#include <string>

namespace ivn {

// The paths (refreshTokenPath, noRememberMarkerPath) and staySignedIn, which
// the store job reads on the writer thread when it runs, are start-up's
// (launcher_start.h).

// --- Job bodies (run on the settings writer) ---
// on true: deletes the marker; on false: creates the folders and writes the
// marker ("off\n"). False when the disk did not take the change.
bool setStaySignedInMarker(bool on);
// Creates the folders and writes token to launcher_refresh, owner-only and
// atomically. Refuses a data-root folder that is a symbolic link.
bool writeRefreshTokenFile(const std::string& token);
// Deletes launcher_refresh; a missing file is no error. A failure is logged
// and left for the frame to show (takeSignInFileFailure).
bool clearStoredRefreshToken();

// --- Posting the jobs ---
void postStoreRefreshToken(std::string token);  // writes only while staySignedIn is still set
void postRememberMarker(bool on);               // on false also deletes the stored token
void postForgetStoredSignIn();                  // deletes the token, then writes the marker
void postClearStoredRefreshToken();

// True once after a job failed to delete the stored token: the player was
// told it is gone, so the frame must say it is not (see showSignInFileFailure).
bool takeSignInFileFailure();
// The frame's side: shows "launcher.error.forget_failed" as an error when a
// removal failed since the last call.
void showSignInFileFailure();

}  // namespace ivn
