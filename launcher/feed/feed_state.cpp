/*
 * Holds the one FeedState that the feed's steps share, built on first use inside stateRef, and the
 * default clocks a host may override. feedHost dereferences the bound pointer without a test, so a
 * host must be set first.
 */
#include "launcher/feed/feed_state.h"

#include <chrono>
#include <ctime>

#include "launcher/feed/feed_files.h"

namespace ivn {

namespace {

FeedState& stateRef() {
  static FeedState state;
  return state;
}

}  // namespace

#ifndef IVN_SHIPPED_SPLASH_SHA256
#error "IVN_SHIPPED_SPLASH_SHA256 is computed by the build (launcher/feed/CMakeLists.txt)"
#endif
const char* const kShippedSplashSha256 = IVN_SHIPPED_SPLASH_SHA256;

double FeedHost::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t FeedHost::unixSeconds() { return int64_t(std::time(nullptr)); }

void setFeedHost(FeedHost* host) { stateRef().host = host; }

FeedState& feedState() { return stateRef(); }

FeedHost& feedHost() { return *stateRef().host; }

const FeedDocument& feedLiveDocument() { return stateRef().live; }
const std::string& feedSource() { return stateRef().source; }

void feedResetForTests() {
  FeedState& s = stateRef();
  // Both slots are released before the state is overwritten, which would lose the only pointers to
  // running downloads.
  releaseDownload(s.feedDownload);
  releaseDownload(s.imageDownload);
  FeedHost* host = s.host;
  s = FeedState();
  s.host = host;
}

}  // namespace ivn
