/*
 * Turns parsed JSON into a FeedDocument and forgives almost everything on the way. feedParse()
 * checks the root and the version, then hands the sections to their readers, which fill one fresh
 * document and collect warnings. The readers pass texts, URLs and pictures through shared field
 * helpers, which blank control bytes, cap lengths, check URLs and yield an empty result for a
 * value they cannot use. The caller's document is replaced only at the end, so a rejected one
 * changes nothing.
 */
#include "launcher/feed/feed_document.h"

#include "launcher/feed/link_rules.h"

namespace ivn {

namespace {

// Counting the other bytes counts code points, since UTF-8 gives each character exactly one byte
// outside this range.
bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string stringMember(const JsonValue& value) { return value.kind == JsonValue::String ? value.text : std::string(); }

bool absent(const JsonValue& value) { return value.kind == JsonValue::Null; }

// A quoted fragment in a warning: blanked and capped.
std::string quoted(const std::string& text, size_t max) { return capCodePoints(blankControls(text), max, nullptr); }

// Accepts lower case only, so callers lower the text first.
bool isHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string postKey(size_t i, const char* member) { return "posts[" + std::to_string(i) + "]." + member; }

void readLinks(const JsonValue& links, FeedDocument& doc, std::vector<std::string>& warnings) {
  for (const char* name : {"news", "account", "status", "forum"}) {
    const std::string key = std::string("links.") + name;
    std::string url = feedUrlField(links.get(name), key.c_str(), warnings);
    if (!url.empty()) doc.links[name] = url;
  }
  auto news = doc.links.find("news");
  doc.news.moreLink = news != doc.links.end() ? news->second : std::string();
}

void readBanner(const JsonValue& banner, FeedDocument& doc, std::vector<std::string>& warnings) {
  if (absent(banner)) return;
  if (banner.kind != JsonValue::Object) {
    warnings.push_back("banner is neither object nor null - ignored");
    return;
  }
  doc.news.bannerTitle = feedTextField(banner.get("title"), kFeedTitleMax, "banner.title", warnings);
  doc.news.bannerSummary = feedTextField(banner.get("summary"), kFeedSummaryMax, "banner.summary", warnings);
  doc.news.bannerLink = feedUrlField(banner.get("link"), "banner.link", warnings);
  doc.bannerImageRef = feedImageField(banner, "banner", warnings);
}

void readPosts(const JsonValue& posts, FeedDocument& doc, std::vector<std::string>& warnings) {
  if (absent(posts)) return;
  if (posts.kind != JsonValue::Array) {
    warnings.push_back("posts is not an array - ignored");
    return;
  }
  const size_t n = posts.elements.size();
  if (n > kFeedPostsKept)
    warnings.push_back("posts has " + std::to_string(n) + " entries - keeping the first " +
                       std::to_string(kFeedPostsKept));
  if (n > kFeedPostsExamined)
    warnings.push_back("posts: only the first " + std::to_string(kFeedPostsExamined) + " entries are examined");
  // Dropped entries do not use up the 30 places: if the first 10 of 50 are bad, entries 10 to 39
  // fill the list and the loop ends. The cap of 90 bounds the work and the warnings when nearly
  // all are bad.
  for (size_t i = 0; i < n && i < kFeedPostsExamined && doc.news.posts.size() < kFeedPostsKept; ++i) {
    const JsonValue& entry = posts.elements[i];
    const std::string at = "posts[" + std::to_string(i) + "]";
    if (entry.kind != JsonValue::Object) {
      warnings.push_back(at + " is not an object - dropped");
      continue;
    }
    // A kind that is missing or not a string becomes empty here and is dropped as unknown.
    const std::string kind = lowerAscii(stringMember(entry.get("kind")));
    if (kind != "news" && kind != "notice" && kind != "patch") {
      warnings.push_back(at + ".kind '" + quoted(kind, 20) + "' unknown - dropped");
      continue;
    }
    NewsPost post;
    post.kind = kind;
    post.title = feedTextField(entry.get("title"), kFeedTitleMax, postKey(i, "title").c_str(), warnings);
    post.summary = feedTextField(entry.get("summary"), kFeedSummaryMax, postKey(i, "summary").c_str(), warnings);
    post.date = feedTextField(entry.get("date"), kFeedDateMax, postKey(i, "date").c_str(), warnings);
    post.link = feedUrlField(entry.get("link"), postKey(i, "link").c_str(), warnings);
    // Tested after the other fields are read, so their warnings are recorded even for a post that
    // is dropped.
    if (post.title.empty()) {
      warnings.push_back(at + " has no title - dropped");
      continue;
    }
    doc.news.posts.push_back(std::move(post));
  }
  doc.postCount = int32_t(doc.news.posts.size());
}

void readNoticeDate(const JsonValue& notice, const char* name, bool& has, int64_t& at, FeedDocument& doc,
                    std::vector<std::string>& warnings) {
  const JsonValue& value = notice.get(name);
  if (absent(value)) return;
  // at is handed over directly because parseIso8601() leaves it unchanged on failure; has is what
  // tells a real date from the default 0.
  if (value.kind == JsonValue::String && parseIso8601(value.text, at)) {
    has = true;
    return;
  }
  // Sets an unreadable date apart from an absent one, which returned above without a trace; has
  // stays false in both cases.
  doc.noticeDateUnparsed = true;
  const std::string text = value.kind == JsonValue::String ? value.text : std::string("<non-string>");
  warnings.push_back(std::string("notice.") + name + " is not an ISO-8601 date: '" + quoted(text, kFeedStampMax) +
                     "' - trusting the server (shown)");
}

void readNotice(const JsonValue& notice, FeedDocument& doc, std::vector<std::string>& warnings) {
  if (absent(notice)) return;
  if (notice.kind != JsonValue::Object) {
    warnings.push_back("notice is neither object nor null - ignored");
    return;
  }
  // A missing level ends up as empty text and so is shown as info.
  std::string level = lowerAscii(stringMember(notice.get("level")));
  if (level != "info" && level != "maintenance" && level != "offline") {
    warnings.push_back("notice.level '" + quoted(level, 20) + "' unknown - showing as info");
    level = "info";
  }
  doc.noticeMessage = feedTextField(notice.get("message"), kFeedNoticeMax, "notice.message", warnings);
  // noticeLevel stays empty without a message, and an empty level means there is no notice; the
  // dates are read either way.
  if (!doc.noticeMessage.empty()) {
    doc.noticeLevel = level;
  } else {
    warnings.push_back("notice has no message - hidden");
  }
  readNoticeDate(notice, "startsAt", doc.hasStartsAt, doc.startsAt, doc, warnings);
  readNoticeDate(notice, "endsAt", doc.hasEndsAt, doc.endsAt, doc, warnings);
}

void readStatus(const JsonValue& status, FeedDocument& doc, std::vector<std::string>& warnings) {
  const JsonValue& playable = status.get("playable");
  // playable is the one member that must be there: without it statusPresent stays false and rows,
  // realm and checkedAt are not read.
  if (status.kind != JsonValue::Object || playable.kind != JsonValue::Boolean) {
    warnings.push_back("status.playable missing - pip stays unknown");
    return;
  }
  doc.statusPresent = true;
  doc.playable = playable.boolean != 0;
  const JsonValue& rows = status.get("rows");
  for (size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& row = rows.at(i);
    const JsonValue& ok = row.get("ok");
    // One failed row is enough to set degraded; rows without a boolean ok do not count.
    if (row.kind == JsonValue::Object && ok.kind == JsonValue::Boolean && !ok.boolean) doc.degraded = true;
  }
  doc.realm = parseRealmStatus(status);
  doc.checkedAtText = capCodePoints(blankControls(stringMember(status.get("checkedAt"))), kFeedStampMax, nullptr);
  // An unreadable stamp keeps its text, but the number goes back to 0.
  if (!doc.checkedAtText.empty() && !parseIso8601(doc.checkedAtText, doc.checkedAt)) {
    doc.checkedAt = 0;
    warnings.push_back("status.checkedAt is not an ISO-8601 date: '" + doc.checkedAtText + "'");
  }
}

}  // namespace

std::string capCodePoints(const std::string& text, size_t max, bool* cut) {
  size_t points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // With max 2, "aéb" counts a and é, skips the second byte of é and stops at b, giving "aé…".
    // Since the cut falls on the first byte of a character, no character is split, and a cut
    // result has max + 1 code points.
    if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (points == max) {
      if (cut) *cut = true;
      return text.substr(0, i) + "\xE2\x80\xA6";
    }
    ++points;
  }
  return text;
}

