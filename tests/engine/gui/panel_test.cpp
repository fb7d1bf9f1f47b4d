// Panels: the defaults, the current record, what each older version derives
// (the bar of versions 5-6, the completion of 0-4, the blur upgrade of 1-8),
// references in every form resolved against the file's folder and counted,
// the "Panel" cache, and bad bytes: every failure leaves the default panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/gui/panel.h"
#include "engine/image/image.h"
#include "engine/image/image_gpu.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;
using gui_bytes::PanelRecipe;

namespace {

// Reads a panel straight from bytes in memory. The path is the folder in which named references
// are looked up; records whose references are all empty can leave it out.
bool Load(Panel& p, const Bytes& bytes, const Str& path = Str()) {
  File f(bytes.data(), int(bytes.size()));
  return p.load(f, path);
}

// Takes ints so that calls can use plain literals, and prints the channels as ints because a
// uint8_t would be streamed as a character.
void ExpectColor(const Color& c, int r, int g, int b, int a) {
  EXPECT_EQ(c, Color(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)))
      << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

// Used on a fresh panel and on one whose load failed, so a failing load has to put back all the
// fields compared here, not only those it had reached. A new field of Panel needs its default
// added here to be covered.
void ExpectDefault(const Panel& p) {
  EXPECT_EQ(p.centerStretch, 0);
  EXPECT_EQ(p.shadowShifted, 0);
  EXPECT_EQ(p.shadowOpacity, 170);
  EXPECT_EQ(p.decorationMode, 0);
  ExpectColor(p.centerColor, 255, 255, 255, 255);
  ExpectColor(p.barColor, 0, 0, 0, 0);
  ExpectColor(p.borderColor, 255, 255, 255, 255);
  ExpectColor(p.decorationColor, 255, 255, 255, 255);
  ExpectColor(p.blurColor, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(p.shadowSize, 0.035f);
  EXPECT_EQ(p.shadowOffset, 0);
  EXPECT_EQ(p.centerScale, 1);
  EXPECT_EQ(p.barSize, 0);
  EXPECT_EQ(p.borderSize, 0);
  EXPECT_EQ(p.sideMinScale, 1);
  for (float v : {p.topHeight, p.bottomHeight, p.sideWidth, p.topCornerSize, p.bottomCornerSize})
    EXPECT_FLOAT_EQ(v, 0.1f);
  for (float v : {p.topOffset, p.bottomOffset, p.sideOffset.x, p.sideOffset.y, p.topCornerOffset.x,
                  p.topCornerOffset.y, p.bottomCornerOffset.x, p.bottomCornerOffset.y})
    EXPECT_EQ(v, 0);
  // Goes through pointers so that the counted references are looked at in place and not copied.
  for (const ImagePtr* image : {&p.centerImage, &p.barImage, &p.borderImage, &p.topImage, &p.bottomImage,
                                &p.sideImage, &p.topCornerImage, &p.bottomCornerImage})
    EXPECT_FALSE(*image);
  EXPECT_FALSE(p.panelImage);
}

// A recipe whose every value differs from its default and from the others.
PanelRecipe Distinct() {
  PanelRecipe s;
  s.centerStretch = 1, s.topIsBar = 0, s.shadowShifted = 1, s.shadowOpacity = 99, s.decorationMode = 2;
  // The blur colour stays zero on purpose. With a non-zero alpha, versions 1 to 8 would exchange
  // it with the centre colour, and the tests that expect the centre to read back as 1, 2, 3, 4
  // would fail.
  const uint8_t colors[5][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {0, 0, 0, 0}};
  std::memcpy(s.center, colors[0], 4), std::memcpy(s.bar, colors[1], 4), std::memcpy(s.border, colors[2], 4);
  std::memcpy(s.decoration, colors[3], 4), std::memcpy(s.blur, colors[4], 4);
  // Quarter steps from 0.5 up to 5.25 are exact in a float, so tests can compare stored values
  // with EXPECT_EQ. The order of the list sets the numbers: borderSize is 1.5, topHeight 2,
  // topCornerSize 2.75, topOffset 3.25.
  float v = 0.5f;
  for (float* f : {&s.shadowSize, &s.shadowOffset, &s.centerScale, &s.barSize, &s.borderSize, &s.sideMinScale,
                   &s.topHeight, &s.bottomHeight, &s.sideWidth, &s.topCornerSize, &s.bottomCornerSize,
                   &s.topOffset, &s.bottomOffset, &s.sideOffset[0], &s.sideOffset[1], &s.topCornerOffset[0],
                   &s.topCornerOffset[1], &s.bottomCornerOffset[0], &s.bottomCornerOffset[1], &s.border01})
    *f = v, v += 0.25f;
  return s;
}

// Every version's references, all empty.
PanelRecipe WithEmptyRefs(PanelRecipe s, int version) {
  // The number of references depends on the version, so the list is sized for the version about to
  // be written. Empty ones load no image, which keeps these records independent of any folder.
  s.refs.assign(size_t(gui_bytes::PanelRefCount(version)), {});
  return s;
}

}  // namespace

TEST(PanelFile, DefaultsAndTheCurrentRecord) {
  Panel fresh;
  ExpectDefault(fresh);
  PanelRecipe s = Distinct();
  // From version 7 on the sizes and offsets come back as stored, without the half-size shifts and
  // the negated border of the versions before. The recipe's zero blur alpha keeps the colour
  // exchange of 7 and 8 out of the way.
  for (int version : {7, 8, 9}) {
    SCOPED_TRACE(version);
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(version, WithEmptyRefs(s, version))));
    EXPECT_EQ(p.centerStretch, 1);
    EXPECT_EQ(p.shadowShifted, 1);
    EXPECT_EQ(p.shadowOpacity, 99);
    EXPECT_EQ(p.decorationMode, version == 7 ? 0 : 2);  // version 7 has no mode byte
    ExpectColor(p.centerColor, 1, 2, 3, 4);
    ExpectColor(p.barColor, 5, 6, 7, 8);
    ExpectColor(p.borderColor, 9, 10, 11, 12);
    ExpectColor(p.decorationColor, 13, 14, 15, 16);
    EXPECT_EQ(p.shadowSize, s.shadowSize);
    EXPECT_EQ(p.shadowOffset, s.shadowOffset);
    EXPECT_EQ(p.sideMinScale, s.sideMinScale);
    EXPECT_EQ(p.bottomCornerSize, s.bottomCornerSize);
    EXPECT_EQ(p.bottomOffset, s.bottomOffset);
    EXPECT_EQ(p.sideOffset.y, s.sideOffset[1]);
    EXPECT_EQ(p.topCornerOffset.x, s.topCornerOffset[0]);
    EXPECT_EQ(p.bottomCornerOffset.y, s.bottomCornerOffset[1]);
  }
}

