// What the feed needs of the launcher around it: catalog texts, the current
// language, the data root, the interface's setters and the clocks. The core
// binds one with setFeedHost before feedStart; tests bind their own (and
// drive the clocks).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/feed/news_content.h"

namespace ivn {

// One named argument of a catalog message: a text, or an integer.
struct FeedArg {
  const char* name;
  std::string text;
  int64_t integer = 0;
  bool isInteger = false;
};

// A local calendar time, month 1-12, weekday 0 (Sunday) to 6.
struct FeedDate {
  int year = 0, month = 0, day = 0, weekday = 0, hour = 0, minute = 0, second = 0;
};

struct FeedLanguage {
  std::string code;
  bool pseudo = false;
};

class FeedHost {
 public:
  virtual ~FeedHost() = default;
  // --- Localisation ---
  virtual std::string tr(const char* key) = 0;
  virtual std::string format(const char* key, const std::vector<FeedArg>& args) = 0;
  // The date in the pattern of patternKey; empty when it cannot be formatted.
  virtual std::string formatDate(const char* patternKey, const FeedDate& date) = 0;
  virtual FeedLanguage language() = 0;
  // --- Where the feed keeps its files ---
  virtual std::string dataRoot() = 0;
  // --- The interface ---
  virtual void setNews(const NewsContent& news) = 0;
  virtual void setNotice(const std::string& level, const std::string& text) = 0;
  virtual void setStatusPip(int kind, const std::string& label) = 0;
  virtual void setNewsEmptyText(const std::string& text) = 0;
  virtual void setOfflineModes(bool realmUnavailable) = 0;
  virtual void showSplash(const std::string& path) = 0;  // empty: the shipped art
  // --- Clocks ---
  virtual double steadySeconds();  // a steady clock, for polling and time-outs
  virtual int64_t unixSeconds();   // the wall clock, for notice windows and opening times
};

// Binds the host; null unbinds it (the feed then refuses to start).
void setFeedHost(FeedHost* host);

}  // namespace ivn
