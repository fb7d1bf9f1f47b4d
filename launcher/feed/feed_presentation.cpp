/*
 * Turns the live document and the realm verdict into what the launcher shows: news, notice, status
 * pip and offline modes. feedRender sends all of them and logs one summary line, while
 * feedRefreshPip redoes only the pip and the offline modes. The verdict starts at -1, where the
 * feed's own status decides; 0 shows the realm as closed or offline and 1 as open, whatever the
 * feed says. Rendering needs a bound host, but feedRealmText and feedLink also work without one.
 */
#include <ctime>

#include "launcher/feed/feed_files.h"
#include "launcher/feed/feed_state.h"

namespace ivn {

namespace {

bool closedRealm(const RealmStatus& realm) { return realm.mode == "staff" || realm.mode == "closed"; }

// Whether the notice shows now, and the state the render line names.
bool noticeWindow(const FeedDocument& doc, int64_t now, std::string& state) {
  if (doc.noticeLevel.empty()) {
    state = "none";
    return false;
  }
  // startsAt is inside the window and endsAt outside: with 1000 and 2000, a notice is scheduled at
  // 999, active from 1000 to 1999 and expired at 2000. A missing bound leaves that side open.
  if (doc.hasStartsAt && now < doc.startsAt) {
    state = "scheduled (startsAt in the future)";
    return false;
  }
  if (!doc.hasEndsAt || now < doc.endsAt) {
    state = doc.noticeDateUnparsed ? "active (dates unparseable, trusting the server)" : "active";
    return true;
  }
  state = "expired (endsAt passed)";
  return false;
}

// Picks one notice by rank: a verdict of 0, then the feed's notice if its window is open, then the
// feed's realm status. A verdict of 0 returns before noticeWindow runs, so windowState stays empty
// and the render line names the level without a state.
void showNotice(FeedHost& host, const FeedState& s, std::string& windowState) {
  const FeedDocument& doc = s.live;
  if (s.realmVerdict == 0) {
    if (closedRealm(s.preflightRealm))
      host.setNotice("maintenance", feedRealmText(s.preflightRealm));
    else
      host.setNotice("offline", host.tr("launcher.status.offline"));
    return;
  }
  if (noticeWindow(doc, host.unixSeconds(), windowState)) {
    host.setNotice(doc.noticeLevel, doc.noticeMessage);
  } else if (!doc.statusPresent || doc.playable || s.realmVerdict == 1) {
    // A verdict of 1 ends here even if the document still says the realm is not playable, so its
    // closed or offline notice is not shown.
    host.setNotice("", "");
  } else if (closedRealm(doc.realm)) {
    host.setNotice("maintenance", feedRealmText(doc.realm));
  } else {
    host.setNotice("offline", host.tr("launcher.status.offline"));
  }
}

std::string staleLabel(FeedHost& host, const FeedDocument& doc, const char* shortKey) {
  const std::string shortText = host.tr(shortKey);
  std::string when;
  // A checkedAt of 0 means no time is known. In that case, or when conversion or formatting fails,
  // the label takes the form without a time.
  if (doc.checkedAt != 0) {
    const time_t t = time_t(doc.checkedAt);
    std::tm local{};
    if (::localtime_r(&t, &local) != nullptr) {
      // tm counts years from 1900 and months from 0, FeedDate as a calendar does: tm_year 125 and
      // tm_mon 0 become 2025 and 1.
      const FeedDate date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
      when = host.formatDate("launcher.time", date);
    }
  }
  if (!when.empty()) return host.format("launcher.pip.as_of", {{"status", shortText}, {"time", when}});
  return host.format("launcher.pip.cached", {{"status", shortText}});
}

std::string quotedOrNone(const std::string& text) { return text.empty() ? "none" : "'" + text + "'"; }
std::string orNone(const std::string& text, const char* none) { return text.empty() ? none : text; }

}  // namespace

// The realm's own message comes before the catalog texts, and a mode other than "staff" gets the
// closed text. Without a host there is neither catalog nor clock, so the message is returned as it
// is, even if empty.
std::string feedRealmText(const RealmStatus& realm) {
  if (feedState().host == nullptr) return realm.message;
  FeedHost& host = feedHost();
  std::string text = !realm.message.empty()       ? realm.message
                     : realm.mode == "staff"      ? host.tr("launcher.status.realm_staff")
                                                  : host.tr("launcher.status.realm_closed");
  // An opensAt of 0 or in the past makes this zero or negative, and the text then carries no
  // countdown.
  const int64_t left = realm.opensAt - host.unixSeconds();
  if (left <= 0) return text;
  // Minutes round up, so 61 seconds read as 2 and the last second as 1. Hours round those minutes
  // to the nearest, so 90 minutes give 2.
  const int64_t minutes = (left + 59) / 60;
  const int64_t hours = (minutes + 30) / 60;
  std::string remaining;
  // The limits follow the rounding. 3540 s is 59 minutes and 3541 s is already 1 hour, so "60
  // minutes" never appears; 170940 s is 47 hours, and one second more rounds to 48 hours, shown as
  // 2 days, so "1 day" never appears.
  if (left <= 3540)
    remaining = host.format("launcher.remaining.minutes", {{"count", "", minutes, true}});
  else if (left <= 170940)
    remaining = host.format("launcher.remaining.hours", {{"count", "", hours, true}});
  else
    remaining = host.format("launcher.remaining.days", {{"count", "", (hours + 12) / 24, true}});
  return host.format("launcher.status.realm_opens", {{"status", text}, {"remaining", remaining}});
}

void feedRender(bool stale) {
  FeedState& s = feedState();
  FeedHost& host = *s.host;
  const FeedDocument& doc = s.live;
  host.setNews(doc.news);
  std::string windowState;
  showNotice(host, s, windowState);
  feedRefreshPip(stale);
  // A cached feed counts too: feedSetEmptyNewsText reads this flag, so an attempt that fails after
  // a render no longer reports the news as unavailable.
  s.renderedOnce = true;

  std::string line = stale ? "rendered CACHED feed" : "rendered feed";
  line += " generated=" + doc.generated;
  line += " posts=" + std::to_string(doc.postCount);
  line += " banner=" + quotedOrNone(doc.news.bannerTitle);
  line += " bannerImage=" + orNone(doc.bannerImageRef.url, "none");
  line += " notice=" + (doc.noticeLevel.empty() ? std::string("none") : doc.noticeLevel + " " + windowState);
  line += " status=";
  if (doc.statusPresent)
    line += std::string("playable=") + (doc.playable ? "1" : "0") + " degraded=" + (doc.degraded ? "1" : "0") +
            " realm=" + orNone(doc.realm.mode, "<none>") + " checkedAt=" + doc.checkedAtText;
  else
    line += "<none>";
  line += " splash=" + orNone(doc.splashRef.url, "none");
  feedLog(line);
}

void feedRefreshPip(bool stale) {
  FeedState& s = feedState();
  FeedHost& host = *s.host;
  const FeedDocument& doc = s.live;
  const bool feedStatus = doc.ok && doc.statusPresent;
  // With no verdict, only a usable document that carries a status and says not playable turns this
  // on; a missing status does not.
  host.setOfflineModes(s.realmVerdict == 0 || (s.realmVerdict == -1 && feedStatus && !doc.playable));
  if (s.realmVerdict == 0) {
    if (closedRealm(s.preflightRealm))
      host.setStatusPip(2, host.tr("launcher.pip.closed"));
    else
      host.setStatusPip(3, host.tr("launcher.pip.offline"));
    return;
  }
  // Labels based on a verdict carry no "as of" time even when the feed is stale, since they do not
  // rest on the document.
  if (s.realmVerdict == 1) {
    host.setStatusPip(1, host.tr("launcher.pip.open"));
    return;
  }
  if (!feedStatus) {
    host.setStatusPip(0, host.tr("launcher.pip.unknown"));
    return;
  }
  struct Kind {
    int kind;
    const char* key;
    const char* shortKey;
  };
  // Degraded counts only while the realm is playable and is tested first; otherwise the plain
  // playable case would hide it.
  const Kind k = doc.playable && doc.degraded ? Kind{2, "launcher.pip.issues", "launcher.pip.issues_short"}
                 : doc.playable               ? Kind{1, "launcher.pip.open", "launcher.pip.open_short"}
                 : closedRealm(doc.realm)     ? Kind{2, "launcher.pip.closed", "launcher.pip.closed_short"}
                                              : Kind{3, "launcher.pip.offline", "launcher.pip.offline_short"};
  host.setStatusPip(k.kind, stale ? staleLabel(host, doc, k.shortKey) : host.tr(k.key));
}

// Stores the verdict, even before a host is bound, but refreshes only the pip and the offline
// modes; the notice follows at the next feedRender. A verdict of -1 leaves the pip as it stands
// until something else refreshes it.
void feedApplyRealmStatus(int32_t verdict, const RealmStatus& realm) {
  FeedState& s = feedState();
  s.realmVerdict = verdict;
  s.preflightRealm = realm;
  if ((verdict == 0 || verdict == 1) && s.host != nullptr) feedRefreshPip(s.stale);
}

void feedSetEmptyNewsText(bool fetchedOk) {
  FeedState& s = feedState();
  s.host->setNewsEmptyText(s.host->tr(fetchedOk || s.renderedOnce ? "launcher.news.nothing"
                                                                   : "launcher.news.unavailable"));
}

// A null name is looked up as the empty key. The result is a copy, so it stays valid when the live
// document is replaced.
std::string feedLink(const char* name) {
  const auto& links = feedState().live.links;
  auto found = links.find(name ? name : "");
  return found != links.end() ? found->second : std::string();
}

}  // namespace ivn
