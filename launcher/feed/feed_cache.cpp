/*
 * Starts the news feed, decides whether a document is accepted, and deletes pictures that nothing
 * refers to any more. feedStart() picks the source, shows the cached document if there is a usable
 * one, and then starts the first fetch. Cached bytes go through feedLoad(), which parses them,
 * saves documents that did not come from the cache, replaces the live document and renders it. All
 * of it works on the one FeedState, and feedPruneImages() relies on that state already holding the
 * new document.
 */
#include <cstdlib>
#include <unistd.h>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"
#include "launcher/feed/feed_files.h"
#include "launcher/feed/feed_state.h"
#include "launcher/feed/link_rules.h"
#include "launcher/web/service_origins.h"

namespace ivn {

namespace {

bool hasHighByte(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

void logAllowHost() {
  const char* value = OV::EnvGet(kAllowHostSwitch);
  if (value == nullptr || *value == '\0') return;
#ifdef IVN_TEST_HOOKS
  logStamped(std::string("[feed] !!! ") + kAllowHostSwitch + "=" + value +
             " - links and images from this host are ALLOWED over http(s). Dev only; never ship a build with this "
             "set.");
#else
  feedLog(std::string(kAllowHostSwitch) + " is ignored: this build has no test hooks");
#endif
}

std::string feedSourceFor(bool& overridden) {
  const char* value = OV::EnvGet(kFeedSourceSwitch);
  // A variable set to an empty value counts as not set, so the website stays the source.
  overridden = value != nullptr && *value != '\0';
  return overridden ? std::string(value) : websiteOrigin() + "/api/launcher";
}

}  // namespace

void feedStart() {
  FeedState& s = feedState();
  if (s.started) return;
  if (s.host == nullptr || s.host->dataRoot().empty()) {
    feedLog("ERROR: no feed host (or no data root) bound - the feed is not started");
    return;
  }
  // Set only after the host check, so a call made too early can be repeated once a host is bound.
  s.started = true;
  logAllowHost();

  bool overridden = false;
  s.source = feedSourceFor(overridden);
  s.sourceIsUrl = s.source.rfind("http://", 0) == 0 || s.source.rfind("https://", 0) == 0;
  const FeedLanguage language = s.host->language();
  // For language "de" a source without a query gets "?lang=de", one that has a query gets
  // "&lang=de"; English, pseudo languages and local files leave the source as it is.
  if (s.sourceIsUrl && language.code != "en" && !language.pseudo && !language.code.empty())
    s.source += std::string(s.source.find('?') == std::string::npos ? "?" : "&") + "lang=" + language.code;
  s.cacheEnabled = !overridden;
  feedLog("source: " + s.source + (s.sourceIsUrl ? "" : " (local file)") + (overridden ? " [IVN_LAUNCHER_FEED]" : ""));
  s.host->setNewsEmptyText(s.host->tr("launcher.news.fetching"));

  const std::string imageDir = feedImageDir();
  if (hasHighByte(imageDir)) {
    s.remoteImagesDisabled = true;
    feedLog("cache path " + imageDir +
            " has non-ASCII bytes - the engine cannot load images from it; remote banner/splash disabled (shipped art "
            "stays)");
  }

  if (!s.cacheEnabled) {
    feedLog("cache disabled: IVN_LAUNCHER_FEED overrides the origin, so feed.json is neither read nor written");
  } else {
    const std::string path = feedCacheFile();
    std::string bytes;
    // readFileLimited() can return more than the limit; feedLoad() then rejects the bytes, and a
    // rejected cache file is deleted so that it is not tried again at the next start.
    if (!readFileLimited(path, kFeedMaxBytes, bytes)) {
      feedLog("no cached feed at " + path);
    } else if (!feedLoad(bytes, "cache", true, true)) {
      ::unlink(path.c_str());
    }
  }
  s.nextPoll = 0;
  startFeedFetch();
}

// Each check returns before the cache or the live document is touched, so a rejected document
// leaves the earlier one in place. label only names the source in the log and may be null.
bool feedLoad(const std::string& bytes, const char* label, bool fromCache, bool render) {
  FeedState& s = feedState();
  const std::string name = label ? label : "";
  if (bytes.size() > kFeedMaxBytes) {
    feedLog(name + ": document too large (" + std::to_string(bytes.size()) + " > " + std::to_string(kFeedMaxBytes) +
            " bytes) - rejected");
    return false;
  }
  JsonValue json;
  std::string error;
  if (!JsonParse(bytes, json, &error)) {
    feedLog(name + ": JSON parse failed: " + error + " - rejected");
    return false;
  }
  FeedDocument fresh;
  std::vector<std::string> warnings;
  if (!feedParse(json, fresh, error, warnings)) {
    feedLog(name + ": " + error + " - rejected");
    return false;
  }
  for (size_t i = 0; i < warnings.size() && i < kFeedWarningLines; ++i) feedLog(name + ": warning: " + warnings[i]);
  if (warnings.size() > kFeedWarningLines)
    feedLog(name + ": " + std::to_string(warnings.size() - kFeedWarningLines) + " more warning(s) suppressed");
  feedLog(name + ": parse ok (" + std::to_string(bytes.size()) + " bytes, " + std::to_string(warnings.size()) +
          " warnings)");

  if (!fromCache) {
    // Saving comes before the render check, so a document that arrives once Play has started is
    // still kept for the next start.
    if (s.cacheEnabled) {
      feedMakeCacheDirs();
      const std::string path = feedCacheFile();
      feedLog(writeFileAtomic(path, bytes) ? "cached -> " + path : "could not write " + path);
    } else {
      feedLog("not cached (IVN_LAUNCHER_FEED override)");
    }
  }
  if (!render) {
    feedLog(name + ": not rendered (Play flow started)");
    return true;
  }
  // The live document must change before the pruning below, which keeps only what s.live, the
  // queue and the running download name.
  s.live = std::move(fresh);
  s.appliedBannerPath.clear();
  s.appliedSplashPath.clear();
  feedRender(fromCache);
  if (!s.remoteImagesDisabled) feedSyncImages();
  feedPruneImages();
  return true;
}

void feedPruneImages() {
  FeedState& s = feedState();
  std::set<std::string> referenced;
  if (!s.live.bannerImageRef.url.empty()) referenced.insert(feedImageCachePath(s.live.bannerImageRef));
  if (!s.live.splashRef.url.empty()) referenced.insert(feedImageCachePath(s.live.splashRef));
  if (s.imageInFlight) referenced.insert(s.image.path);
  for (const FeedImageRequest& r : s.imageQueue) referenced.insert(r.path);

  const std::string dir = feedImageDir();
  std::vector<std::string> names;
  if (!listFiles(dir, names)) return;
  int pruned = 0;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    // Matched as whole strings, so feedImageCachePath() has to build its paths from the same
    // folder text as dir.
    if (referenced.count(path)) continue;
    if (::unlink(path.c_str()) == 0) ++pruned;
  }
  if (pruned > 0) feedLog("pruned " + std::to_string(pruned) + " unreferenced file(s) from " + dir);
}

}  // namespace ivn
