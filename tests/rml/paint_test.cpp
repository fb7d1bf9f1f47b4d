// Painting through the render interface: backgrounds, borders, opacity, the
// image decorator, text and its effects, clipping, stacking order, geometry
// reuse and batching, and reference screenshots of small documents.
#include "rml_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rmltest {
namespace {

namespace fs = std::filesystem;

using Colour = Rml::Colourb;
// Besides being painted, kBlack is the colour these tests expect wherever nothing was drawn, after
// a Frame() call without a colour of its own.
constexpr Colour kBlack{0, 0, 0, 255};
constexpr Colour kRed{255, 0, 0, 255};
constexpr Colour kBlue{0, 0, 255, 255};
constexpr Colour kGreen{0, 255, 0, 255};
constexpr Colour kWhite{255, 255, 255, 255};

// Compares channel by channel with an inclusive tolerance. Blending may round either way: white at
// half opacity over black is 127.5, so 127 and 128 both have to pass.
bool Near(Colour a, Colour b, int tolerance = 1) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

class PaintTest : public RenderTest {};

TEST_F(PaintTest, BackgroundBorderAndOpacity) {
  // With its border, #a is 2 + 20 + 2 = 24 pixels wide and 2 + 10 + 2 = 14 high, so it covers x 10
  // to 33 and y 5 to 18. The samples below take its first and last corner pixels and the first
  // column beyond it.
  Page("#a { position: absolute; left: 10px; top: 5px; width: 20px; height: 10px; background-color: #ff0000; "
       "border: 2px #0000ff; } #b { position: absolute; left: 50px; top: 5px; width: 10px; height: 10px; "
       "opacity: 0.5; } #c { width: 10px; height: 10px; background-color: #ffffff; }",
       "<div id='a'/><div id='b'><div id='c'/></div>");
  Frame();
  EXPECT_EQ(Pixel(20, 10), kRed);
  EXPECT_EQ(Pixel(10, 5), kBlue);  // the border's corner
  EXPECT_EQ(Pixel(33, 18), kBlue);
  EXPECT_EQ(Pixel(34, 10), kBlack);  // past the border box
  EXPECT_TRUE(Near(Pixel(55, 10), {128, 128, 128, 255})) << Pixel(55, 10);  // the parent's opacity reaches the child
}

// A small PNG written by the test: one row of red, green, blue, white.
fs::path WriteStripe(const fs::path& folder) {
  Canvas stripe;
  stripe.width = 4;
  stripe.height = 1;
  // Pixels are stored row by row, four bytes each in the order red, green, blue, alpha, so this
  // 4x1 image fills 16 bytes.
  for (Colour c : {kRed, kGreen, kBlue, kWhite})
    for (Rml::byte b : {c.red, c.green, c.blue, c.alpha}) stripe.pixels.push_back(b);
  // Creates the missing parents too, so this call also makes the folder that LoadFile() later
  // writes its page into.
  fs::create_directories(folder / "images");
  // EXPECT rather than ASSERT, because an ASSERT returns without a value and would not compile in
  // a function that returns a path.
  EXPECT_TRUE(WritePng((folder / "images" / "stripe.png").string(), stripe));
  return folder;
}

class DecoratorTest : public PaintTest {
protected:
  void SetUp() override {
    PaintTest::SetUp();
    // The process id keeps test programs running side by side out of each other's folders. Tests
    // within one process share the path, so TearDown() has to delete it each time.
    folder_ = fs::temp_directory_path() / ("rml_decorator_" + std::to_string(::getpid()));
    WriteStripe(folder_);
  }
  void TearDown() override {
    // The base fixture is torn down first, so the page and its image are still on disk while that
    // happens.
    PaintTest::TearDown();
    fs::remove_all(folder_);
  }
  // The document is a file beside images/, so the decorator's path joins to its folder.
  Rml::ElementDocument* LoadFile(const Rml::String& style) {
    const fs::path path = folder_ / "page.rml";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before LoadDocument() reads it. A named stream still open at that point
    // could leave the page partly unwritten.
    std::ofstream(path) << "<rml><head><style>body { display: block; width: 100%; height: 100%; } " << style
                        << "</style></head><body><div id='a'/></body></rml>";
    Rml::ElementDocument* doc = context->LoadDocument(path.string());
    doc->Show();
    return doc;
  }
  fs::path folder_;
};

TEST_F(DecoratorTest, StretchFillsThePaddingBoxThroughJoinPath) {
  // There is no padding, so the four image pixels stretch over 40 pixels, 10 for each colour: red
  // from 0, green from 10, blue from 20 and white from 30. Each sample lies inside one of these
  // bands.
  LoadFile("#a { display: block; width: 40px; height: 10px; decorator: image(images/stripe.png); }");
  Frame();
  // ASSERT stops the test here if nothing was loaded, since the next line indexes the list.
  ASSERT_EQ(render.loaded_sources.size(), 1u);
  EXPECT_EQ(render.loaded_sources[0], (folder_ / "images" / "stripe.png").string());
  EXPECT_EQ(Pixel(2, 5), kRed);
  EXPECT_EQ(Pixel(12, 5), kGreen);
  EXPECT_EQ(Pixel(22, 5), kBlue);
  EXPECT_EQ(Pixel(38, 5), kWhite);
}

TEST_F(DecoratorTest, CoverCutsTheSidesThatOverflow) {
  // Scaled to the box's height of 16, the image becomes 64 wide, and 24 pixels are cut from each
  // side. What stays is 24 to 40 of the scaled image, where green ends at 32, so the box is green
  // for its first 8 columns and blue for the rest.
  LoadFile("#a { display: block; width: 16px; height: 16px; decorator: image(images/stripe.png cover); }");
  Frame();
  // A 4x1 image covering a square shows its middle quarter: green then blue.
  EXPECT_EQ(Pixel(1, 8), kGreen);
  EXPECT_EQ(Pixel(14, 8), kBlue);
}

TEST_F(DecoratorTest, RemovingTheInlineDecoratorReleasesItsTexture) {
  Rml::ElementDocument* doc = LoadFile("#a { display: block; width: 10px; height: 10px; }");
  Rml::Element* a = doc->GetElementById("a");
  a->SetProperty("decorator", "image(images/stripe.png)");
  Frame();
  // The page has no text, so the decorator's image is the one texture there is to count.
  EXPECT_EQ(render.live_textures, 1);
  a->RemoveProperty("decorator");
  Frame();
  EXPECT_EQ(render.live_textures, 0);
  EXPECT_EQ(Pixel(5, 5), kBlack);
}

TEST_F(DecoratorTest, AnImageThatFailsToLoadDrawsNothing) {
  LoadFile("#a { display: block; width: 10px; height: 10px; decorator: image(images/missing.png); }");
  Frame();
  EXPECT_EQ(Pixel(5, 5), kBlack);
  EXPECT_TRUE(system.Warned("missing.png"));
  // The whole log line is compared, offset included: #a sits at the origin, so a textured draw for
  // it would be logged with 0.0 0.0.
  for (const Rml::String& line : render.log) EXPECT_NE(line, "RenderGeometry 0.0 0.0 textured");
}

TEST_F(PaintTest, TextDrawsThroughTheFontEngineWithItsEffects) {
  Page("#t { position: absolute; left: 10px; top: 10px; color: #00ff00; font-effect: shadow(3px 3px #ff0000); }",
       "<div id='t'>ab</div>");
  Frame();
  // The stand-in draws glyph blocks: the text in green, the shadow beside and below in red.
  EXPECT_EQ(Pixel(12, 15), kGreen);
  EXPECT_EQ(Pixel(14, 20), kRed);
  Rml::ElementDocument* doc = context->GetDocument(0);
  doc->GetElementById("t")->SetProperty("font-effect", "outline(2px #0000ff)");
  Frame();
  EXPECT_EQ(Pixel(12, 15), kGreen);
  EXPECT_EQ(Pixel(10, 15), kBlue);  // the outline around the block
  // This pixel was red under the shadow. Black shows that the new effect replaced the old one
  // instead of being added to it.
  EXPECT_EQ(Pixel(14, 20), kBlack);
}

TEST_F(PaintTest, OverflowHiddenClipsWithTheScissor) {
  // The inner box would reach to 70 in both directions, so the samples at 35 lie inside it but
  // outside the clipping box, which ends at 30.
  Page("#box { position: absolute; left: 10px; top: 10px; width: 20px; height: 20px; overflow: hidden; }"
       "#inner { width: 60px; height: 60px; background-color: #ff0000; }",
       "<div id='box'><div id='inner'/></div>");
  Frame();
  EXPECT_EQ(Pixel(15, 15), kRed);
  EXPECT_EQ(Pixel(35, 15), kBlack);
  EXPECT_EQ(Pixel(15, 35), kBlack);
  EXPECT_NE(std::find(render.log.begin(), render.log.end(), "SetScissorRegion 10 10 20 20"), render.log.end());
}

// One stacking rule: the style is added after the shared rules, and top is the colour that must
// show where the two boxes coincide. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct StackCase {
  const char* name;
  const char* style;
  Colour top;
};

