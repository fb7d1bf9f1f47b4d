// The GUI writers through the engine's readers: panels and panel images from
// text field for field, their refusals, and fonts from real faces held to
// independent peers: DejaVu Sans at 32 pixels advances as hb-shape (kerning
// off) says, and a PCF face of xfonts-base puts on its pages the bitmaps
// Pillow's PCF reader finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_image.h"
#include "engine/image/image_gpu.h"
#include "engine/misc/uid.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"
#include "tools/gui/gui_writer.h"

using namespace OV;
using ov_gui_writer::Bytes;

namespace {

constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The face is gzip-compressed. The font writer gets the file as it is, while the Python peer
// unpacks it itself.
constexpr const char* Pcf6x13 = "/usr/share/fonts/X11/misc/6x13.pcf.gz";

// Runs the command through the shell and returns what it prints to standard output. A command that
// can't be started gives an empty string, so callers must check the text they get.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The exit status is dropped here; a test that needs it has the shell print it.
  pclose(p);
  return out;
}

void Save(const std::string& path, const Bytes& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

}  // namespace

// --- Panels ---

TEST(PanelWriter, EveryFieldAndReferenceReadsBack) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  // An id is stored as a length byte and its bytes up to the last that isn't zero. The first ends
  // with the 0x12 of its second word, 4 + 2 = 6 bytes; the second has its top bit set in the last
  // word and needs all 16.
  UID border(0xABCDEF, 0x1234, 0, 0), side(7, 0, 0, 0x80000000u);
  // One more than the text's length, for the terminator. Both ids use this buffer in turn, which
  // works because each is copied into a string before the next is written.
  char16_t text[UID::TextLength + 1];
  const std::string border_id = Str8(Str(border.toText(text))).text(), side_id = Str8(Str(side.toText(text))).text();
  // The images differ in width, 3 against 5, so border and side can't be swapped unnoticed. At
  // four bytes a pixel they take 12 and 20 bytes.
  Save(dir / border_id, gui_bytes::ImgFile(3, 1, Bytes(12, 1)));
  Save(dir / side_id, gui_bytes::ImgFile(5, 1, Bytes(20, 1)));
  const std::string source =
      "# every field away from its default\n"
      "centerStretch 1\nshadowShifted 1\nshadowOpacity 12\ndecorationMode 2\n"
      "centerColor 1 2 3 4\nbarColor 5 6 7 8\nborderColor 9 10 11 12\ndecorationColor 13 14 15 16\n"
      "blurColor 17 18 19 20\n"
      "shadowSize 0.5\nshadowOffset 0.25\ncenterScale 3\nbarSize 0.125\nborderSize -0.0625\nsideMinScale 0.75\n"
      "topHeight 1.5\nbottomHeight 2.5\nsideWidth 3.5\ntopCornerSize 4.5\nbottomCornerSize 5.5\n"
      "topOffset 6.5\nbottomOffset 7.5\nsideOffset 8 9\ntopCornerOffset 10 11\nbottomCornerOffset 12 13\n"
      "borderImage " + border_id + "\nsideImage " + side_id + "  # ids of images beside the panel\ncenterImage none\n";
  Bytes file;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WritePanel(source, file, error)) << error;
  // That is 4 + 1 + 100 + 7 + 17 + 7 = 136 bytes; an empty reference still costs its one length
  // byte.
  ASSERT_EQ(file.size(), 4u + 1 + 100 + (1 + 6) + (1 + 16) + 7);  // magic, version, record, ids of 6 and 16 bytes, 7 none
  Panel p;
  File f(file.data(), int(file.size()));
  // Joining an empty name leaves the folder with its slash at the end, where the panel's ids are
  // looked up as file names.
  ASSERT_TRUE(p.load(f, Str((dir / "").c_str())));
  EXPECT_EQ(p.centerStretch, 1);
  EXPECT_EQ(p.shadowShifted, 1);
  EXPECT_EQ(p.shadowOpacity, 12);
  EXPECT_EQ(p.decorationMode, 2);
  EXPECT_EQ(p.centerColor, Color(1, 2, 3, 4));
  EXPECT_EQ(p.barColor, Color(5, 6, 7, 8));
  EXPECT_EQ(p.borderColor, Color(9, 10, 11, 12));
  EXPECT_EQ(p.decorationColor, Color(13, 14, 15, 16));
  EXPECT_EQ(p.blurColor, Color(17, 18, 19, 20));  // version 9: no upgrade
  // These are sums of powers of two, so they pass from text to float without rounding and can be
  // compared exactly. The order here must match that of the fields listed below.
  const float want[] = {0.5f, 0.25f, 3, 0.125f, -0.0625f, 0.75f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
  const float got[] = {p.shadowSize, p.shadowOffset, p.centerScale,  p.barSize,          p.borderSize,
                       p.sideMinScale, p.topHeight,  p.bottomHeight, p.sideWidth,        p.topCornerSize,
                       p.bottomCornerSize, p.topOffset, p.bottomOffset};
  for (size_t i = 0; i < std::size(want); i++) EXPECT_EQ(got[i], want[i]) << "float " << i;
  // One axis of each pair is enough here: no two numbers in the three pairs are alike, so a
  // shifted or swapped pair shows.
  EXPECT_EQ(p.sideOffset.x, 8);
  EXPECT_EQ(p.topCornerOffset.y, 11);
  EXPECT_EQ(p.bottomCornerOffset.x, 12);
  ASSERT_TRUE(p.borderImage);
  EXPECT_EQ(p.borderImage->w(), 3);
  ASSERT_TRUE(p.sideImage);
  EXPECT_EQ(p.sideImage->w(), 5);
  EXPECT_FALSE(p.centerImage);

  std::string words;
  // Dump turns the file back into the writer's own words, so a line of its output can be matched
  // whole against the source.
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  EXPECT_NE(words.find("bottomCornerOffset 12 13\n"), std::string::npos) << words;
  EXPECT_NE(words.find("borderImage " + border_id + "\n"), std::string::npos) << words;
}