TEST(PanelFile, BlurUpgradeOfVersionsOneToEight) {
  PanelRecipe s;
  const uint8_t center[4] = {1, 2, 3, 4}, blur[4] = {10, 20, 30, 40};
  std::memcpy(s.center, center, 4), std::memcpy(s.blur, blur, 4);
  // One recipe is written in all ten versions, so the differences below come from the version
  // alone.
  for (int version = 0; version <= 9; version++) {
    SCOPED_TRACE(version);
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(version, WithEmptyRefs(s, version))));
    if (version == 0) {  // stores no blur colour
      ExpectColor(p.centerColor, 1, 2, 3, 4);
      ExpectColor(p.blurColor, 0, 0, 0, 0);
    } else if (version == 9) {
      ExpectColor(p.centerColor, 1, 2, 3, 4);
      ExpectColor(p.blurColor, 10, 20, 30, 40);
    } else {
      // The stored blur colour, alpha included, becomes the centre. The old centre becomes the
      // blur colour with its alpha set to 0: 1, 2, 3, 4 turns into 1, 2, 3, 0.
      ExpectColor(p.centerColor, 10, 20, 30, 40);
      ExpectColor(p.blurColor, 1, 2, 3, 0);
    }
  }
  // A blur colour whose alpha is 0 is not exchanged.
  s.blur[3] = 0;
  Panel p;
  // Alpha alone decides: red, green and blue are still 10, 20, 30 here, yet both colours stay
  // where they were stored.
  ASSERT_TRUE(Load(p, gui_bytes::PanelFile(8, WithEmptyRefs(s, 8))));
  ExpectColor(p.centerColor, 1, 2, 3, 4);
  ExpectColor(p.blurColor, 10, 20, 30, 0);
}