class StackingOrder : public PaintTest, public ::testing::WithParamInterface<StackCase> {};

TEST_P(StackingOrder, DecidesWhatIsOnTop) {
  // Both boxes cover the same 20x20 square, so a single pixel tells which was drawn last.
  Page(Rml::String("#r, #g { position: absolute; left: 0; top: 0; width: 20px; height: 20px; } "
                   "#r { background-color: #ff0000; } #g { background-color: #00ff00; } ") +
           GetParam().style,
       "<div id='r'/><div id='g'/>");
  Frame();
  EXPECT_EQ(Pixel(10, 10), GetParam().top);
}

const StackCase kStackCases[] = {
    {"LaterSiblingOnTop", "", kGreen},
    {"HigherZIndexOnTop", "#r { z-index: 2; } #g { z-index: 1; }", kRed},
    {"NegativeZIndexBelowTheFlow", "#g { z-index: -1; }", kRed},
    {"EqualZIndexKeepsDocumentOrder", "#r { z-index: 3; } #g { z-index: 3; }", kGreen},
};
INSTANTIATE_TEST_SUITE_P(Paint, StackingOrder, ::testing::ValuesIn(kStackCases),
                         [](const auto& info) { return Rml::String(info.param.name); });

TEST_F(PaintTest, LaterDocumentsDrawOverEarlierOnes) {
  Page("#a { width: 20px; height: 20px; background-color: #ff0000; }", "<div id='a'/>");
  // This loads a second document into the same context. Its body is only 10x10, so the first
  // document's red box still shows at (15, 15).
  Rml::ElementDocument* front = Page("body { background-color: #0000ff; width: 10px; height: 10px; }", "");
  Frame();
  EXPECT_EQ(Pixel(5, 5), kBlue);
  EXPECT_EQ(Pixel(15, 15), kRed);
  front->PushToBack();
  Frame();
  EXPECT_EQ(Pixel(5, 5), kRed);
}