// The tool reading a skin beside its files, without a device: its panel's
// panel image (a picture stored for the GPU) loads, and what is missing is
// named; the program goes on to the end.
TEST(PanelWriter, DumpWithLoadReadsTheFolderAndNamesWhatIsMissing) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  char16_t text[UID::TextLength + 1];
  auto name = [&text](const UID& id) { return std::string(Str8(Str(id.toText(text))).text()); };
  // Tries w, w + 1 and so on until the id's text has no '#'. The multipliers in make change all
  // four words with w, so the text changes from one try to the next.
  auto id_without_hash = [&name](uint32_t w) {  // '#' would start a comment in the texts
    auto make = [](uint32_t v) { return UID(v, v * 7 + 1, v * 13 + 5, v * 31 + 9); };
    UID id = make(w);
    while (name(id).find('#') != std::string::npos) id = make(++w);
    return id;
  };
  const UID look = id_without_hash(0x5151), gone = id_without_hash(0x6262), panel = id_without_hash(0x7373);
  gui_bytes::PimgRecipe pimg;
  // A 4 x 4 picture at four bytes a pixel, stored with a GPU mode; reading it without a device is
  // what this part of the test is about.
  pimg.image = gui_bytes::ImgFile(4, 4, Bytes(64, 0x80), IMAGE_2D);
  Save(dir / name(look), gui_bytes::PimgFile(1, pimg));
  Bytes gstl, gskn;
  std::string error;
  // The panel names one file that exists and one that doesn't, and so does the skin below. Each
  // level must load the one and report the other without stopping.
  ASSERT_TRUE(ov_gui_writer::WritePanel("panelImage " + name(look) + "\ncenterImage " + name(gone) + "\n", gstl, error))
      << error;
  Save(dir / name(panel), gstl);
  ASSERT_TRUE(ov_gui_writer::WriteSkin("window.panel " + name(panel) + "\ntextStyle " + name(gone) + "\n", gskn, error))
      << error;
  Save(dir / "skin.gskn", gskn);
  // Starting from the root shows that references are found beside the skin file and not in the
  // working directory. The echo after the semicolon runs whatever the tool returns, and prints its
  // status.
  const std::string words = Output("cd / && " + std::string(OV_GUI_TOOL) + " dump " + (dir / "skin.gskn") + " --load; echo exit $?");
  EXPECT_NE(words.find("window.panel " + name(panel) + "\n"), std::string::npos) << words;
  EXPECT_NE(words.find("not loaded: Skin: can't load \"" + name(gone) + "\""), std::string::npos) << words;
  EXPECT_NE(words.find("not loaded: Panel: can't load image \"" + name(gone) + "\""), std::string::npos) << words;
  // An id followed by a quotation mark occurs in the messages about failed loads, while dumped
  // lines end the id with a newline; finding one here would mean that the panel image failed.
  EXPECT_EQ(words.find(name(look) + "\""), std::string::npos) << "the panel image loads\n" << words;
  EXPECT_NE(words.find("exit 0\n"), std::string::npos) << words;
  const std::string panel_words = Output(std::string(OV_GUI_TOOL) + " dump " + (dir / name(panel)) + " --load");
  EXPECT_NE(panel_words.find("panelImage " + name(look) + "\n"), std::string::npos) << panel_words;
}