std::string blankControls(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The test also covers the space itself, which stays a space; bytes from 0x80 up pass
    // unchanged, so UTF-8 text survives.
    if (b < 0x21 || b == 0x7F) c = ' ';
  }
  return out;
}

std::string feedTextField(const JsonValue& value, size_t max, const char* key, std::vector<std::string>& warnings) {
  // A value of another type yields an empty text silently; only a cut brings a warning.
  if (value.kind != JsonValue::String) return {};
  bool cut = false;
  std::string text = capCodePoints(blankControls(value.text), max, &cut);
  if (cut)
    warnings.push_back(std::string(key) + " over " + std::to_string(max) + " chars (" +
                       std::to_string(value.text.size()) + " bytes) - capped");
  return text;
}

std::string feedUrlField(const JsonValue& value, const char* key, std::vector<std::string>& warnings) {
  if (value.kind != JsonValue::String) return {};
  // Blanked before the checks, so the URL that is tested, quoted in a warning and returned is the
  // same text.
  std::string url = blankControls(value.text);
  if (url.empty()) return {};
  if (url.size() > kFeedUrlMaxBytes) {
    warnings.push_back(std::string(key) + ": URL over " + std::to_string(kFeedUrlMaxBytes) + " bytes - dropped");
    return {};
  }
  if (!isAllowedLinkUrl(url)) {
    warnings.push_back(std::string(key) + ": refused URL (scheme/host not allowed): " + url.substr(0, 120));
    return {};
  }
  return url;
}