TEST(PanelFile, VersionsFiveAndSixMoveOffsetsAndMayMakeTheTopTheBar) {
  PanelRecipe s = Distinct();
  // The flag by itself must not be enough: with empty references there is no top image to turn
  // into a bar. The case with an image is in ReferencesAreCountedAndTheBarTakesTheTopImage.
  s.topIsBar = 1;
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(version, WithEmptyRefs(s, version))));
    EXPECT_EQ(p.shadowShifted, 1);
    EXPECT_EQ(p.shadowOpacity, 99);
    ExpectColor(p.centerColor, 1, 2, 3, 4);
    ExpectColor(p.borderColor, 9, 10, 11, 12);
    ExpectColor(p.decorationColor, 13, 14, 15, 16);
    // No top image: the bar stays off.
    ExpectColor(p.barColor, 0, 0, 0, 0);
    // The recipe holds 1.25 for the bar size, 2 for the decoration mode and 1.75 for the side
    // scale. None of them reaches the panel from these versions, which end up with the defaults.
    EXPECT_EQ(p.barSize, 0);
    EXPECT_EQ(p.decorationMode, 0);
    EXPECT_EQ(p.sideMinScale, 1);
    // The sign of the border size turns over: 1.5 in the recipe loads as -1.5.
    EXPECT_FLOAT_EQ(p.borderSize, -s.borderSize);
    // Offsets move by half the size of their piece: up for the top (3.25 - 2 / 2 = 2.25) and the
    // other way for the bottom (3.5 + 2.25 / 2 = 4.625). The sides move in x only, 3.75 - 2.5 / 2
    // = 2.5.
    EXPECT_FLOAT_EQ(p.topOffset, s.topOffset - s.topHeight / 2);
    EXPECT_FLOAT_EQ(p.bottomOffset, s.bottomOffset + s.bottomHeight / 2);
    EXPECT_FLOAT_EQ(p.sideOffset.x, s.sideOffset[0] - s.sideWidth / 2);
    EXPECT_FLOAT_EQ(p.sideOffset.y, s.sideOffset[1]);
    // Corners move in both axes. The top corner goes from 4.25, 4.5 to 2.875, 3.125 by half of
    // 2.75; the bottom corner subtracts in x but adds in y, so 4.75, 5 becomes 3.25, 6.5 by half
    // of 3.
    EXPECT_FLOAT_EQ(p.topCornerOffset.x, s.topCornerOffset[0] - s.topCornerSize / 2);
    EXPECT_FLOAT_EQ(p.topCornerOffset.y, s.topCornerOffset[1] - s.topCornerSize / 2);
    EXPECT_FLOAT_EQ(p.bottomCornerOffset.x, s.bottomCornerOffset[0] - s.bottomCornerSize / 2);
    EXPECT_FLOAT_EQ(p.bottomCornerOffset.y, s.bottomCornerOffset[1] + s.bottomCornerSize / 2);
  }
}

