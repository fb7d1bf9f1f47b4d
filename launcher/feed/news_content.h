// What the news panel shows: the banner and the list of posts. Plain values,
// shared by the feed, the launcher's demonstration mode and the interface.
#pragma once
#include <string>
#include <vector>

namespace ivn {

struct NewsPost {
  std::string kind;     // "news", "notice" or "patch"
  std::string date;     // display text as the feed gives it, not parsed
  std::string title;    // never empty in a parsed document
  std::string summary;
  std::string link;     // an accepted URL or empty
};

struct NewsContent {
  std::string bannerTitle;
  std::string bannerSummary;
  std::string bannerImage;  // local path of the cached banner picture, or empty
  std::string bannerLink;
  std::vector<NewsPost> posts;  // at most 30, in feed order
  std::string moreLink;         // the full news page, or empty
};

}  // namespace ivn
