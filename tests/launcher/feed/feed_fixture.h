// Shared pieces of the feed's tests: a host that records what the player
// would be shown and whose clocks the test drives, the website peer
// (tests/servers/feed_site.py) and picture files made from real ones.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/feed/feed.h"
#include "launcher/feed/feed_host.h"
#include "tests/launcher/web/web_test_peers.h"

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

inline std::string feedSiteScript() { return IVN_FEED_SITE_SCRIPT; }

// One scripted reply of the website peer.
struct SiteReply {
  SiteReply(std::string p, int s = 200, std::string b = "") : path(std::move(p)), status(s), body(std::move(b)) {}
  SiteReply& fromFile(const std::string& f) { return file = f, *this; }
  SiteReply& announcing(long long n) { return announce = n, *this; }
  SiteReply& stalling(double seconds) { return stall = seconds, *this; }
  SiteReply& trickling(double seconds) { return trickle = seconds, *this; }
  SiteReply& resetAfter(int bytes) { return reset = bytes, *this; }

  std::string path;
  int status = 200;
  std::string body;
  std::string file;         // body from this file instead
  long long announce = -1;  // Content-Length to claim; -1: the real one
  double stall = 0;
  double trickle = 0;
  int reset = -1;  // body bytes before a reset; -1: none
};

// The website peer for the life of the object.
class FeedSite {
 public:
  FeedSite() {
    std::vector<std::string> args = {"python3", feedSiteScript(), "--port-file", dir_ / "port", "--script",
                                     dir_ / "script.json", "--record", dir_ / "record.jsonl"};
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port_ = std::atoi(readText(dir_ / "port").c_str());
    if (port_ == 0) ADD_FAILURE() << "the website peer did not start";
  }
  ~FeedSite() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  FeedSite(const FeedSite&) = delete;
  FeedSite& operator=(const FeedSite&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "http://" + host() + path; }
  void serve(const std::vector<SiteReply>& replies) const {
    std::string json = "{";
    for (const SiteReply& r : replies) {
      if (json.size() > 1) json += ",";
      json += jsonQuote(r.path) + ":{\"status\":" + std::to_string(r.status) + ",\"body\":" + jsonQuote(r.body);
      if (!r.file.empty()) json += ",\"file\":" + jsonQuote(r.file);
      if (r.announce >= 0) json += ",\"announce\":" + std::to_string(r.announce);
      if (r.stall > 0) json += ",\"stall\":" + std::to_string(r.stall);
      if (r.trickle > 0) json += ",\"trickle\":" + std::to_string(r.trickle);
      if (r.reset >= 0) json += ",\"reset\":" + std::to_string(r.reset);
      json += "}";
    }
    writeText(dir_ / "script.json", json + "}");
  }
  // How many requests asked for path.
  int requests(const std::string& path) const {
    const std::string record = readText(dir_ / "record.jsonl");
    const std::string needle = "\"path\": " + jsonQuote(path) + "}";
    int n = 0;
    for (size_t at = record.find(needle); at != std::string::npos; at = record.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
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
};

}  // namespace ivntest