TEST(PanelFile, VersionZeroDerivesTheBorderFromOneValue) {
  PanelRecipe s;
  // This one number feeds the border size (negated), the top height and both corner sizes. The
  // offsets are then half of it, 0.01, negative except for the bottom corner's y.
  s.border01 = 0.02f;
  s.shadowSize = 0.05f, s.shadowOffset = 0.5f;
  Panel p;
  ASSERT_TRUE(Load(p, gui_bytes::PanelFile(0, WithEmptyRefs(s, 0))));
  EXPECT_FLOAT_EQ(p.borderSize, -0.02f);
  EXPECT_FLOAT_EQ(p.topHeight, 0.02f);
  EXPECT_FLOAT_EQ(p.topCornerSize, 0.02f);
  EXPECT_FLOAT_EQ(p.bottomCornerSize, 0.02f);
  EXPECT_FLOAT_EQ(p.topOffset, -0.01f);
  EXPECT_FLOAT_EQ(p.topCornerOffset.x, -0.01f);
  EXPECT_FLOAT_EQ(p.topCornerOffset.y, -0.01f);
  EXPECT_FLOAT_EQ(p.bottomCornerOffset.x, -0.01f);
  EXPECT_FLOAT_EQ(p.bottomCornerOffset.y, 0.01f);
  EXPECT_FLOAT_EQ(p.shadowSize, 0.05f);
  // The stored shadow offset is a fraction of the shadow size, so 0.5 x 0.05 gives 0.025. An
  // offset that is not close to zero also switches shadowShifted on.
  EXPECT_FLOAT_EQ(p.shadowOffset, 0.025f);
  EXPECT_EQ(p.shadowShifted, 1);
}

TEST(PanelFile, CompletionOfVersionsZeroToFour) {
  struct Case {
    int version;
    // Stored as the shadow offset; loading multiplies it by the shadow size, which is 0.25 in all
    // these cases.
    float offsetFactor;
    // Derived from the size of the product, whatever its sign: -0.25 x 0.25 = -0.0625 counts as
    // shifted, and so does 0.001 x 0.25 = 0.00025, while 0.000025 falls under the limit of about
    // 0.00003.
    int shifted;
  } cases[] = {
      {4, 0.5f, 1}, {3, 0, 0}, {2, 0.0001f, 0},  // 0.0001 x 0.25 is below 2^-15
      {1, -0.25f, 1}, {0, 0.001f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PanelRecipe s = Distinct();
    s.shadowSize = 0.25f, s.shadowOffset = c.offsetFactor;
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(c.version, WithEmptyRefs(s, c.version))));
    ExpectColor(p.borderColor, 9, 10, 11, 12);
    ExpectColor(p.decorationColor, 9, 10, 11, 12);  // the border colour
    ExpectColor(p.barColor, 0, 0, 0, 0);
    EXPECT_EQ(p.barSize, 0);
    EXPECT_EQ(p.centerStretch, 1);  // non-zero reads as 1
    EXPECT_FLOAT_EQ(p.shadowOffset, c.offsetFactor * 0.25f);
    EXPECT_EQ(p.shadowShifted, c.shifted);
    // The bottom corner is the top corner mirrored: same size, same x, opposite y. For version 4
    // the top corner's y is 4.5 - 2.75 / 2 = 3.125, so the bottom's is -3.125 and the recipe's own
    // bottom corner values have no effect.
    EXPECT_EQ(p.bottomCornerSize, p.topCornerSize);
    EXPECT_EQ(p.bottomCornerOffset.x, p.topCornerOffset.x);
    EXPECT_EQ(p.bottomCornerOffset.y, -p.topCornerOffset.y);
    EXPECT_EQ(p.sideMinScale, 1);
    // Versions 0 and 1 are not checked for these. VersionZeroDerivesTheBorderFromOneValue shows
    // how version 0 gets them from border01 instead.
    if (c.version >= 2) {
      EXPECT_FLOAT_EQ(p.borderSize, -s.borderSize);
      EXPECT_FLOAT_EQ(p.topHeight, s.topHeight);
      EXPECT_FLOAT_EQ(p.topOffset, s.topOffset - s.topHeight / 2);
      EXPECT_FLOAT_EQ(p.topCornerOffset.x, s.topCornerOffset[0] - s.topCornerSize / 2);
    }
    if (c.version == 4) {
      EXPECT_FLOAT_EQ(p.bottomHeight, s.bottomHeight);
      EXPECT_FLOAT_EQ(p.sideWidth, s.sideWidth);
      EXPECT_FLOAT_EQ(p.bottomOffset, s.bottomOffset + s.bottomHeight / 2);
      EXPECT_FLOAT_EQ(p.sideOffset.x, s.sideOffset[0] - s.sideWidth / 2);
      EXPECT_FLOAT_EQ(p.sideOffset.y, s.sideOffset[1]);
    } else {  // 0-3 store no bottom or sides
      // The recipe's 2.25 and 2.5 must not show up; the panel keeps its defaults, and the offsets
      // stay 0 because no half size is added to them.
      EXPECT_FLOAT_EQ(p.bottomHeight, 0.1f);
      EXPECT_FLOAT_EQ(p.sideWidth, 0.1f);
      EXPECT_EQ(p.bottomOffset, 0);
      EXPECT_EQ(p.sideOffset.x, 0);
    }
  }
}

