// The feed document: the input read with the project's JSON reader and then
// leniently as a feed. A refused document leaves the result and the warnings
// as they were; an accepted one keeps every cap: texts, URLs, posts, hashes,
// picture kinds and link names.
#include "launcher/feed/feed_document.h"
#include "launcher/web/json.h"
#include "text_checks.h"

using namespace ivn;
using ov_fuzz::CodePoints;
using ov_fuzz::Require;

namespace {

// At most max code points, or max and the ellipsis that marks the cut.
void Capped(const std::string& text, size_t max) {
  size_t n = CodePoints(text);
  Require(n <= max || (n == max + 1 && text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE2\x80\xA6") == 0));
}

void Url(const std::string& url) { Require(url.size() <= kFeedUrlMaxBytes); }

void Picture(const FeedImageRef& ref) {
  Url(ref.url);
  Require(ref.sha256.empty() || ref.sha256.size() == 64);
  for (char c : ref.sha256) Require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  Require(ref.ext.empty() || ref.ext == "png" || ref.ext == "jpg" || ref.ext == "jpeg" || ref.ext == "webp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  JsonValue doc;
  std::string error;
  if (!JsonParse(ov_fuzz::AsText(data, size), doc, &error)) return 0;
  FeedDocument out;
  out.generated = "before";
  std::vector<std::string> warnings = {"earlier"};
  if (!feedParse(doc, out, error, warnings)) {
    Require(out.generated == "before" && !out.ok && warnings.size() == 1 && !error.empty());
    return 0;
  }
  Require(warnings.size() >= 1 && warnings[0] == "earlier");
  Require(out.news.posts.size() <= kFeedPostsKept && out.postCount >= 0);
  Capped(out.news.bannerTitle, kFeedTitleMax);
  Capped(out.news.bannerSummary, kFeedSummaryMax);
  Url(out.news.bannerLink);
  Url(out.news.moreLink);
  for (const NewsPost& p : out.news.posts) {
    Require(!p.title.empty());
    Capped(p.title, kFeedTitleMax);
    Capped(p.summary, kFeedSummaryMax);
    Capped(p.date, kFeedDateMax);
    Url(p.link);
  }
  Capped(out.noticeMessage, kFeedNoticeMax);
  Require(out.noticeLevel.empty() || out.noticeLevel == "info" || out.noticeLevel == "maintenance" ||
          out.noticeLevel == "offline");
  Capped(out.checkedAtText, kFeedStampMax);
  Picture(out.bannerImageRef);
  Picture(out.splashRef);
  for (const auto& [name, url] : out.links) {
    Require(name == "news" || name == "account" || name == "status" || name == "forum");
    Url(url);
  }
  return 0;
}
