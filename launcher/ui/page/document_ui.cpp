/*
 * Passes the calls made on the page's interface object on to the free ui functions of the page,
 * with arguments and results unchanged. The methods here keep no state of their own, so the order
 * of calls that matters is the one those functions need. One shared object serves all callers, and
 * a separate binding step puts two downloads panel calls into the flow's table of seams.
 */
#include "launcher/ui/page/document_ui.h"

#include "launcher/core/flow_seams.h"
#include "launcher/ui/page/launcher_page.h"

namespace ivn::page {

bool DocumentUi::init() { return uiInit(); }
void DocumentUi::tick() { uiTick(); }
void DocumentUi::update() { uiUpdate(); }
void DocumentUi::render() { uiRender(); }
bool DocumentUi::changed() { return uiPageChanged(); }
void DocumentUi::shut() { uiShut(); }
bool DocumentUi::dismissTop() { return uiDismissTop(); }
void DocumentUi::setPlayButton(int state, const std::string& label, const std::string& subText) {
  uiSetPlayButton(state, label, subText);
}
void DocumentUi::setPlaySub(const std::string& text) { uiSetPlaySub(text); }
void DocumentUi::setDefaultPlaySub(const std::string& text) { uiSetDefaultPlaySub(text); }
void DocumentUi::setStatus(const char* text, bool isError) { uiSetStatus(text, isError); }
void DocumentUi::setProgress(const char* text, float fraction) { uiSetProgress(text, fraction); }
void DocumentUi::setStatusPip(int kind, const std::string& label) { uiSetStatusPip(kind, label); }
void DocumentUi::setAccount(const std::string& name, bool signedIn) { uiSetAccount(name, signedIn); }
void DocumentUi::setRemember(bool on) { uiSetRemember(on); }
void DocumentUi::openMenu(const std::string& name) { uiOpenMenu(name); }
void DocumentUi::buildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages,
                                   const std::string& current) {
  uiBuildLanguageMenu(languages, current);
}
void DocumentUi::setNotice(const std::string& level, const std::string& text) { uiSetNotice(level, text); }
// The qualifier turns off argument-dependent lookup, so the function is sought in the page
// namespace wherever NewsContent is declared.
void DocumentUi::setNews(const NewsContent& news) { page::uiSetNews(news); }
void DocumentUi::setNewsEmptyText(const std::string& text) { uiSetNewsEmptyText(text); }
void DocumentUi::setOfflineModes(bool realmUnavailable) { uiSetOfflineModes(realmUnavailable); }
void DocumentUi::showSplash(const std::string& path) { uiShowSplash(path); }
void DocumentUi::showWindowButtons(bool borderless) { uiShowWindowButtons(borderless); }
bool DocumentUi::hoverOnDragStrip() { return uiHoverOnDragStrip(); }

DocumentUi& documentUi() {
  // Built on the first call, so it can be used during static initialisation of other files.
  static DocumentUi ui;
  return ui;
}

void bindDocumentUiSeams() {
  FlowSeams& seams = flowSeams();
  // Neither lambda captures anything, so they hold no reference that could go stale, and binding
  // twice does no more than assign the same calls again. Other seams are left as they are.
  seams.buildDownloads = [](const DownloadsPanelModel& model) { uiBuildDownloads(model); };
  seams.closeDownloads = [] { uiCloseDownloads(); };
}

}  // namespace ivn::page