TEST(PanelFile, VersionsZeroToTwoStoreColoursBlueFirst) {
  PanelRecipe s;
  const uint8_t red[4] = {255, 0, 0, 255};
  std::memcpy(s.center, red, 4);
  for (int version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    Bytes file = gui_bytes::PanelFile(version, WithEmptyRefs(s, version));
    // Four bytes of magic and one of version come first, then four more bytes in versions 0 and 1
    // or two in 2 and 3, which puts the colour at byte 9 or 7.
    const int at = version <= 1 ? 4 + 1 + 4 : 4 + 1 + 2;  // the centre colour in the record
    Bytes stored(file.begin() + at, file.begin() + at + 4);
    // Looks at the stored bytes before loading. Checking only the loaded colour would also pass if
    // the writer and the loader both forgot the swap.
    EXPECT_EQ(stored, version <= 2 ? Bytes({0, 0, 255, 255}) : Bytes({255, 0, 0, 255}));
    Panel p;
    ASSERT_TRUE(Load(p, file));
    ExpectColor(p.centerColor, 255, 0, 0, 255);
  }
}

// --- References ---

namespace {

// Images of distinct widths in a folder: the width tells which was resolved.
struct ImageFolder {
  ov_test::TempFolder dir;
  // An ASSERT in here ends only this helper. The calling test goes on without the file and fails
  // later, when the reference does not resolve.
  void write(const std::string& file, const Bytes& bytes) {
    FILE* out = fopen((dir / file).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  }
  // One row of w texels at four bytes each.
  void image(const std::string& file, int w) { write(file, gui_bytes::ImgFile(w, 1, Bytes(size_t(w) * 4, 0x80))); }
  Str path() const { return Str((dir / "").c_str()); }
};

// An empty reference gives 0, which no image in these tests has as its width, so "none" can be
// compared like any other result.
int Width(const ImagePtr& image) { return image ? image->w() : 0; }

}  // namespace

TEST(PanelFile, ReferencesOfEveryFormResolveInTheFilesFolder) {
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  for (int w = 1; w <= 9; w++) folder.image("i" + std::to_string(w) + ".img", w);
  gui_bytes::PimgRecipe pimg;
  // Width 12, not 9, so that the picture inside i9.pimg cannot be mistaken for i9.img.
  pimg.image = gui_bytes::ImgFile(12, 1, Bytes(48, 0x40));
  folder.write("i9.pimg", gui_bytes::PimgFile(1, pimg));
  UID id(0x1234, 5, 6, 0);  // a short compact id (3 bytes stored)
  char16_t text[UID::TextLength + 1];
  Str id_name(id.toText(text));
  // An id is looked up by its text form as the file name, without an extension, so the image is
  // written under exactly that name.
  folder.image(std::string(Str8(id_name).text()), 13);

  auto named = [](std::initializer_list<const char*> names) {
    std::vector<PanelRecipe::Ref> refs;
    for (const char* n : names) refs.push_back({n});
    return refs;
  };
  struct Case {
    int version;
    // In file order, which is not the order of the widths. Versions 0 to 4 store top, centre,
    // border and a corner used for both top and bottom; version 4 adds bottom and side. Version 5
    // stores centre, border, top, bottom, side, the two corners and the panel image.
    std::vector<PanelRecipe::Ref> refs;
    // widths of centre, bar, border, top, bottom, side, top corner, bottom corner; panel image's image
    int widths[9];
  } cases[] = {
      {0, named({"i1.img", "i2.img", "i3.img", "i4.img"}), {2, 0, 3, 1, 0, 0, 4, 4, 0}},
      {1, named({"i1.img", "", "i3.img", "i4.img"}), {0, 0, 3, 1, 0, 0, 4, 4, 0}},
      {2, named({"i1.img", "i2.img", "i3.img", "i4.img"}), {2, 0, 3, 1, 0, 0, 4, 4, 0}},
      {3, named({"i1.img", "i2.img", "", "i4.img"}), {2, 0, 0, 1, 0, 0, 4, 4, 0}},
      {4, named({"i1.img", "i2.img", "i3.img", "i4.img", "i5.img", "i6.img"}), {2, 0, 3, 1, 5, 6, 4, 4, 0}},
      {5, named({"i1.img", "i2.img", "i3.img", "i4.img", "i5.img", "i6.img", "i7.img", "i9.pimg"}),
       {1, 0, 2, 3, 4, 5, 6, 7, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PanelRecipe s;
    s.refs = c.refs;
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(c.version, s), folder.path()));
    const ImagePtr* images[] = {&p.centerImage, &p.barImage,      &p.borderImage,    &p.topImage,
                                &p.bottomImage, &p.sideImage,     &p.topCornerImage, &p.bottomCornerImage};
    for (int i = 0; i < 8; i++) EXPECT_EQ(Width(*images[i]), c.widths[i]) << "reference " << i;
    EXPECT_EQ(p.panelImage ? p.panelImage->image.w() : 0, c.widths[8]);
  }

  // Compact ids (versions 6-9) and an asset id (version 5): the zero id is none.
  for (int version : {5, 6, 9}) {
    SCOPED_TRACE(version);
    PanelRecipe s = WithEmptyRefs(PanelRecipe(), version);
    // Version 9 has one more reference ahead of the border than versions 5 and 6, so its index
    // moves from 1 to 2.
    PanelRecipe::Ref& border = s.refs[version == 9 ? 2 : 1];
    border.uid = true;
    std::memcpy(border.id, id.b, 16);
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(version, s), folder.path()));
    EXPECT_EQ(Width(p.borderImage), 13);
    EXPECT_FALSE(p.centerImage);
  }
}

