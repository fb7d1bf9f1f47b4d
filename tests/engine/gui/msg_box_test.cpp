// Message boxes remove themselves once when hidden, through the deferred calls.
#include <gtest/gtest.h>

#include "engine/gui/gui_manager.h"

using namespace OV;

namespace {

MsgBox* NewBox() {
  RecursiveLockGuard guard(Gui.lock);
  MsgBox& box = MsgBoxes.New();
  Gui.desktop->children.add(box, *Gui.desktop);
  box.visible = 1;
  return &box;
}

MsgBox* Made = nullptr;

TEST(MsgBoxRemoval, HidingTwiceRemovesOnceAndSparesABoxMadeAtTheSameAddress) {
  Gui.desktops.New().activate();
  MsgBox* box = NewBox();
  box->hide();
  box->hide();
  EXPECT_EQ(box->visible, 0);
  EXPECT_EQ(Gui.callbacks.queued(), 1);
  Gui.frameEnd();
  EXPECT_EQ(MsgBoxes.elms(), 0);
  // A box shown by a deferred call between two removals takes the freed slot.
  box = NewBox();
  box->hide();
  Gui.callbacks.add([](void*) { Made = NewBox(); }, nullptr);
  box->hide();
  Gui.frameEnd();
  ASSERT_EQ(Made, box) << "the slot is reused";
  EXPECT_EQ(MsgBoxes.elms(), 1) << "the new box stays";
  Made->hide();
  Gui.frameEnd();
  EXPECT_EQ(MsgBoxes.elms(), 0);
  MsgBox other;
  MsgBox::Del(&other);  // a box not in the container: nothing happens
  Gui.del();
}

}  // namespace
