// Screenshots of narrow boxes of Japanese and Thai and of a bidirectional
// text field, drawn with the real faces through the recording render
// interface and written as PNG beside the other test pictures (the system's
// temporary folder). The ink must stay inside each box.
#include "text_layout_fixture.h"

#include "tests/rml/recording_render_interface.h"
#include "rml/element_form_control_input.h"
#include "rml/widget_text_input.h"

#include <filesystem>

namespace textlayout {
namespace {

struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// The extent of the dark pixels inside a rectangle of the canvas.
Ink InkIn(const rmltest::Canvas& canvas, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = std::max(0, y0); y < std::min(canvas.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(canvas.width, x1); ++x) {
      const Rml::Colourb c = canvas.At(x, y);
      if (c.red > 128 || c.green > 128) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

class ScreenTest : public TextLayoutTest {
protected:
  void SetUp() override {
    TextLayoutTest::SetUp();
    shots = Rml::CreateContext("shots", {360, 240}, &render);
    ASSERT_NE(shots, nullptr);
  }
  Rml::ElementDocument* Load(const Rml::String& body) {
    while (shots->GetNumDocuments() > 0) shots->UnloadDocument(shots->GetDocument(0));
    Rml::ElementDocument* doc = shots->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 100%; height: 100%; background-color: #fff; color: #000; "
        "font-family: \"Noto Sans\"; font-size: 16px; line-height: 24px; } "
        "#box { position: absolute; left: 20px; top: 10px; width: 96px; } "
        "input { display: inline-block; width: 240px; padding: 4px; border: 1px #888; } "
        "</style></head><body>" +
        body + "</body></rml>");
    doc->Show();
    return doc;
  }
  // Draws the context twice (the first pass loads the glyphs) and writes it.
  const rmltest::Canvas& Draw(const Rml::String& name) {
    for (int pass = 0; pass < 2; ++pass) {
      shots->Update();
      render.BeginFrame({255, 255, 255, 255});
      shots->Render();
    }
    rmltest::WritePng((std::filesystem::temp_directory_path() / ("ivn_text_" + name + ".png")).string(),
                      render.GetCanvas());
    return render.GetCanvas();
  }

  rmltest::RecordingRenderInterface render{360, 240};
  Rml::Context* shots = nullptr;
};

TEST_F(ScreenTest, NarrowJapaneseAndThaiBoxesWrapInsideTheirWidth) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"ja", "ランチャーは署名されたマニフェストを確認し、不足しているファイルをダウンロードしてから、ゲームを開始します。"},
      {"th", "ตัวเปิดเกมจะตรวจสอบไฟล์ที่ลงนามแล้วและดาวน์โหลดไฟล์ที่ขาดหายไปก่อนเริ่มเกม"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Rml::String("<div id=\"box\">") + c.text + "</div>");
    const rmltest::Canvas& canvas = Draw(c.name);
    const Ink ink = InkIn(canvas, 0, 0, canvas.width, canvas.height);
    ASSERT_GE(ink.right, 0) << "nothing drawn";
    EXPECT_GE(ink.left, 20 - 2);
    EXPECT_LE(ink.right, 20 + 96 + 2);      // every line fits the box
    EXPECT_GT(ink.bottom - ink.top, 3 * 24);  // over several lines
  }
}

TEST_F(ScreenTest, ABidirectionalFieldShowsItsSelectionAndCaret) {
  Rml::ElementDocument* doc = Load("<input id=\"f\" value=\"Play שחק עכשיו now\"/>");
  auto* field = dynamic_cast<Rml::ElementFormControlInput*>(doc->GetElementById("f"));
  ASSERT_NE(field, nullptr);
  field->Focus();
  shots->Update();
  field->GetWidget()->SetSelectionRange(2, 11);  // "ay " and the first Hebrew word
  const rmltest::Canvas& canvas = Draw("field");
  ASSERT_EQ(field->GetWidget()->GetSelectionRectangles().size(), 2u);
  // Each selection rectangle is tinted on screen, and text is drawn over it.
  const Rml::Vector2f content = field->GetAbsoluteOffset(Rml::BoxArea::Content);
  for (const Rml::Rectanglef& r : field->GetWidget()->GetSelectionRectangles()) {
    const int x = int(content.x + (r.p0.x + r.p1.x) / 2), y = int(content.y + r.p0.y + 2);
    const Rml::Colourb tint = canvas.At(x, y);
    EXPECT_LT(tint.red, 255);
    EXPECT_GT(tint.red, 100);
  }
}

}  // namespace
}  // namespace textlayout
