// Shared pieces of the feed's tests: a host that records what the player
// would be shown and whose clocks the test drives, the website peer
// (tests/servers/feed_site.py) and picture files made from real ones.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "launcher/feed/feed.h"
#include "launcher/feed/feed_host.h"
#include "tests/launcher/feed/feed_site_peer.h"

namespace ivntest {

using ivn::FeedArg;
using ivn::FeedDate;
using ivn::FeedLanguage;
using ivn::NewsContent;

class RecordingFeedHost : public ivn::FeedHost {
 public:
  std::string tr(const char* key) override { return std::string("[") + key + "]"; }
  std::string format(const char* key, const std::vector<FeedArg>& args) override {
    std::string out = std::string("[") + key;
    for (const FeedArg& a : args) out += std::string(" ") + a.name + "=" + (a.isInteger ? std::to_string(a.integer) : a.text);
    return out + "]";
  }
  std::string formatDate(const char* patternKey, const FeedDate& d) override {
    lastDate = d;
    return dateText.empty() ? std::string() : std::string(patternKey) + ":" + dateText;
  }
  FeedLanguage language() override { return languageNow; }
  std::string dataRoot() override { return root; }
  void setNews(const NewsContent& n) override {
    news = n;
    journal.push_back("news(" + n.bannerTitle + "," + n.bannerImage + ")");
  }
  void setNotice(const std::string& level, const std::string& text) override {
    noticeLevel = level;
    noticeText = text;
    journal.push_back("notice(" + level + "," + text + ")");
  }
  void setStatusPip(int kind, const std::string& label) override {
    pipKind = kind;
    pipLabel = label;
  }
  void setNewsEmptyText(const std::string& text) override { emptyText = text; }
  void setOfflineModes(bool unavailable) override { offlineModes = unavailable ? 1 : 0; }
  void showSplash(const std::string& path) override {
    splash = path;
    journal.push_back("splash(" + path + ")");
  }
  double steadySeconds() override { return steady; }
  int64_t unixSeconds() override { return unix; }

  std::string root;
  FeedLanguage languageNow{"en", false};
  std::string dateText = "14:05";
  FeedDate lastDate;
  NewsContent news;
  std::string noticeLevel = "?", noticeText = "?";
  int pipKind = -1;
  std::string pipLabel;
  std::string emptyText;
  int offlineModes = -1;
  std::string splash = "?";
  std::vector<std::string> journal;
  double steady = 1000;
  int64_t unix = 1893456000;  // 2030-01-01
};

// The one peer of the test program. "IVN_LAUNCHER_ALLOW_HOST" names it before
// any test runs, since the link rule reads the switch once per process.
FeedSite& site();

// Picture files made once per program from real ones: PNGs that Debian
// packages ship, JPEGs made by cjpeg, WebPs by cwebp and img2webp. Each
// comes with the canvas that ImageMagick's identify reports.
struct Picture {
  std::string name, ext, path;
  int width = 0, height = 0;
  std::string bytes;
};
const std::vector<Picture>& realPictures();
// A picture by name ("git-logo.png", "debian-logo.jpg", ...).
const Picture& picture(const std::string& name);

// A valid document: {"v":1} with extra members ("k":v pairs, comma-joined).
inline std::string feedDoc(const std::string& members = "") {
  return "{\"v\":1" + (members.empty() ? std::string() : "," + members) + "}";
}

// Runs the feed's frame step until done() or the (real) time is up.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Each test starts from a fresh feed bound to a recording host with a data
// root of its own, and captures the log.
class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The log lines after "[feed] ", stamps removed.
  std::vector<std::string> feedLines() const;
  bool logged(const std::string& feedLine) const;
  std::string logText() const { return log.text(); }

  RecordingFeedHost host;
  ScratchDir data;
  LogCapture log;
  std::optional<OV::ScopedEnv> noSource;  // no feed source switch unless a test sets one
};

}  // namespace ivntest