// Without a device (a tool reading a skin): a panel image whose picture is
// stored for the GPU loads soft, and a reference that cannot be loaded is
// said in the log and left none; the program goes on.
TEST(PanelFile, WithoutADeviceWhatCannotLoadIsLoggedAndNone) {
  // The test means nothing once a device exists, so it stops here if something earlier in the same
  // process created one.
  ASSERT_FALSE(ImageGpuCreated());
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  gui_bytes::PimgRecipe pimg;
  pimg.image = gui_bytes::ImgFile(10, 2, Bytes(80, 0x40), IMAGE_2D);
  folder.write("gpu.pimg", gui_bytes::PimgFile(1, pimg));
  PanelRecipe s = WithEmptyRefs(PanelRecipe(), 5);
  // In version 5 reference 0 is the centre image and reference 7 the panel image.
  s.refs[0].name = "missing.img";
  s.refs[7].name = "gpu.pimg";
  // LogCallback is a plain function pointer, so the lambda cannot capture; a static is reachable
  // without capturing. It outlives the test body, hence the clear for repeated runs.
  static std::vector<std::string> lines;
  lines.clear();
  void (*saved)(const Str&) = LogCallback;
  LogCallback = [](const Str& line) { lines.push_back(Str8(line).text()); };
  Panel p;
  const bool loaded = Load(p, gui_bytes::PanelFile(5, s), folder.path());
  // Put back before the first ASSERT, which would otherwise return with the test's callback still
  // installed.
  LogCallback = saved;
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(p.centerImage);
  ASSERT_TRUE(p.panelImage);
  EXPECT_EQ(p.panelImage->image.w(), 10);
  EXPECT_TRUE(p.panelImage->image.soft());
  bool said = false;
  for (const std::string& l : lines) said |= l.find("Panel: can't load image \"missing.img\"") != std::string::npos;
  EXPECT_TRUE(said) << "the log names what did not load";
}

