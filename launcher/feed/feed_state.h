// The feed's process-wide state, main thread only. Internal to the feed
// library: the cache, transport, presentation and picture steps share it.
#pragma once
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "launcher/feed/feed.h"
#include "launcher/feed/feed_document.h"
#include "launcher/feed/feed_host.h"

namespace OV {
class Download;
}

namespace ivn {

struct FeedImageRequest {
  std::string url;
  std::string sha256;
  std::string ext;
  bool isSplash = false;
  std::string path;
};

struct FeedState {
  FeedHost* host = nullptr;

  // --- Configuration and cache ---
  bool started = false;
  std::string source;
  bool sourceIsUrl = true;
  bool cacheEnabled = true;
  bool remoteImagesDisabled = false;
  FeedDocument live;

  // --- Transport ---
  bool fetchInFlight = false;
  OV::Download* feedDownload = nullptr;
  double fetchStarted = 0;
  double nextPoll = 0;
  bool pollingStopped = false;
  bool firstAnswerHandled = false;

  // --- Presentation ---
  int32_t realmVerdict = -1;
  RealmStatus preflightRealm;
  bool stale = false;
  bool renderedOnce = false;

  // --- Pictures ---
  std::vector<FeedImageRequest> imageQueue;
  bool imageInFlight = false;
  FeedImageRequest image;
  double imageStarted = 0;
  OV::Download* imageDownload = nullptr;
  std::set<std::string> failedImages;
  std::string appliedBannerPath;
  std::string appliedSplashPath;
};

FeedState& feedState();
FeedHost& feedHost();  // the bound host; only called once the feed has started

// Steps shared between the feed's files.
void feedRender(bool stale);
void feedRefreshPip(bool stale);
void feedSetEmptyNewsText(bool fetchedOk);
void feedSyncImages();
void feedImageDownloadStep();
void feedPruneImages();
std::string feedImageCachePath(const FeedImageRef& ref);
bool feedImageStillNamed(const FeedImageRequest& request);
void feedApplyImage(const FeedImageRequest& request);
void feedImageFailed(const std::string& reason);
// Starts a GET of url into a new download with a body cap of maxBytes (the
// worker refuses more than twice that, so a runaway reply stays bounded).
OV::Download* startDownload(const std::string& url, int64_t maxBytes);
void releaseDownload(OV::Download*& slot);
// The size the server announced, or the bytes received so far, exceed limit.
bool downloadOverLimit(const OV::Download& d, int64_t limit);
// A redirect the link rule refused, as "refused URL (scheme/host not
// allowed): <url>"; empty when the download was not stopped by one.
std::string refusedRedirect(const OV::Download& d);
// The URL whose reply the download holds, when a redirect led there; else empty.
std::string redirectedTo(const OV::Download& d, const std::string& requested);
void startFeedFetch();

}  // namespace ivn
