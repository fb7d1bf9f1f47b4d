// The news feed: where it comes from, its cached copy, the 60-second polling
// of the website, what it shows (news, notice, realm pip) and its pictures.
// Everything runs on the main thread, once per frame, without blocking; the
// launcher core calls these through its web-service and flow seams.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "launcher/feed/feed_document.h"
#include "launcher/web/realm_status.h"

namespace ivn {

inline constexpr const char* kFeedSourceSwitch = "IVN_LAUNCHER_FEED";
inline constexpr size_t kFeedMaxBytes = 4194304;
inline constexpr double kFeedPollSeconds = 60;
inline constexpr double kFeedFetchSeconds = 15;
inline constexpr double kFeedImageSeconds = 20;
inline constexpr int kFeedQuitWaitMs = 250;  // per download at quit
inline constexpr size_t kFeedWarningLines = 20;

// SHA-256 of the splash art that ships with the launcher (a build constant).
extern const char* const kShippedSplashSha256;

// Sets the feed up (source, cached document) and starts the first fetch.
// Only the first call acts; without a bound host it refuses.
void feedStart();
// The one gate for a document: size, JSON, model, warnings, cache write and
// (when render) the screen. True when the document was accepted.
bool feedLoad(const std::string& bytes, const char* label, bool fromCache, bool render);

// One step of the feed and picture transport; never blocks.
void pollFeedDownloads();
// No new feed attempt for the rest of the run (the Play flow started).
void stopFeedPolling();
// At quit: stops both downloads (up to 250 ms each) and empties the picture
// queue, then waits for the threads that destroy finished downloads until
// deadline. False when one of them is still running then.
bool cancelFeedDownloads(std::chrono::steady_clock::time_point deadline);

// The pre-flight's verdict: 1 playable, 0 not, -1 unknown.
void feedApplyRealmStatus(int32_t verdict, const RealmStatus& realm);
// The banner text of a closed or staff-only realm, with the time to opening.
std::string feedRealmText(const RealmStatus& realm);
// The live document's link of that name ("news", "account", "status",
// "forum"); empty when it has none.
std::string feedLink(const char* name);

// --- For tests and the launcher's own checks ---
const FeedDocument& feedLiveDocument();
const std::string& feedSource();
int feedReleasesRunning();  // download-destroying threads still alive
// Forgets everything (state, queue, failed paths) and unbinds nothing.
// Downloads still open are released first.
void feedResetForTests();

}  // namespace ivn
