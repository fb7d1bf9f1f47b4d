// ImagePtr: counted references into the "Image" cache. The image lives while
// any pointer holds it and goes with the last one, whatever mix of copies,
// moves, assignments and clears got there.
#include <gtest/gtest.h>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image.h"
#include "engine/image/image_ptr.h"
#include "temp_folder.h"

using namespace OV;

namespace {

Str SavedImage(const ov_test::TempFolder& dir, const char* file, int w) {
  Image img;
  EXPECT_TRUE(img.createSoft(w, 1, 1, IMAGE_R8G8B8A8));
  Str name((dir / file).c_str());
  EXPECT_TRUE(img.save(name));
  return name;
}

}  // namespace

TEST(ImagePtr, TheLastReferenceFreesTheImage) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  Str a = SavedImage(dir, "a.img", 3), b = SavedImage(dir, "b.img", 5);
  int before = ImageCache().elms();
  {
    ImagePtr p;
    EXPECT_FALSE(p);
    p.clear();  // nothing held: nothing released
    ASSERT_TRUE(p.get(a));
    EXPECT_EQ(p->w(), 3);
    ImagePtr copy = p;
    EXPECT_EQ(copy, p);
    p.clear();
    EXPECT_FALSE(p);
    EXPECT_EQ(ImageCache().elms(), before + 1);  // the copy still holds it
    ImagePtr other;
    ASSERT_TRUE(other.get(b));
    EXPECT_EQ(ImageCache().elms(), before + 2);
    copy = other;  // a's last reference moves to b
    EXPECT_EQ(ImageCache().elms(), before + 1);
    copy = copy;
    ImagePtr moved = std::move(other);
    EXPECT_FALSE(other);
    EXPECT_EQ(moved->w(), 5);
    EXPECT_FALSE(moved.get(Str((dir / "missing.img").c_str())));
    EXPECT_FALSE(moved);
    EXPECT_EQ(ImageCache().elms(), before + 1);  // copy is left
  }
  EXPECT_EQ(ImageCache().elms(), before);
}
