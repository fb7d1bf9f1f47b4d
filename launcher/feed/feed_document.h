// The feed document and its lenient reading. Every member is optional; a
// value of the wrong type counts as absent, an oversized text is cut, a bad
// entry is dropped, and each such decision appends one warning. Only a root
// that is not an object and a version other than 1 reject the document.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/feed/news_content.h"
#include "launcher/web/json.h"
#include "launcher/web/realm_status.h"

namespace ivn {

// One picture the feed names; all empty when it names no usable one.
struct FeedImageRef {
  std::string url;
  std::string sha256;  // 64 lower-case hex digits, or empty
  std::string ext;     // "png", "jpg", "jpeg" or "webp"
};

struct FeedDocument {
  bool ok = false;
  std::string generated;
  NewsContent news;
  int32_t postCount = 0;
  std::string noticeLevel;  // "info", "maintenance", "offline"; empty: no notice
  std::string noticeMessage;
  bool hasStartsAt = false;
  bool hasEndsAt = false;
  bool noticeDateUnparsed = false;
  int64_t startsAt = 0;  // seconds since 1970 UTC
  int64_t endsAt = 0;
  bool statusPresent = false;
  bool playable = false;
  bool degraded = false;
  RealmStatus realm;
  std::string checkedAtText;
  int64_t checkedAt = 0;
  FeedImageRef bannerImageRef;
  FeedImageRef splashRef;
  std::map<std::string, std::string> links;  // "news", "account", "status", "forum"
};

// Caps and limits of the document.
inline constexpr size_t kFeedTitleMax = 120;
inline constexpr size_t kFeedSummaryMax = 300;
inline constexpr size_t kFeedDateMax = 32;
inline constexpr size_t kFeedNoticeMax = 160;
inline constexpr size_t kFeedStampMax = 40;
inline constexpr size_t kFeedUrlMaxBytes = 1024;
inline constexpr size_t kFeedPostsKept = 30;
inline constexpr size_t kFeedPostsExamined = 90;

// True: out replaced by the document read from doc, warnings appended.
// False: error says why; out and warnings are left as they were.
bool feedParse(const JsonValue& doc, FeedDocument& out, std::string& error, std::vector<std::string>& warnings);

// text when it has at most max code points, else its first max code points
// and U+2026 (*cut set). Code points are the bytes outside 0x80-0xBF.
std::string capCodePoints(const std::string& text, size_t max, bool* cut);
// Every byte below 0x21 and 0x7F becomes a space.
std::string blankControls(const std::string& text);

std::string feedTextField(const JsonValue& value, size_t max, const char* key, std::vector<std::string>& warnings);
std::string feedUrlField(const JsonValue& value, const char* key, std::vector<std::string>& warnings);
FeedImageRef feedImageField(const JsonValue& object, const char* name, std::vector<std::string>& warnings);

// A date ("2030-01-01") or date-time ("2030-01-01T10:00:00.5+02:00") in UTC
// seconds; false (seconds unchanged) for anything else.
bool parseIso8601(const std::string& text, int64_t& seconds);
// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);

}  // namespace ivn
