/*
 * Fetches the feed from a URL or a local file on a timer, and provides the download helpers that
 * the picture step uses too. pollFeedDownloads drives it: it follows a running fetch or starts one
 * once nextPoll is reached, then gives the pictures a step. Each finished attempt sets the next
 * nextPoll, and a failed one shows the live document again as stale. Downloads are destroyed on
 * detached threads counted in releasesRunning, so polling does not wait for a worker;
 * cancelFeedDownloads does the waiting at the end.
 */
#include <thread>

#include "engine/net/download.h"
#include "launcher/feed/feed_files.h"
#include "launcher/feed/feed_state.h"
#include "launcher/feed/link_rules.h"

namespace ivn {

namespace {

// Threads destroying finished downloads; Shut waits for them so that none
// outlives the process's static objects.
std::atomic<int> releasesRunning{0};

// Call this after any feedRender of the same attempt, because the empty-news text depends on
// renderedOnce. Only the first answer sets that text. The poll interval runs from the end of an
// attempt, not from its start.
void endFeedAttempt(bool accepted) {
  FeedState& s = feedState();
  if (!s.firstAnswerHandled) {
    s.firstAnswerHandled = true;
    feedSetEmptyNewsText(accepted);
  }
  s.nextPoll = s.host->steadySeconds() + kFeedPollSeconds;
}

void failFeedAttempt() {
  FeedState& s = feedState();
  releaseDownload(s.feedDownload);
  s.fetchInFlight = false;
  s.stale = true;
  // Once polling has stopped, a failure still ends the attempt but no longer redraws the
  // interface.
  if (s.live.ok && !s.pollingStopped) feedRender(true);
  endFeedAttempt(false);
}

void pollFeedFetch() {
  FeedState& s = feedState();
  OV::Download& d = *s.feedDownload;
  const uint8_t state = d.state.load();
  const std::string get = "GET " + s.source;
  if (state == OV::Download::ERROR) {
    const std::string refused = refusedRedirect(d);
    if (!refused.empty())
      feedLog(get + " -> HTTP " + std::to_string(d.code) + " to a " + refused + " - keeping the cache");
    else if (downloadOverLimit(d, int64_t(kFeedMaxBytes)))
      feedLog(get + " -> over " + std::to_string(kFeedMaxBytes) + " bytes, aborted");
    else if (d.code == 0)
      feedLog(get + " -> no reply (unreachable / DNS / TLS) - keeping the cache");
    else
      feedLog(get + " -> HTTP " + std::to_string(d.code) + " - keeping the cache");
    failFeedAttempt();
    return;
  }
  if (state == OV::Download::DONE) {
    const int64_t length = d.size.load();
    if (d.code != 200 || d.data == nullptr || length <= 0) {
      feedLog(get + " -> HTTP " + std::to_string(d.code) + " / empty body - keeping the cache");
      failFeedAttempt();
      return;
    }
    // The body is copied, and the answering URL read below, before releaseDownload gives up the
    // buffer d owns.
    const std::string body(reinterpret_cast<const char*>(d.data), size_t(length));
    const std::string answered = redirectedTo(d, s.source);
    feedLog(get + " -> 200, " + std::to_string(body.size()) + " bytes" +
            (answered.empty() ? "" : " (answered by " + answered + ")"));
    const bool accepted = feedLoad(body, "live feed", false, !s.pollingStopped);
    releaseDownload(s.feedDownload);
    s.fetchInFlight = false;
    s.stale = !accepted;
    // A body that feedLoad rejects is handled like a failed fetch: the live document is rendered
    // again, marked stale.
    if (!accepted && s.live.ok && !s.pollingStopped) feedRender(true);
    endFeedAttempt(accepted);
    return;
  }
  if (downloadOverLimit(d, int64_t(kFeedMaxBytes))) {
    feedLog(get + " -> over " + std::to_string(kFeedMaxBytes) + " bytes, aborted");
    failFeedAttempt();
    return;
  }
  if (s.host->steadySeconds() - s.fetchStarted > kFeedFetchSeconds) {
    feedLog(get + " -> timed out after " + std::to_string(int(kFeedFetchSeconds)) + " s");
    failFeedAttempt();
  }
}

// Answers within the call, so fetchInFlight is never set for a file source. nextPoll moves on here
// as well, so the file is read again after each interval until polling stops.
void readLocalFeed() {
  FeedState& s = feedState();
  std::string bytes;
  bool accepted = false;
  if (readFileLimited(s.source, kFeedMaxBytes, bytes)) {
    accepted = feedLoad(bytes, s.source.c_str(), false, true);
    if (accepted) s.stale = false;
  } else {
    // Anything that is not a readable regular file: missing, a folder, a
    // FIFO or a device.
    feedLog("cannot read " + s.source + " - keeping what is cached");
    s.stale = true;
    if (s.live.ok) feedRender(true);
  }
  s.firstAnswerHandled = true;
  feedSetEmptyNewsText(accepted);
  s.nextPoll = s.host->steadySeconds() + kFeedPollSeconds;
}

}  // namespace

// Every hop of a redirect passes the link rule, as the first URL did.
bool redirectAllowed(const char* next, void*) { return isAllowedLinkUrl(next); }

OV::Download* startDownload(const std::string& url, int64_t maxBytes) {
  auto* d = new OV::Download();
  // With maxBytes 1000 the worker's own bound is 2000. The polling steps apply the real cap
  // through downloadOverLimit, which reports 1001 bytes as too many.
  d->max_size = maxBytes * 2;
  d->redirect_rule = &redirectAllowed;
  d->create(OV::DecodeUTF8(url.c_str(), int64_t(url.size())), {}, {}, 0, -1, false, false, nullptr);
  return d;
}

// The slot is emptied first, so the shared state never points at a download being destroyed;
// references taken from it must not be used afterwards. The delete can block for as long as the
// worker runs, hence the separate thread. The count goes up before that thread starts, so that
// cancelFeedDownloads cannot see zero too early.
void releaseDownload(OV::Download*& slot) {
  OV::Download* d = slot;
  slot = nullptr;
  if (d == nullptr) return;
  d->stop();
  releasesRunning.fetch_add(1);
  std::thread([d] {
    delete d;  // waits for the worker without limit
    releasesRunning.fetch_sub(1);
  }).detach();
}

int feedReleasesRunning() { return releasesRunning.load(); }

bool downloadOverLimit(const OV::Download& d, int64_t limit) {
  // Exactly limit bytes still pass. Both counters are tested because the announced size can be
  // absent or differ from what arrives.
  return d.total.load() > limit || d.done.load() > limit;
}

std::string refusedRedirect(const OV::Download& d) {
  if (d.refused_url.length() == 0) return {};
  // The URL comes from the server and can be of any length, so the log line gets its first 120
  // characters.
  return "refused URL (scheme/host not allowed): " + std::string(d.refused_url.text()).substr(0, 120);
}

std::string redirectedTo(const OV::Download& d, const std::string& requested) {
  std::string answered = d.answered_url.text();
  return answered.empty() || answered == requested ? std::string() : answered;
}

void startFeedFetch() {
  FeedState& s = feedState();
  // A second start would overwrite feedDownload and lose the running download.
  if (s.fetchInFlight) return;
  if (!s.sourceIsUrl) {
    readLocalFeed();
    return;
  }
  s.fetchInFlight = true;
  s.fetchStarted = s.host->steadySeconds();
  feedLog("fetching " + s.source);
  s.feedDownload = startDownload(s.source, int64_t(kFeedMaxBytes));
}

void pollFeedDownloads() {
  FeedState& s = feedState();
  if (!s.started) return;
  // stopFeedPolling bars new fetches only: one already running is followed to its end, and the
  // picture step goes on.
  if (s.fetchInFlight && s.feedDownload != nullptr) {
    pollFeedFetch();
  } else if (!s.pollingStopped && s.host->steadySeconds() >= s.nextPoll) {
    startFeedFetch();
  }
  feedImageDownloadStep();
}

void stopFeedPolling() {
  FeedState& s = feedState();
  if (!s.pollingStopped) feedLog("polling stopped (Play flow started)");
  s.pollingStopped = true;
}

// Stops both downloads, gives each a wait bounded by kFeedQuitWaitMs, then hands it to a release
// thread whether or not its worker has ended. Those threads, and earlier ones still running, are
// awaited until the deadline; false means that at least one was left. The waiting also happens
// when the feed never started.
bool cancelFeedDownloads(std::chrono::steady_clock::time_point deadline) {
  FeedState& s = feedState();
  if (s.started) {
    for (OV::Download** slot : {&s.feedDownload, &s.imageDownload}) {
      if (*slot == nullptr) continue;
      (*slot)->stop();
      (*slot)->wait(kFeedQuitWaitMs);
      releaseDownload(*slot);
    }
    s.fetchInFlight = false;
    s.imageInFlight = false;
    // With the queue empty and the flag cleared, a later picture step finds nothing to start.
    s.imageQueue.clear();
  }
  while (releasesRunning.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return releasesRunning.load() == 0;
}

}  // namespace ivn