TEST(PanelWriter, RefusesWhatItCannotWrite) {
  // In turn: a value past a byte's 255, three colour parts of four, a word for a number, one part
  // of a pair, a file name for an id, an unknown field, and a field with no value.
  const char* bad[] = {
      "shadowOpacity 256\n", "centerColor 1 2 3\n", "shadowSize wide\n", "sideOffset 1\n",
      "borderImage border.img\n",  // a name, not an id
      "glow 1\n", "barSize\n",
  };
  for (const char* text : bad) {
    Bytes file;
    std::string error;
    EXPECT_FALSE(ov_gui_writer::WritePanel(text, file, error)) << text;
    // A refusal must also say why, since the message is all the tool's user gets to see.
    EXPECT_FALSE(error.empty()) << text;
  }
}

// --- Panel images ---

TEST(PanelImageWriter, SettingsAndImageReadBack) {
  // Some settings are left out on purpose; the checks on extendXRelative and middleLeftU below
  // show that such fields are written as zero.
  const std::string settings =
      "uniformColumns 1\nextend 1\nextendYRelative 1\n"
      "topLeftWidth 0.1\nbottomRightWidth 0.2\ntopHeight 0.3\nbottomV 0.75\nminimumHeight 0.5\n"
      "extensionX 0.05\nspare 1 2 3 4\npadding 0.01 0.02 0.03 0.04\n";
  Bytes image = gui_bytes::ImgFile(4, 2, Bytes(32, 0x42));
  Bytes file;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WritePanelImage(settings, image, file, error)) << error;
  PanelImage p;
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(p.load(f));
  const PanelImage::Settings& s = p.settings;
  EXPECT_EQ(s.uniformColumns, 1);
  EXPECT_EQ(s.extend, 1);
  EXPECT_EQ(s.extendXRelative, 0);
  EXPECT_EQ(s.extendYRelative, 1);
  EXPECT_FLOAT_EQ(s.topLeftWidth, 0.1f);
  EXPECT_FLOAT_EQ(s.bottomRightWidth, 0.2f);
  EXPECT_FLOAT_EQ(s.topHeight, 0.3f);
  EXPECT_FLOAT_EQ(s.bottomV, 0.75f);
  EXPECT_FLOAT_EQ(s.minimumHeight, 0.5f);
  EXPECT_FLOAT_EQ(s.extensionX, 0.05f);
  EXPECT_EQ(s.spare[3], 4);
  EXPECT_FLOAT_EQ(s.padding[3], 0.04f);
  EXPECT_EQ(s.middleLeftU, 0);
  EXPECT_EQ(p.image.w(), 4);
  EXPECT_EQ(p.image.h(), 2);
  std::string words;
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  // Nine significant digits are enough to bring a float back exactly, so 0.01 appears as the
  // nearest float, 0.00999999978.
  EXPECT_NE(words.find("padding 0.00999999978 0.0199999996 0.0299999993 0.0399999991\n"), std::string::npos) << words;

  // Refused in turn: an unknown setting, two padding values of four, and image bytes that are no
  // image. The last line gives Dump a panel of version 10, one past the newest.
  EXPECT_FALSE(ov_gui_writer::WritePanelImage("glow 1\n", image, file, error));
  EXPECT_FALSE(ov_gui_writer::WritePanelImage("padding 1 2\n", image, file, error));
  EXPECT_FALSE(ov_gui_writer::WritePanelImage("extend 1\n", Bytes{'J', 'U', 'N', 'K'}, file, error));
  EXPECT_FALSE(ov_gui_writer::Dump(Bytes{'G', 'S', 'T', 'L', 10}, words, error));
}

