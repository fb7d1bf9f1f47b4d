/*
 * Brings the two pictures the feed names, a banner and a splash, into the cache folder and onto
 * the screen. feedSyncImages compares the live document with the cache: a good cached file is
 * applied at once, a missing one is queued. feedImageDownloadStep, called over and over, fetches
 * the queue one picture at a time and hands a complete reply to finishImage, which checks, stores
 * and applies it. The cache path identifies a picture in the queue, in failedImages and in the
 * applied paths. imageInFlight and imageDownload must change together, as the step dereferences
 * the slot whenever the flag is set.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "engine/net/download.h"
#include "launcher/feed/feed_files.h"
#include "launcher/feed/feed_state.h"
#include "launcher/feed/image_check.h"
#include "launcher/install/manifest_signature.h"

namespace ivn {

namespace {

// The picture in flight has already left the queue, so it is compared separately. s.image keeps
// its last value after a download ends and counts only while imageInFlight is set.
bool sameRequestQueued(const FeedState& s, const std::string& path) {
  if (s.imageInFlight && s.image.path == path) return true;
  for (const FeedImageRequest& r : s.imageQueue)
    if (r.path == path) return true;
  return false;
}

void syncImage(const FeedImageRef& ref, bool isSplash) {
  FeedState& s = feedState();
  const bool shipped = isSplash && !ref.url.empty() && ref.sha256 == kShippedSplashSha256;
  if (ref.url.empty() || shipped) {
    if (shipped) feedLog("splash is the shipped default (feed sha256) - no download");
    if (isSplash) {
      // With the applied path forgotten, feedApplyImage can show the same cached splash again when
      // a later feed names it; otherwise it would return early.
      s.appliedSplashPath.clear();
      s.host->showSplash("");
    }
    return;
  }
  const FeedImageRequest request{ref.url, ref.sha256, ref.ext, isSplash, feedImageCachePath(ref)};
  struct stat st {};
  // lstat looks at the link itself, so even a dangling link at this path is found and unlinked
  // below. A folder is not touched.
  if (::lstat(request.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::string bytes, error;
    // A link or anything but a regular file is unreadable here and goes.
    if (readFileLimited(request.path, kFeedImageMaxBytes, bytes, false) && checkImageBytes(ref.ext, bytes, error)) {
      feedApplyImage(request);
      return;
    }
    ::unlink(request.path.c_str());
    feedLog("cached " + request.path + " rejected (" + (error.empty() ? std::string("unreadable") : error) +
            ") - deleted");
  }
  // The cache was tried first, so a path that failed earlier is still shown once a good file lies
  // there; only another download is refused.
  if (s.failedImages.count(request.path)) return;
  if (sameRequestQueued(s, request.path)) return;
  s.imageQueue.push_back(request);
}

// Writes the file only after status, size, header and digest have passed. Each failure goes
// through feedImageFailed, which gives up the download d refers to, so the branch must return
// without touching d again.
void finishImage(OV::Download& d) {
  FeedState& s = feedState();
  const int64_t length = d.size.load();
  if (d.code != 200 || d.data == nullptr || length <= 0) {
    feedImageFailed("HTTP " + std::to_string(d.code) + " / empty body");
    return;
  }
  if (uint64_t(length) > kFeedImageMaxBytes) {
    feedImageFailed("over " + std::to_string(kFeedImageMaxBytes) + " bytes");
    return;
  }
  const std::string bytes(reinterpret_cast<const char*>(d.data), size_t(length));
  std::string error;
  if (!checkImageBytes(s.image.ext, bytes, error)) {
    feedImageFailed(error);
    return;
  }
  const std::string digest = sha256Hex(bytes.data(), bytes.size());
  if (!s.image.sha256.empty() && s.image.sha256 != digest) {
    feedImageFailed("sha256 mismatch (got " + digest.substr(0, 12) + "..., feed said " + s.image.sha256.substr(0, 12) +
                    "...)");
    return;
  }
  feedMakeCacheDirs();
  if (!writeFileAtomic(s.image.path, bytes)) {
    feedImageFailed("could not write the cache file");
    return;
  }
  // Read while d is still alive: releaseDownload below empties the slot and has d destroyed on
  // another thread.
  const std::string answered = redirectedTo(d, s.image.url);
  feedLog("cached " + std::to_string(bytes.size()) + " bytes sha256=" + digest + " -> " + s.image.path +
          (answered.empty() ? "" : " (answered by " + answered + ")"));
  releaseDownload(s.imageDownload);
  s.imageInFlight = false;
  // The live document may have changed during the download, so the picture is applied only if its
  // slot still leads to the same cache path.
  const FeedImageRequest done = s.image;
  if (feedImageStillNamed(done))
    feedApplyImage(done);
  else
    feedLog("image " + done.url + " is no longer what the feed names - cached, not shown");
}

}  // namespace

std::string feedImageCachePath(const FeedImageRef& ref) {
  // With sha256 "ab12" and ext "png" the file is cache/ab12.png, whatever the URL. Without a hash,
  // the URL's own digest gives a name of fixed length with no URL characters in it.
  const std::string name = !ref.sha256.empty() ? ref.sha256 : sha256Hex(ref.url.data(), ref.url.size());
  return feedImageDir() + "/" + name + "." + ref.ext;
}

void feedSyncImages() {
  const FeedDocument& live = feedState().live;
  syncImage(live.bannerImageRef, false);
  syncImage(live.splashRef, true);
}

bool feedImageStillNamed(const FeedImageRequest& request) {
  const FeedImageRef& ref = request.isSplash ? feedState().live.splashRef : feedState().live.bannerImageRef;
  return !ref.url.empty() && feedImageCachePath(ref) == request.path;
}

void feedApplyImage(const FeedImageRequest& request) {
  FeedState& s = feedState();
  if (request.isSplash) {
    if (request.path == s.appliedSplashPath) return;
    // Set before the content check, so a splash that turns out to be the shipped art is not hashed
    // again on every sync.
    s.appliedSplashPath = request.path;
    if (request.sha256.empty() && sha256File(request.path.c_str()) == kShippedSplashSha256) {
      feedLog("splash " + request.url + " is the shipped default (content hash) - keeping #art");
      s.host->showSplash("");
      return;
    }
    s.host->showSplash(request.path);
    feedLog("splash applied: " + request.path);
    return;
  }
  if (request.path == s.appliedBannerPath) return;
  s.appliedBannerPath = request.path;
  // Stored in the live document as well, so that a later feedRender passes the same picture to
  // setNews.
  s.live.news.bannerImage = request.path;
  s.host->setNews(s.live.news);
  feedLog("banner image applied: " + request.path);
}

// Ends the picture in flight, so s.image must still be the request that failed. Its path goes into
// failedImages, which keeps syncImage from queueing it again; a new hash or URL gives a new path
// and a fresh try.
void feedImageFailed(const std::string& reason) {
  FeedState& s = feedState();
  feedLog("image " + s.image.url + " failed: " + reason);
  s.failedImages.insert(s.image.path);
  releaseDownload(s.imageDownload);
  s.imageInFlight = false;
}

void feedImageDownloadStep() {
  FeedState& s = feedState();
  if (!s.imageInFlight) {
    if (s.imageQueue.empty()) return;
    s.image = s.imageQueue.front();
    s.imageQueue.erase(s.imageQueue.begin());
    s.imageInFlight = true;
    s.imageStarted = s.host->steadySeconds();
    feedLog("fetching " + std::string(s.image.isSplash ? "splash " : "banner image ") + s.image.url + " -> " +
            s.image.path);
    // This call only starts the download; its state is read from the next call on.
    s.imageDownload = startDownload(s.image.url, int64_t(kFeedImageMaxBytes));
    return;
  }
  OV::Download& d = *s.imageDownload;
  const uint8_t state = d.state.load();
  const int64_t cap = int64_t(kFeedImageMaxBytes);
  if (state == OV::Download::ERROR) {
    const std::string refused = refusedRedirect(d);
    if (!refused.empty())
      feedImageFailed("HTTP " + std::to_string(d.code) + " to a " + refused);
    else if (downloadOverLimit(d, cap))
      feedImageFailed("over " + std::to_string(cap) + " bytes (aborted mid-download)");
    else
      feedImageFailed("HTTP " + std::to_string(d.code) + " (no reply = 0)");
  } else if (state == OV::Download::DONE) {
    // A reply can finish between two steps, before the cap test below has seen it, so finishImage
    // checks the size again.
    finishImage(d);
  } else if (downloadOverLimit(d, cap)) {
    feedImageFailed("over " + std::to_string(cap) + " bytes (aborted mid-download)");
  } else if (s.host->steadySeconds() - s.imageStarted > kFeedImageSeconds) {
    feedImageFailed("timed out");
  }
}

}  // namespace ivn
