// The website test peer (tests/servers/feed_site.py) for the life of an
// object, with the replies a test scripts for it.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/launcher/web/web_test_peers.h"

namespace ivntest {

inline std::string feedSiteScript() { return IVN_FEED_SITE_SCRIPT; }

// One scripted reply of the website peer.
struct SiteReply {
  SiteReply(std::string p, int s = 200, std::string b = "") : path(std::move(p)), status(s), body(std::move(b)) {}
  SiteReply& fromFile(const std::string& f) { return file = f, *this; }
  SiteReply& announcing(long long n) { return announce = n, *this; }
  SiteReply& stalling(double seconds) { return stall = seconds, *this; }
  SiteReply& trickling(double seconds) { return trickle = seconds, *this; }
  SiteReply& resetAfter(int bytes) { return reset = bytes, *this; }
  SiteReply& redirectingTo(const std::string& to, int code = 302) { return location = to, status = code, *this; }

  std::string path;
  int status = 200;
  std::string body;
  std::string file;         // body from this file instead
  long long announce = -1;  // Content-Length to claim; -1: the real one
  double stall = 0;
  double trickle = 0;
  int reset = -1;  // body bytes before a reset; -1: none
  std::string location;  // a Location header
};

// The website peer for the life of the object, on a loopback address of its
// own (127.0.0.2 stands for another host).
class FeedSite {
 public:
  explicit FeedSite(std::string address = "127.0.0.1") : address_(std::move(address)) {
    std::vector<std::string> args = {"python3", feedSiteScript(), "--port-file", dir_ / "port", "--script",
                                     dir_ / "script.json", "--record", dir_ / "record.jsonl", "--host", address_};
    pid_ = startPeerProcess(args, dir_ / "port", port_);
    if (port_ == 0) ADD_FAILURE() << "the website peer did not start";
  }
  ~FeedSite() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  FeedSite(const FeedSite&) = delete;
  FeedSite& operator=(const FeedSite&) = delete;

  std::string host() const { return address_ + ":" + std::to_string(port_); }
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
      if (!r.location.empty()) json += ",\"location\":" + jsonQuote(r.location);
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
  std::string address_;
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace ivntest