// A picture stored for the GPU is checked and dumped without a device; the
// file keeps its mode, and damaged pictures are still refused.
TEST(PanelImageWriter, DevicePicturesAreCheckedWithoutADevice) {
  // The cases mean nothing if a device exists, so the test stops at once should anything in this
  // process have created one.
  ASSERT_FALSE(ImageGpuCreated());
  struct Case {
    const char* name;
    Bytes image;
    bool written;
  };
  // The header still promises 32 bytes of pixels and one is gone, so finding the damage takes a
  // check of the data and not just of the header.
  Bytes cut = gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_2D);
  cut.pop_back();
  Bytes cube = gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_CUBE);  // faces must be square
  const Case cases[] = {
      {"2D", gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_2D), true},
      {"3D", gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_3D), true},
      {"soft", gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_SOFT), true},
      {"2D cut short", cut, false},
      {"non-square cube", cube, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file;
    std::string error, words;
    // Compares with the expected outcome in both directions, so a damaged picture that gets
    // written fails here just like a good one that is refused.
    ASSERT_EQ(ov_gui_writer::WritePanelImage("topV 0.25\n", c.image, file, error), c.written) << error;
    if (!c.written) continue;
    // Four magic bytes and the version make 5; the settings and the picture follow with nothing
    // between or after them.
    ASSERT_EQ(file.size(), 5 + sizeof(PanelImage::Settings) + c.image.size());
    EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), file.end() - long(c.image.size())))
        << "the picture is stored as given, mode and all";
    ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
    EXPECT_NE(words.find("PIMG panel image 4 x 2\n"), std::string::npos) << words;
    EXPECT_NE(words.find("topV 0.25\n"), std::string::npos) << words;
  }
  // Version 0 keeps no padding: its picture starts 16 bytes earlier.
  Bytes v0 = {'P', 'I', 'M', 'G', 0};
  // Settings are the current record less its four padding floats, all zero. A reader that still
  // expected the padding would look for the picture 16 bytes too late.
  v0.resize(5 + sizeof(PanelImage::Settings) - sizeof(PanelImage::Settings::padding), 0);
  const Bytes image = gui_bytes::ImgFile(4, 2, Bytes(32, 0x42), IMAGE_2D);
  v0.insert(v0.end(), image.begin(), image.end());
  std::string words, error;
  // The dump can name 4 x 2 only if it finds the picture's header at the earlier place.
  ASSERT_TRUE(ov_gui_writer::Dump(v0, words, error)) << error;
  EXPECT_NE(words.find("PIMG panel image 4 x 2\n"), std::string::npos) << words;
}

// --- Fonts from real faces ---