FeedImageRef feedImageField(const JsonValue& object, const char* name, std::vector<std::string>& warnings) {
  const std::string key = std::string(name) + ".image";
  std::string url = feedUrlField(object.get("image"), key.c_str(), warnings);
  if (url.empty()) return {};
  // Query and fragment go first: "/a.b/pic.PNG?v=1.2" leaves "/a.b/pic.PNG" and the extension
  // "png".
  const std::string path = url.substr(0, url.find_first_of("#?"));
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  std::string ext;
  // A dot before the last slash belongs to a folder or the host: "/a.b/pic" has no extension and
  // is dropped.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = lowerAscii(path.substr(dot + 1));
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp") {
    warnings.push_back(key + ": extension not webp/png/jpg - dropped: " + url.substr(0, 120));
    return {};
  }
  std::string sha256 = lowerAscii(stringMember(object.get("sha256")));
  // A malformed hash costs only the hash; the picture is kept and counts as having none.
  if (!sha256.empty() && !isHex64(sha256)) {
    warnings.push_back(std::string(name) + ".sha256 is not 64 hex chars - ignoring the hash");
    sha256.clear();
  }
  return {std::move(url), std::move(sha256), std::move(ext)};
}

bool feedParse(const JsonValue& doc, FeedDocument& out, std::string& error, std::vector<std::string>& warnings) {
  if (doc.kind != JsonValue::Object) {
    error = "document is not an object";
    return false;
  }
  const JsonValue& v = doc.get("v");
  if (v.kind != JsonValue::Number || v.intOr(-1) != 1) {
    error = "unsupported feed version v=" + (v.kind == JsonValue::Number ? std::to_string(v.intOr(-1)) : "<missing>");
    return false;
  }
  // Starting from an empty document keeps members of an earlier feed from surviving in out when
  // the new one lacks them.
  FeedDocument fresh;
  std::vector<std::string> found;
  fresh.ok = true;
  fresh.generated = capCodePoints(blankControls(stringMember(doc.get("generated"))), kFeedStampMax, nullptr);
  readLinks(doc.get("links"), fresh, found);
  readBanner(doc.get("banner"), fresh, found);
  readPosts(doc.get("posts"), fresh, found);
  readNotice(doc.get("notice"), fresh, found);
  readStatus(doc.get("status"), fresh, found);
  const JsonValue& splash = doc.get("splash");
  if (splash.kind == JsonValue::Object)
    fresh.splashRef = feedImageField(splash, "splash", found);
  else if (!absent(splash))
    found.push_back("splash is neither object nor null - ignored");
  out = std::move(fresh);
  warnings.insert(warnings.end(), found.begin(), found.end());
  return true;
}

}  // namespace ivn
