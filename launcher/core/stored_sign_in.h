// The stored sign-in: the refresh token and the stay-signed-in marker
// ("config/ivn/launcher_no_remember"), with the settings-writer jobs that are
// the only code changing them. The token is kept in the user's keyring (the
// Secret Service, one entry per data root) where one answers, and otherwise
// in "config/ivn/launcher_refresh": owner-only folder, written owner-only
// beside its target and renamed into place. It never appears in a log line.
#pragma once
#include <chrono>
#include <string>

namespace ivn {

// The paths (refreshTokenPath, noRememberMarkerPath) and staySignedIn, which
// the store job reads on the writer thread when it runs, are start-up's
// (launcher_start.h).

// Keyring calls from start-up are bounded tighter than those on the writer
// thread, which no frame waits for.
inline constexpr std::chrono::milliseconds kSecretLookupLimit{2000};
inline constexpr std::chrono::milliseconds kSecretWriteLimit{3000};

// --- Reading (start-up, main thread) ---
// The stored token as kept, untrimmed; empty when none. The keyring first,
// then the file; a token found only in the file while a keyring answers is
// moved into the keyring by a job on the settings writer.
std::string readStoredRefreshToken();

// --- Job bodies (run on the settings writer) ---
// on true: deletes the marker; on false: creates the folders and writes the
// marker ("off\n"). False when the disk did not take the change.
bool setStaySignedInMarker(bool on);
// The store job's body: the keyring when it takes the token (an old file is
// then removed), else the file.
bool storeRefreshToken(const std::string& token);
// Creates the folders and writes token to launcher_refresh, owner-only and
// atomically. Refuses a data-root folder that is a symbolic link.
bool writeRefreshTokenFile(const std::string& token);
// Removes the token from the keyring and deletes launcher_refresh; nothing
// stored is no error, and no keyring at all is none either. A failure of
// either is logged and left for the frame to show (takeSignInFileFailure).
bool clearStoredRefreshToken();

// --- Posting the jobs ---
void postStoreRefreshToken(std::string token);  // stores only while staySignedIn is still set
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