namespace {

// Writes a font with the tool and reads it with the engine, so a test covers both at once. A
// failed write is reported and returns false; the file's bytes are handed out when asked for.
bool LoadFont(const ov_gui_writer::FontOptions& o, Font& font, Bytes* file = nullptr) {
  Bytes bytes;
  std::string error;
  if (!ov_gui_writer::WriteFont(o, bytes, error)) {
    // ADD_FAILURE and a return stand in for ASSERT, which can't be used in a function that returns
    // a value.
    ADD_FAILURE() << error;
    return false;
  }
  File f(bytes.data(), int(bytes.size()));
  if (file) *file = bytes;
  return font.load(f);
}

// The red or green channel of a page at (x, y).
int Channel(const Image& page, int x, int y, int c) {
  // Needs the page locked for reading by the caller; 0 picks red, and other numbers green.
  return c == 0 ? page.getColor(x, y).r : page.getColor(x, y).g;
}

}  // namespace

TEST(FontWriter, DejaVuAdvancesAreHarfBuzzs) {
  ov_gui_writer::FontOptions o;
  o.face = DejaVuSans;
  o.pixelHeight = 32;
  Font font;
  Bytes file;
  ASSERT_TRUE(LoadFont(o, font, &file));
  EXPECT_EQ(font.height, 32);
  ASSERT_EQ(font.images.elms(), 1);
  EXPECT_EQ(font.images[0].type, IMAGE_R8G8);

  // Every printable ASCII character, shaped without kerning by the peer.
  std::string text;
  // From '!' to '~' makes 94 characters; the peer must give one advance for each.
  for (char c = '!'; c <= '~'; c++) text += c;
  std::string quoted;
  // The text goes to the shell in single quotes, where a quote can't be escaped. It is written by
  // closing the string, adding an escaped quote and opening the string again.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // Kerning is off because charWidth knows a single character only. Without glyph names and
  // clusters each glyph prints as a number, a plus and its advance, so a plus marks where an
  // advance begins.
  const std::string shaped = Output(std::string("hb-shape --features=-kern --font-size=32 --no-glyph-names --no-clusters ") +
                                 DejaVuSans + " -- '" + quoted + "'");
  std::vector<int> advances;
  for (size_t at = shaped.find('+'); at != std::string::npos; at = shaped.find('+', at + 1))
    advances.push_back(atoi(shaped.c_str() + at + 1));
  // Advances are matched to characters by position, so a glyph too many or too few must stop the
  // test before the comparison.
  ASSERT_EQ(advances.size(), text.size()) << shaped;
  // One pixel of difference is allowed between the two, as each may round an advance in its own
  // way.
  for (size_t i = 0; i < text.size(); i++)
    EXPECT_NEAR(font.charWidth(char16_t(text[i])), advances[i], 1) << "'" << text[i] << "'";

  // The page holds coverage in red and a shadow in green beside it.
  const Font::Glyph* a = font.glyph(u'A');
  ASSERT_NE(a, nullptr);
  const Image& page = font.images[0];
  // The glyph's rectangle is stored in fractions of the page, so it is multiplied by the page's
  // size to get pixels.
  int x0 = int(a->texRect.min.x * page.w()), y0 = int(a->texRect.min.y * page.h());
  int red = 0, shadow_only = 0;
  // Pixels may be read only between lockRead and unlock, and since both change the image, the
  // const page needs the cast.
  ASSERT_TRUE(const_cast<Image&>(page).lockRead());
  for (int y = 0; y < a->heightPadded; y++)
    for (int x = 0; x < a->widthPadded; x++) {
      red += Channel(page, x0 + x, y0 + y, 0) > 0;
      // Counts pixels the letter doesn't cover but the shadow does; a shadow hidden wholly under
      // the letter would give 0.
      shadow_only += Channel(page, x0 + x, y0 + y, 0) == 0 && Channel(page, x0 + x, y0 + y, 1) > 0;
    }
  const_cast<Image&>(page).unlock();
  // Loose lower bounds: they show that letter and shadow are really there without fixing the exact
  // pixels.
  EXPECT_GT(red, 100);
  EXPECT_GT(shadow_only, 20);
  // 'A' and 'V' kern by their bands: the pair steps less than A's width.
  EXPECT_LT(font.charAdvance(u'A', u'V', 2), font.charWidth(u'A'));
  // With 1 as the last argument the pair steps by the full width of 'A', so the narrower step with
  // 2 comes from kerning.
  EXPECT_EQ(font.charAdvance(u'A', u'V', 1), font.charWidth(u'A'));

  std::string words, error;
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  EXPECT_NE(words.find("FONT font height 32"), std::string::npos);
}

