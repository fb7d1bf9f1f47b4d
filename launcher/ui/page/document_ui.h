// The launcher page as the core's LauncherUi: install it with setLauncherUi and
// bindDocumentUiSeams (the Downloads panel's two calls), and every setter of
// the core reaches the document.
#pragma once
#include "launcher/core/launcher_ui.h"

namespace ivn::page {

class DocumentUi : public LauncherUi {
 public:
  bool init() override;
  void tick() override;
  void update() override;
  void render() override;
  bool changed() override;
  void shut() override;
  bool dismissTop() override;
  void setPlayButton(int state, const std::string& label, const std::string& subText) override;
  void setPlaySub(const std::string& text) override;
  void setDefaultPlaySub(const std::string& text) override;
  void setStatus(const char* text, bool isError) override;
  void setProgress(const char* text, float fraction) override;
  void setStatusPip(int kind, const std::string& label) override;
  void setAccount(const std::string& name, bool signedIn) override;
  void setRemember(bool on) override;
  void openMenu(const std::string& name) override;
  void buildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages,
                         const std::string& current) override;
  void setNotice(const std::string& level, const std::string& text) override;
  void setNews(const NewsContent& news) override;
  void setNewsEmptyText(const std::string& text) override;
  void setOfflineModes(bool realmUnavailable) override;
  void showSplash(const std::string& path) override;
  void showWindowButtons(bool borderless) override;
  bool hoverOnDragStrip() override;
};

DocumentUi& documentUi();
// The core's Downloads panel calls: build and close the overlay.
void bindDocumentUiSeams();

}  // namespace ivn::page