TEST_F(PaintTest, UnchangedFrameCompilesNothingAndQuadsShareABatch) {
  Page(".box { width: 10px; height: 5px; background-color: #ff0000; }",
       "<div class='box'/><div class='box'/><div class='box'/><div class='box' id='last'/>");
  Frame();
  EXPECT_EQ(render.compiles, 4);
  EXPECT_EQ(render.batches, 1);  // untextured quads one after another
  Frame();
  // The counts are per frame: the four boxes are drawn again from the geometry compiled in the
  // first frame.
  EXPECT_EQ(render.compiles, 0);
  EXPECT_EQ(render.draws, 4);
  context->GetDocument(0)->GetElementById("last")->SetProperty("background-color", "#00ff00");
  Frame();
  // Only the changed box is compiled again. As the fourth box of height 5 it covers y 15 to 19,
  // which is where the next sample is taken.
  EXPECT_EQ(render.compiles, 1);
  EXPECT_EQ(Pixel(5, 17), kGreen);
}

TEST_F(PaintTest, ShutdownLeavesNoGeometryOrTexture) {
  Page("#t { width: 50px; height: 10px; background-color: #123456; font-effect: outline(1px #ffffff); }",
       "<div id='t'>text</div>");
  Frame();
  // These two checks give the zeros below their meaning: the background and the outlined text must
  // first have created something to release.
  EXPECT_GT(render.live_geometries, 0);
  EXPECT_GT(render.live_textures, 0);
  Rml::Shutdown();
  EXPECT_EQ(render.live_geometries, 0);
  EXPECT_EQ(render.live_textures, 0);
  ASSERT_TRUE(Rml::Initialise());  // for TearDown
}