TEST(FontWriter, PcfBitmapsAreThoseThePcfReaderOfPillowFinds) {
  ov_gui_writer::FontOptions o;
  o.face = Pcf6x13;
  o.pixelHeight = 0;  // the face's own size
  // No shadow, since the peer knows only the ink of each character.
  o.shadow = 0;
  Font font;
  ASSERT_TRUE(LoadFont(o, font));
  EXPECT_EQ(font.height, 13);

  // The peer prints, per character, its ink as "x,y" pairs from the pen
  // position on the baseline (y down), and the font's ascent first.
  const std::string script =
      "import gzip, sys\n"
      "from PIL import PcfFontFile\n"
      "f = PcfFontFile.PcfFontFile(gzip.open(sys.argv[1]))\n"
      "for ch in sys.argv[2]:\n"
      "    g = f.glyph[ord(ch)]\n"
      "    if g is None: continue\n"
      "    d, dst, src, im = g\n"
      "    pts = [f'{dst[0] + x},{dst[1] + y}' for y in range(im.size[1]) for x in range(im.size[0])\n"
      "           if im.getpixel((x, y))]\n"
      "    print(ord(ch), d[0], ' '.join(pts))\n";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  Bytes script_bytes(script.begin(), script.end());
  Save(dir / "pcf.py", script_bytes);
  // Includes letters that reach below the baseline, and no single quote, as the shell command
  // wraps the characters in them.
  const std::string chars = "AgQ@j#1%";
  const std::string printed = Output("/usr/bin/python3 " + (dir / "pcf.py") + " " + Pcf6x13 + " '" + chars + "'");
  std::istringstream lines(printed);
  std::string line;
  int checked = 0;
  const Image& page = font.images[0];
  ASSERT_TRUE(const_cast<Image&>(page).lockRead());
  // The face's ascent: where the baseline lies in the cell, below the top padding.
  const int ascent = 11;  // 6x13: FONT_ASCENT 11
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int code = 0, advance = 0;
    words >> code >> advance;
    std::set<std::pair<int, int>> peer;
    // Each word is "x,y": atoi stops at the comma by itself, and the second number starts one past
    // it. Either may be negative, as y is above the baseline.
    for (std::string pt; words >> pt;) peer.insert({atoi(pt.c_str()), atoi(pt.c_str() + pt.find(',') + 1)});
    const Font::Glyph* g = font.glyph(char16_t(code));
    ASSERT_NE(g, nullptr) << code;
    EXPECT_EQ(g->width, advance) << code;
    // Cell positions are turned into the peer's, measured from the pen on the baseline: the first
    // row below the top padding becomes y = -11, and the first column after the left padding x =
    // 0. Sets make the order of the pixels irrelevant.
    std::set<std::pair<int, int>> ours;
    // Rounded to the nearest, because a fraction times the page's size can come out just under the
    // whole pixel, and cutting it off would shift the glyph by one.
    const int x0 = int(std::lround(g->texRect.min.x * page.w())), y0 = int(std::lround(g->texRect.min.y * page.h()));
    for (int y = 0; y < g->heightPadded; y++)
      for (int x = 0; x < g->widthPadded; x++)
        if (Channel(page, x0 + x, y0 + y, 0))
          ours.insert({x - font.paddingLeft, y - font.paddingTop - ascent});
    EXPECT_EQ(ours, peer) << "U+" << std::hex << code;
    checked++;
  }
  const_cast<Image&>(page).unlock();
  // The peer skips characters it has no glyph for and prints nothing if Python or Pillow is
  // missing. The loop would then check too little and still pass, so all 8 characters must have
  // been compared.
  EXPECT_EQ(checked, int(chars.size())) << printed;
}
