// The launcher page started headless: the document from the build's engine
// archive, the packed English catalog, a render interface that draws nothing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/pak_set.h"
#include "launcher/core/flow_seams.h"
#include "launcher/i18n/i18n.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "launcher/ui/page/document_ui.h"
#include "launcher/ui/page/launcher_page.h"
#include "rml/context.h"
#include "rml/core.h"
#include "rml/render_interface.h"
#include "support/log_capture.h"

namespace ivn::page::test {

// Lets the whole launcher page run without a graphics device: this interface accepts every drawing
// call and hands out zero handles, so it holds nothing to release. The fixture below binds it,
// loads the catalog and engine archive once per process, and starts and shuts the page around each
// test. The order in SetUp matters: catalog, render interface and seams come before uiInit, and
// the tab is chosen once the document exists.
class NullRender : public Rml::RenderInterface {
 public:
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return 0; }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return 0; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
};

inline void BindNullRender() {
  // Creation and deletion are handed over as a pair, so the interface is freed by the same code
  // that allocated it.
  OV::RmlUiBackend::BindRenderInterfaceOverride(
      {[]() -> Rml::RenderInterface* { return new NullRender; }, [](Rml::RenderInterface* r) { delete r; }});
}

using OV::ScopedEnv;

inline void LoadEnglishAndMountEngine() {
  static bool done = false;
  if (done) return;
  done = true;
  // For the whole run.
  static ScopedEnv* const dir = new ScopedEnv("IVN_I18N_DIR", IVN_PACKED_CATALOGS);
  // Null hides the variable, so a language set on the machine cannot change the expected English
  // texts.
  static ScopedEnv* const lang = new ScopedEnv("IVN_LANG", nullptr);
  (void)dir;
  (void)lang;
  // Comes after the settings above, which name the folder the catalogs are read from.
  i18n::Load("en");
  OV::Paks.addRequired(OV::Str(IVN_ENGINE_PAK_FILE), nullptr, true);
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglishAndMountEngine();
    BindNullRender();
    // Resetting comes before binding; the other way round would drop the page's own seams.
    resetFlowSeams();
    bindDocumentUiSeams();
    // What the core stored in an earlier test stays stored; each test starts plain.
    page::uiSetNews(NewsContent{});
    uiSetOfflineModes(false);
    uiSetDefaultPlaySub("");
    ASSERT_TRUE(uiInit());
    uiSelectNewsTab("news");
  }
  // Runs even when the uiInit assertion in SetUp failed, as GoogleTest still calls TearDown then.
  void TearDown() override {
    uiShut();
    resetFlowSeams();
  }

  static Rml::Element* E(const char* id) { return uiFind(id); }
  // A missing element gives false too, so a false answer alone does not show that the element
  // exists; Inner tells the cases apart with "(missing)".
  static bool Has(const char* id, const char* cls) { return uiFind(id) && uiFind(id)->IsClassSet(cls); }
  static std::string Inner(const char* id) { return uiFind(id) ? uiFind(id)->GetInnerRML() : "(missing)"; }
  // Sends the event straight to the element, with no pointer position or hit test; button 0 is the
  // left one.
  static void Click(Rml::Element* e) { e->DispatchEvent("click", Rml::Dictionary{{"button", Rml::Variant(0)}}); }
};

}  // namespace ivn::page::test