TEST_F(PaintTest, TransformsReachTheRenderInterfaceAndHitTesting) {
  // The transform list applies from right to left, scaling before moving. The other way round the
  // offset would be doubled to (100, 40), and the sample at (52, 27) would miss the box.
  Rml::ElementDocument* doc =
      Page("#a { position: absolute; left: 10px; top: 10px; width: 20px; height: 10px; background-color: #ff0000; "
           "transform: translate(50px, 20px) scale(2); } #b { position: absolute; left: 0; top: 60px; width: 10px; "
           "height: 10px; background-color: #0000ff; transform: rotate(90deg) nonsense(1); }",
           "<div id='a'/><div id='b'/>");
  Frame();
  // Scaled about its centre (20, 15) to 40x20, then moved by (50, 20): 50..90 x 25..45.
  EXPECT_EQ(Pixel(15, 15), kBlack);
  EXPECT_EQ(Pixel(52, 27), kRed);
  EXPECT_EQ(Pixel(88, 43), kRed);
  EXPECT_EQ(Pixel(92, 35), kBlack);
  EXPECT_EQ(Pixel(5, 65), kBlue) << "an unreadable transform draws the box as it stands";
  EXPECT_NE(std::find(render.log.begin(), render.log.end(), "SetTransform matrix"), render.log.end());
  // Searches the log backwards, so it finds the last transform call of the frame.
  auto last = std::find_if(render.log.rbegin(), render.log.rend(), [](const Rml::String& l) { return l.starts_with("SetTransform"); });
  EXPECT_EQ(*last, "SetTransform none") << "the frame ends without a transform";
  // (85, 40) is inside the box only where it is drawn, and (15, 15) only where layout put it, so
  // the pair shows that hit testing follows the transform.
  context->ProcessMouseMove(85, 40, 0);
  EXPECT_EQ(context->GetHoverElement(), doc->GetElementById("a"));
  context->ProcessMouseMove(15, 15, 0);
  EXPECT_NE(context->GetHoverElement(), doc->GetElementById("a"));
}

// --- Screenshots --- small documents against reference images (1 per channel
// of tolerance). RML_UPDATE_SCREENS=1 writes the references anew.

struct ScreenCase {
  // The name is used for the test, the reference file and the saved actual image, so renaming a
  // case means renaming its reference too.
  const char* name;
  const char* style;
  const char* body;
};

class Screenshot : public PaintTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(Screenshot, MatchesItsReference) {
  const ScreenCase& c = GetParam();
  Page(c.style, c.body);
  // The frame's colour is part of the reference images, so changing it means writing them anew.
  Frame({20, 24, 32, 255});
  const Rml::String reference = Rml::String(RML_FIXTURES) + "/screens/" + c.name + ".png";
  // Only the variable's presence counts, so setting it to 0 also rewrites the references. The test
  // then goes on to read back and compare the file it has just written.
  if (std::getenv("RML_UPDATE_SCREENS")) {
    ASSERT_TRUE(WritePng(reference, render.GetCanvas()));
  }
  Canvas expected;
  ASSERT_TRUE(ReadPng(reference, expected)) << reference;
  const int difference = MaxChannelDifference(render.GetCanvas(), expected);
  // The actual image is saved for a difference of 1 as well, although that still passes. A
  // negative difference means the sizes do not match, which the first check below reports.
  if (difference != 0) WritePng(::testing::TempDir() + c.name + ".actual.png", render.GetCanvas());
  EXPECT_GE(difference, 0) << "size differs from " << reference;
  EXPECT_LE(difference, 1) << "see " << ::testing::TempDir() << c.name << ".actual.png";
}

// The ten keys take 10% of 180 pixels, 18 each, and fill the row exactly. That relies on
// border-box sizing and on having no spaces between the divs, which would add width and wrap the
// last key. In the list, five items of 12 + 2 pixels need 70 in a box 50 high, so there is
// overflow to scroll.
const ScreenCase kScreens[] = {
    {"panel_with_text",
     "#p { position: absolute; left: 20px; top: 15px; width: 120px; padding: 6px; background-color: #2a3344; "
     "border: 2px #c5a76a; color: #f3eee3; } #p span { color: #ff8040; }",
     "<div id='p'>Hello <span>there</span>, a panel whose text wraps.</div>"},
    {"keys_in_a_row",
     ".row { position: absolute; left: 10px; top: 40px; width: 180px; } .key { display: inline-block; width: 10%; "
     "height: 20px; box-sizing: border-box; border: 1px #4a5260; text-align: center; line-height: 18px; } "
     ".selected { background-color: #c5a76a; color: #16191f; }",
     "<div class='row'><div class='key'>q</div><div class='key'>w</div><div class='key selected'>e</div><div "
     "class='key'>r</div><div class='key'>t</div><div class='key'>y</div><div class='key'>u</div><div "
     "class='key'>i</div><div class='key'>o</div><div class='key'>p</div></div>"},
    {"scrolled_list",
     "#list { position: absolute; left: 30px; top: 10px; width: 80px; height: 50px; overflow: auto; "
     "background-color: #101010; } .item { height: 12px; margin-bottom: 2px; background-color: #3060a0; color: #ffffff; }",
     "<div id='list'><div class='item'>one</div><div class='item'>two</div><div class='item'>three</div><div "
     "class='item'>four</div><div class='item'>five</div></div>"},
};
INSTANTIATE_TEST_SUITE_P(Paint, Screenshot, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return Rml::String(info.param.name); });

}  // namespace
}  // namespace rmltest
