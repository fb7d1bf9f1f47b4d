// The news panel: the banner, the tabbed list of posts with its placeholder,
// the more-news link and the underline that glides under the active tab.
#include <algorithm>
#include <cmath>

#include "launcher/i18n/i18n.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"

namespace ivn::page {
namespace {

// uiSetNews copies the content into the shared page state, fills the banner and hands over to
// uiBuildNewsList, which filters the stored posts by the selected tab. Choosing a tab rebuilds
// that list and starts a glide. uiUnderlineStep first places the underline once the active tab has
// a width, then moves it frame by frame until the glide ends. As posts and placeholder stay in the
// page state, a tab change needs no new content.
constexpr size_t MaxPosts = 30;
constexpr size_t RowsWithBanner = 5, RowsWithoutBanner = 8;
constexpr int TitleLength = 120;
constexpr double UnderlineSeconds = 0.18;

// Stops at the first non-digit or the end of the text and gives 0 when there is no digit: from 5,
// count 2 in "2024-05-07" yields 5. The small count keeps the value from overflowing.
int LeadingNumber(const std::string& text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool KnownKind(const std::string& kind) { return kind == "news" || kind == "notice" || kind == "patch"; }

// Cubic ease-out, fast at first and slow at the end. Halfway, at 0.09 s, t is 0.5 and e is 1 -
// 0.125 = 0.875, so a glide from 100 to 200 stands at 187.5. Past the end t is held at 1, which
// gives the target.
void EasedUnderline(const PageState& p, double now, float& left, float& width, bool& done) {
  double t = (now - p.underlineStart) / UnderlineSeconds;
  done = t >= 1;
  if (done) t = 1;
  const float e = float(1 - std::pow(1 - t, 3));
  left = p.fromLeft + e * (p.toLeft - p.fromLeft);
  width = p.fromWidth + e * (p.toWidth - p.fromWidth);
}

}  // namespace

// Only the length and the two dashes are checked, so a longer timestamp is accepted and its tail
// ignored. Other text is shown as it came, cut to 6 characters.
std::string uiNewsDateText(const std::string& date) {
  if (date.size() >= 10 && date[4] == '-' && date[7] == '-') {
    i18n::DateParts parts;
    parts.year = LeadingNumber(date, 0, 4);
    parts.month = LeadingNumber(date, 5, 2);
    parts.day = LeadingNumber(date, 8, 2);
    return uiTruncate(i18n::FormatDate(parts, "launcher.news.date"), 8);
  }
  return uiTruncate(date, 6);
}

void uiSetNews(const NewsContent& content) {
  PageState& p = Page();
  p.bannerTitle = content.bannerTitle;
  p.bannerSummary = content.bannerSummary;
  p.bannerImage = content.bannerImage;
  p.bannerLink = content.bannerLink;
  if (&content.posts != &p.posts) p.posts = content.posts;
  // The cap counts posts of all kinds, before the tab filter is applied.
  if (p.posts.size() > MaxPosts) p.posts.resize(MaxPosts);
  p.moreLink = content.moreLink;

  const std::string title = p.bannerTitle.empty() ? i18n::Tr("launcher.news.welcome") : p.bannerTitle;
  if (Rml::Element* e = uiFind("news-banner-title")) e->SetInnerRML(uiEscapeRml(uiTruncate(title, TitleLength)));
  if (Rml::Element* e = uiFind("news-banner-kicker"))
    e->SetInnerRML(p.bannerTitle.empty() ? std::string() : uiEscapeRml(i18n::Tr("launcher.news.featured")));
  // The image, not the title, decides the layout; uiBuildNewsList uses the same test for its row
  // limit.
  if (Rml::Element* e = uiFind("news")) e->SetClass("no-banner", p.bannerImage.empty());
  if (Rml::Element* img = uiFind("news-banner-img")) {
    if (!p.bannerImage.empty()) {
      uiSetDecoratorImage("news-banner-img", p.bannerImage);
      img->SetClass("empty", false);
    } else {
      // uiSetDecoratorImage ignores an empty path, so the previous picture has to be removed
      // explicitly.
      img->RemoveProperty("decorator");
      img->SetClass("empty", true);
    }
  }
  if (Rml::Element* e = uiFind("news-more")) e->SetClass("hidden", p.moreLink.empty());
  uiBuildNewsList();
}

void uiBuildNewsList() {
  PageState& p = Page();
  Rml::Element* list = uiFind("news-list");
  if (!list) return;
  p.rowLinks.clear();
  std::string rml;
  const size_t limit = p.bannerImage.empty() ? RowsWithoutBanner : RowsWithBanner;
  for (const NewsPost& post : p.posts) {
    if (post.kind != p.selectedKind) continue;
    // The size of rowLinks is both the row count and the next row's index, so data-idx n refers to
    // rowLinks[n]. A post without a link still adds an empty entry to keep the two in step.
    if (p.rowLinks.size() == limit) break;
    const std::string n = std::to_string(p.rowLinks.size());
    p.rowLinks.push_back(post.link);
    rml += "<div id=\"news-row-" + n + "\" class=\"news-row kind-" + uiEscapeRml(post.kind) + "\" data-idx=\"" + n +
           "\"><div class=\"date\">" + uiEscapeRml(uiNewsDateText(post.date)) + "</div><div class=\"title\">" +
           uiEscapeRml(uiTruncate(post.title, TitleLength)) + "</div></div>";
  }
  if (p.rowLinks.empty()) rml = "<div class=\"news-empty\">" + uiEscapeRml(p.emptyText) + "</div>";
  list->SetInnerRML(rml);
  // The class filter leaves the placeholder without a click listener.
  uiListenOnChildren(list, "news-row");
}

void uiSetNewsEmptyText(const std::string& text) {
  PageState& p = Page();
  if (text == p.emptyText) return;
  p.emptyText = text;
  // The placeholder is on screen only when there are no rows; otherwise the text waits for the
  // next rebuild.
  if (p.rowLinks.empty()) uiBuildNewsList();
}

void uiSelectNewsTab(const std::string& kind) {
  PageState& p = Page();
  // An unknown kind is refused before any state changes, so the current tab stays selected.
  if (!KnownKind(kind)) return;
  p.selectedKind = kind;
  if (Rml::Element* tabs = uiFind("news-tabs")) {
    for (int i = 0; i < tabs->GetNumChildren(); ++i) {
      Rml::Element* tab = tabs->GetChild(i);
      if (tab->IsClassSet("tab")) tab->SetClass("active", tab->GetAttribute("data-kind", "") == kind);
    }
  }
  uiBuildNewsList();
  float left = 0, width = 0;
  // Before the first placement there is nothing to glide from; uiUnderlineStep will put the line
  // straight under the newly active tab.
  if (!p.underlinePlaced || !uiActiveTabBox(left, width)) return;
  float fromLeft = p.toLeft, fromWidth = p.toWidth;
  if (p.underlineAnimating) {
    bool done = false;
    // A glide that is cut short continues from where the line stands now. This must be computed
    // before the from and to values below are overwritten.
    EasedUnderline(p, PageNow(), fromLeft, fromWidth, done);
  }
  p.fromLeft = fromLeft;
  p.fromWidth = fromWidth;
  p.toLeft = left;
  p.toWidth = width;
  p.underlineStart = PageNow();
  p.underlineAnimating = true;
}

bool uiActiveTabBox(float& left, float& width) {
  Rml::Element* tabs = uiFind("news-tabs");
  if (!tabs) return false;
  for (int i = 0; i < tabs->GetNumChildren(); ++i) {
    Rml::Element* tab = tabs->GetChild(i);
    if (!tab->IsClassSet("tab") || !tab->IsClassSet("active")) continue;
    left = tab->GetOffsetLeft();
    width = tab->GetBox().GetSize(Rml::BoxArea::Border).x;
    // A tab that has not been laid out yet has no width, and false makes the caller try again
    // later.
    return width > 0;
  }
  return false;
}

void uiPlaceTabUnderline(float left, float width) {
  Rml::Element* line = uiFind("tab-underline");
  if (!line) return;
  // Adding 0.5 before the cut rounds to whole pixels: 10.6 becomes 11px.
  line->SetProperty("left", std::to_string(int(left + 0.5f)) + "px");
  line->SetProperty("width", std::to_string(int(width + 0.5f)) + "px");
}

void uiUnderlineStep() {
  PageState& p = Page();
  if (!p.underlinePlaced) {
    float left = 0, width = 0;
    if (!uiActiveTabBox(left, width)) return;
    uiPlaceTabUnderline(left, width);
    p.toLeft = left;
    p.toWidth = width;
    p.underlinePlaced = true;
    return;
  }
  if (!p.underlineAnimating) return;
  float left = 0, width = 0;
  bool done = false;
  EasedUnderline(p, PageNow(), left, width, done);
  // The flag drops first, but the line is still placed once more below, so the last frame lands on
  // the target.
  if (done) p.underlineAnimating = false;
  uiPlaceTabUnderline(left, width);
}

const std::vector<std::string>& uiNewsRowLinks() { return Page().rowLinks; }
const std::string& uiNewsBannerLink() { return Page().bannerLink; }
const std::string& uiNewsMoreLink() { return Page().moreLink; }
// Fills only an empty link. A later uiSetNews overwrites it, even with an empty one.
void uiSetNewsMoreLinkDefault(const std::string& link) {
  if (Page().moreLink.empty()) Page().moreLink = link;
}
const std::string& uiSelectedNewsKind() { return Page().selectedKind; }

}  // namespace ivn::page