TEST(PanelFile, ReferencesAreCountedAndTheBarTakesTheTopImage) {
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  folder.image("top.img", 3);
  folder.image("corner.img", 4);
  // Other tests may have left images in the cache, so the counts below are relative to this one.
  const int before = ImageCache().elms();
  {
    PanelRecipe s = WithEmptyRefs(PanelRecipe(), 6);
    s.topIsBar = 1;
    s.topHeight = 0.07f;
    const uint8_t decoration[4] = {50, 60, 70, 80};
    std::memcpy(s.decoration, decoration, 4);
    s.refs[2].name = "top.img";
    Panel p;
    ASSERT_TRUE(Load(p, gui_bytes::PanelFile(5, s), folder.path()));
    // The top image moves to the bar instead of being shared, and the bar takes its size from the
    // top height and its colour from the decoration colour.
    EXPECT_FALSE(p.topImage);
    EXPECT_EQ(Width(p.barImage), 3);
    EXPECT_FLOAT_EQ(p.barSize, 0.07f);
    ExpectColor(p.barColor, 50, 60, 70, 80);

    // Version 0's top corner is also its bottom corner, held twice.
    PanelRecipe old = WithEmptyRefs(PanelRecipe(), 0);
    old.refs[3].name = "corner.img";
    Panel q;
    ASSERT_TRUE(Load(q, gui_bytes::PanelFile(0, old), folder.path()));
    EXPECT_EQ(q.topCornerImage, q.bottomCornerImage);
    // Two more entries, one for top.img and one for corner.img: the corner is held by two
    // references but cached once.
    EXPECT_EQ(ImageCache().elms(), before + 2);
    q.topCornerImage.clear();
    EXPECT_EQ(Width(q.bottomCornerImage), 4);  // still held
    q.reset();
    // Giving up the last corner reference removes that entry. The one still counted is top.img,
    // held by p until the block ends.
    EXPECT_EQ(ImageCache().elms(), before + 1);
  }
  EXPECT_EQ(ImageCache().elms(), before);  // the panel gave its references back
}

TEST(PanelFile, LoadByNameUsesTheFilesFolderAndTheCache) {
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  folder.image("edge.img", 5);
  PanelRecipe named = WithEmptyRefs(PanelRecipe(), 4);
  named.refs[2].name = "edge.img";
  folder.write("look.gstl", gui_bytes::PanelFile(4, named));
  Str name((folder.dir / "look.gstl").c_str());

  Panel p;
  ASSERT_TRUE(p.load(name));
  EXPECT_EQ(Width(p.borderImage), 5);
  // Loaded into the panel that already holds edge.img, to show that a missing file also clears
  // what was there.
  EXPECT_FALSE(p.load(Str((folder.dir / "missing.gstl").c_str())));
  ExpectDefault(p);

  EXPECT_STREQ(PanelCache().cacheName(), "Panel");
  Panel* cached = PanelCache().get(name.text());
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(Width(cached->borderImage), 5);
  // The pointer from get counts as a reference and is handed back by hand, unlike an ImagePtr.
  PanelCache().release(cached);
  EXPECT_EQ(PanelCache().get(Str((folder.dir / "missing.gstl").c_str()).text()), nullptr);
}

// The folder of a name longer than a path buffer is kept whole: below a data
// path as long (the working folder, where relative names open), the reference
// is still found beside the panel.
TEST(PanelFile, ALongFolderIsNotCut) {
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  std::string deep;
  // Each round adds 61 characters, so the loop stops after 19 levels at 1159. Short components
  // keep every single name within the file system's limit, and creating level by level means the
  // parent is there each time.
  for (int i = 0; deep.size() < 1100; i++) {
    deep += std::string(60, char('a' + i % 26)) + "/";
    ASSERT_TRUE(std::filesystem::create_directory(folder.dir / deep));
  }
  ASSERT_TRUE(std::filesystem::create_directory(folder.dir / (deep + "looks")));
  folder.image(deep + "looks/edge.img", 6);
  PanelRecipe named = WithEmptyRefs(PanelRecipe(), 4);
  named.refs[2].name = "edge.img";
  folder.write(deep + "looks/look.gstl", gui_bytes::PanelFile(4, named));
  const Str saved = DataPath();
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.dir / deep);
  SetDataPath(Str((folder.dir / deep).c_str()));
  Panel p;
  bool loaded = p.load(Str((folder.dir / (deep + "looks/look.gstl")).c_str()));
  // Both process-wide settings are restored before the ASSERT, so a failed load cannot leave later
  // tests working in a folder that is about to be deleted.
  SetDataPath(saved);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Width(p.borderImage), 6);
}

// --- Bad input ---

TEST(PanelFile, BadBytesLeaveTheDefaultPanel) {
  ImageFolder folder;
  ASSERT_TRUE(folder.dir.ok());
  folder.image("a.img", 2);
  std::vector<std::pair<std::string, Bytes>> cases;
  for (int version = 0; version <= 9; version++) {
    PanelRecipe s = WithEmptyRefs(Distinct(), version);
    // A name cut short in the 32-bit form reads as the shorter name (the
    // string reader keeps what the file holds), so names only where a cut fails.
    if (version <= 5 && version != 2 && version != 3) s.refs.back().name = "a.img";
    Bytes good = gui_bytes::PanelFile(version, s);
    // Cuts at each length from 0 to one byte short of the whole file, so the loader meets the end
    // of the data inside each field in turn.
    for (size_t n = 0; n < good.size(); n++)
      cases.push_back({"version " + std::to_string(version) + " cut", Bytes(good.begin(), good.begin() + long(n))});
  }
  Bytes good = gui_bytes::PanelFile(9, WithEmptyRefs(Distinct(), 9));
  Bytes magic = good;
  magic[0] = 'g';
  cases.push_back({"magic", magic});
  Bytes ten = good;
  // Byte 4 is the version, straight after the magic; 10 is the first number past the newest
  // version, 9.
  ten[4] = 10;
  cases.push_back({"version 10", ten});
  Bytes five(good.begin(), good.begin() + 4);
  // Each byte carries seven bits, lowest first, and its high bit says that more follow: 0x89 is 9
  // with that bit set, and the rest add zeros.
  for (uint8_t b : {0x89, 0x80, 0x80, 0x80, 0x00}) five.push_back(b);  // 9 as a 5-byte var-uint is fine...
  five.insert(five.end(), good.begin() + 5, good.end());
  Bytes huge(good.begin(), good.begin() + 4);
  // Four bytes of seven set bits make 28, and 0x0F supplies the last four.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) huge.push_back(b);  // ...2^32 - 1 is not
  huge.insert(huge.end(), good.begin() + 5, good.end());
  cases.push_back({"5-byte version", huge});
  Bytes count_past = gui_bytes::PanelFile(0, WithEmptyRefs(PanelRecipe(), 0));
  count_past[count_past.size() - 5] = 0xFF;  // the last name claims 255 bytes
  cases.push_back({"name past the end", count_past});

  {
    Panel p;
    ASSERT_TRUE(Load(p, five));  // the long form itself is no error
  }
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(testing::Message() << what << " " << bytes.size());
    Panel p;
    // A changed value and a held image are put in first; on a fresh panel, ExpectDefault would
    // pass even if the failed load reset nothing.
    p.shadowOpacity = 1;
    p.borderImage.get(Str((folder.dir / "a.img").c_str()));
    EXPECT_FALSE(Load(p, bytes, folder.path()));
    ExpectDefault(p);
  }
  // A file already in error loads nothing.
  File f(good.data(), int(good.size()));
  // The bytes are a complete version 9 panel, so the flag alone makes this load fail.
  f.ok = 0;
  Panel p;
  EXPECT_FALSE(p.load(f, Str()));
  ExpectDefault(p);
}
