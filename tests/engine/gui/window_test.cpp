// Windows: size limits, bar buttons, showing, hiding and fading through the
// frame, the hit test with its resize border, the close button, modal windows
// and dialogs, and the stored form of every version with its bad-input cases.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/window.h"
#include "engine/input/input_state.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"
#include "tests/support/button_bytes.h"

using namespace OV;
using button_bytes::Bytes;

namespace {

// Puts one window on a newly activated desktop, so that Gui.update() and Gui.objAtPos() reach it
// as they would in a running program. It covers -0.5 to 0.5 both ways, one unit wide and high, and
// the expected numbers in the tests start from that rectangle.
class WindowFrame : public ::testing::Test {
 protected:
  Window window;
  void SetUp() override {
    Gui.desktops.New().activate();
    Mouse.inside = true;
    Gui.desktop->children.add(window, *Gui.desktop);
    window.setup();
    window.alpha = 1;
    window.setRect(Rect(-0.5f, -0.5f, 0.5f, 0.5f));
    for (Button& b : window.buttons) b.visible = 1;
    // The layout gives hidden buttons no place, so it has to run after the loop above has made
    // them visible.
    window.layoutBarButtons();
    // Each Gui.update() now stands for a sixtieth of a second, which turns rates per second into
    // exact steps per frame.
    Time.delta = 1.0 / 60;
  }
  // The mouse, the clock and Gui are globals that outlive the fixture, so whatever a test left in
  // them is put back here. The window is deleted before Gui.del() takes down the desktop it was
  // added to.
  void TearDown() override {
    window.del();
    Gui.del();
    Mouse.inside = false;
    Mouse.buttons[0] = 0;
    Time.delta = 0;
    Gui.windowFade = 1;
  }
};

TEST_F(WindowFrame, RectKeepsTheLeftTopCornerWithinTheSizeLimits) {
  struct Case {
    float w, h;
    Vec2 expect;
  };
  // The upper limit is the screen's size but at least 4, so a width of 9 is cut to 4 on any screen
  // narrower than that.
  const float max_w = std::max(D.screenSize.x, 4.0f), max_h = std::max(D.screenSize.y, 4.0f);
  const Case cases[] = {{0.01f, 0.3f, {0.045f, 0.3f}}, {9, 0.3f, {max_w, 0.3f}}, {0.3f, 0, {0.3f, 0.045f}},
                        {0.3f, 20, {0.3f, max_h}}};
  for (const Case& c : cases) {
    // Y grows upwards, so the left top corner is (min.x, max.y). The cases fix it at (0.1, 0.2)
    // and vary the other two sides: a width of 0.01 is raised to 0.045 by moving the right side to
    // 0.145, and a height of 0 by moving the bottom down to 0.155.
    window.setRect(Rect(0.1f, 0.2f - c.h, 0.1f + c.w, 0.2f));
    EXPECT_NEAR(window.rect.w(), c.expect.x, 1e-6) << c.w;
    EXPECT_NEAR(window.rect.h(), c.expect.y, 1e-6) << c.h;
    EXPECT_EQ(window.rect.min.x, 0.1f);
    EXPECT_EQ(window.rect.max.y, 0.2f);
    EXPECT_EQ(window.client, window.rect) << "without a skin panel the client area is the rectangle";
  }
}

TEST_F(WindowFrame, BarButtonsLineUpInwardCloseFirst) {
  window.setRect(Rect(-0.5f, -0.5f, 0.5f, 0.5f));
  // No bar height without a panel: the default button height, square buttons, from the left.
  const float h = 0.055f;
  EXPECT_NEAR(window.buttons[Window::CLOSE].rect.min.x, 0, 1e-6);
  EXPECT_NEAR(window.buttons[Window::MAXIMIZE].rect.min.x, h, 1e-6);
  EXPECT_NEAR(window.buttons[Window::MINIMIZE].rect.min.x, 2 * h, 1e-6);
  // Changing visible does not move the other buttons by itself; the layout has to be called again.
  // MINIMIZE then goes from 0.11 to the 0.055 that MAXIMIZE held.
  window.buttons[Window::MAXIMIZE].visible = 0;
  window.layoutBarButtons();
  EXPECT_NEAR(window.buttons[Window::MINIMIZE].rect.min.x, h, 1e-6) << "hidden buttons take no place";
}

TEST_F(WindowFrame, FadingFollowsTheFrameAtNineAndSixPerSecond) {
  window.fadeIn();
  EXPECT_EQ(window.visible, 1);
  EXPECT_EQ(window.fade, GuiWindowBase::FADE_IN);
  EXPECT_EQ(window.fadeProgress, 0) << "a hidden window starts from 0";
  Gui.update();
  // Fading in runs at 9 per second, so one frame adds 9/60 = 0.15. The window's own alpha is 1, so
  // the effective alpha equals the progress.
  EXPECT_NEAR(window.fadeProgress, 9.0f / 60, 1e-5);
  EXPECT_NEAR(window.effectiveAlpha, 9.0f / 60, 1e-5);
  for (int i = 0; i < 6; ++i) Gui.update();  // 7 frames: 1.05, done
  EXPECT_EQ(window.fadeProgress, 1);
  EXPECT_EQ(window.fade, GuiWindowBase::FADE_NONE);
  window.fadeOut();
  // Fading out runs at 6 per second, 0.1 a frame, so five frames take the progress from 1 to 0.5.
  for (int i = 0; i < 5; ++i) Gui.update();  // 0.5 left
  EXPECT_NEAR(window.fadeProgress, 0.5f, 1e-5);
  window.fadeIn();
  EXPECT_NEAR(window.fadeProgress, 0.5f, 1e-5) << "turns back from where it was";
  EXPECT_EQ(window.fade, GuiWindowBase::FADE_IN);
  window.fadeOut();
  // Five more frames of 0.1 use up the 0.5 that was left, and on reaching 0 the window is hidden.
  for (int i = 0; i < 5; ++i) Gui.update();
  EXPECT_EQ(window.visible, 0) << "faded out: hidden";
  EXPECT_EQ(window.fadeProgress, 0);
}

TEST_F(WindowFrame, AWindowFadingOutIsNotHitAndTheBorderReachesOnlyResizableEdges) {
  window.show();
  EXPECT_EQ(Gui.objAtPos(Vec2(0, 0)), &window);
  window.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  // The reach beyond the rectangle is granted edge by edge: with the right edge alone allowed, a
  // point 0.02 outside it hits while the mirrored point at the left does not.
  window.resizeEdges = EDGE_RIGHT;
  EXPECT_EQ(Gui.objAtPos(Vec2(0.52f, 0)), &window) << "0.02 outside the right edge";
  EXPECT_NE(Gui.objAtPos(Vec2(-0.52f, 0)), &window) << "the left edge may not be resized";
  window.fadeOut();
  // No frame has run since fadeOut(), so the window stops taking hits when the fade begins, not
  // when it ends.
  EXPECT_NE(Gui.objAtPos(Vec2(0, 0)), &window);
}

TEST_F(WindowFrame, TheCloseButtonHidesTheWindowOnTheNextFrame) {
  window.show();
  // The bar is the strip between the top of the client area and the top of the rectangle, here 0.4
  // to 0.5. The client area must be set before the layout, which takes the buttons' height from
  // that strip.
  window.client = Rect(-0.5f, -0.5f, 0.5f, 0.4f);  // a bar 0.1 high, as a skin panel would leave
  window.layoutBarButtons();
  Button& close = window.buttons[Window::CLOSE];
  EXPECT_NEAR(close.rect.h(), 0.1f, 1e-6);
  // screenPos() is the button's left top corner, so a step of 0.01 to the right and 0.01 down
  // lands inside the 0.1 high button.
  const Vec2 on_close = close.screenPos() + Vec2(0.01f, -0.01f);
  ASSERT_EQ(Gui.objAtPos(on_close), &close);
  Mouse.position = on_close;
  // A click takes two frames: the button goes down in the first, and the close button acts in the
  // second, when the release arrives.
  Mouse.buttons[0] = INPUT_ON | INPUT_PUSHED;
  Gui.update();
  Mouse.buttons[0] = INPUT_RELEASED;
  Gui.update();  // acts: the hide is queued and runs with this frame's calls
  Mouse.buttons[0] = 0;
  EXPECT_EQ(window.visible, 0);
}

// One frame with the pointer at pos, moved by delta since the last, and the left button's bits.
void PointerFrame(const Vec2& pos, const Vec2& delta, uint8_t bits) {
  // Position and movement are given separately, so a test can send a movement that the position
  // does not reflect, such as NaN or a jump of 50 with the pointer standing still. Only the left
  // button is written; bits a test sets for the right button stay as they are between frames.
  Mouse.position = pos;
  Mouse.position_delta = delta;
  Mouse.buttons[0] = bits;
  Gui.update();
}

TEST_F(WindowFrame, PressingAnEdgeAndMovingResizesAndTheRestDrags) {
  const Vec2 pixel = D.pixelSize;
  // A fixed pixel size keeps the test independent of the value the display happens to hold.
  D.pixelSize = Vec2(0.002f, 0.002f);
  window.show();
  window.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  // A frame with the button up comes first, so that the edge under the pointer is already active
  // when the press arrives.
  PointerFrame(Vec2(0.5f, 0), Vec2(0, 0), 0);
  EXPECT_EQ(window.activeEdges, EDGE_RIGHT);
  PointerFrame(Vec2(0.5f, 0), Vec2(0, 0), INPUT_ON | INPUT_PUSHED);
  // Ten moves of 0.02 add up to 0.2, taking the right side from 0.5 to 0.7 while the left side
  // stays.
  for (int i = 1; i <= 10; ++i) PointerFrame(Vec2(0.5f + 0.02f * float(i), 0), Vec2(0.02f, 0), INPUT_ON);
  EXPECT_NEAR(window.rect.max.x, 0.7f, 1e-5) << "widened by 0.2";
  EXPECT_EQ(window.rect.min.x, -0.5f);
  PointerFrame(Vec2(0.7f, 0), Vec2(0, 0), INPUT_RELEASED);
  // This point is 0.05 below the top side: inside the window but too far in to count as an edge,
  // so the press that follows drags instead of resizing.
  PointerFrame(Vec2(0, 0.45f), Vec2(0, 0), 0);
  EXPECT_EQ(window.activeEdges, 0);
  PointerFrame(Vec2(0, 0.45f), Vec2(0, 0), INPUT_ON | INPUT_PUSHED);
  PointerFrame(Vec2(0.1f, 0.35f), Vec2(0.1f, -0.1f), INPUT_ON);
  EXPECT_NEAR(window.rect.min.x, -0.4f, 1e-6) << "dragged";
  EXPECT_NEAR(window.rect.max.y, 0.4f, 1e-6);
  EXPECT_NEAR(window.client.max.y, 0.4f, 1e-6) << "the client area moves along";
  PointerFrame(Vec2(0.1f, 0.35f), Vec2(NAN, NAN), INPUT_ON);
  EXPECT_NEAR(window.rect.min.x, -0.4f, 1e-6) << "a NaN movement moves nothing";
  // A movement of 50 would carry the window far off to the right. It is stopped with its left side
  // 0.03 short of the area's right side, so there is still something to grab.
  PointerFrame(Vec2(0.1f, 0.35f), Vec2(50, 0), INPUT_ON);
  EXPECT_NEAR(window.rect.min.x, D.uiRect.max.x - 0.03f, 1e-5) << "a margin stays inside the area";
  // The display is global and no fixture restores this value. The test uses EXPECT throughout, so
  // a failed check still gets here.
  D.pixelSize = pixel;
}

// A second window to the right of the first, 0.1 apart: a press that began on
// one window keeps its drag or resize when the pointer crosses onto the other.
class TwoWindowFrame : public WindowFrame {
 protected:
  Window neighbour;
  Vec2 pixel_;
  void SetUp() override {
    WindowFrame::SetUp();
    // The old pixel size is kept in the fixture and restored in TearDown(), because these tests
    // use ASSERT, which can leave the test body early.
    pixel_ = D.pixelSize;
    D.pixelSize = Vec2(0.002f, 0.002f);
    Gui.desktop->children.add(neighbour, *Gui.desktop);
    neighbour.setup();
    neighbour.alpha = 1;
    neighbour.setRect(Rect(0.6f, -0.5f, 1.2f, 0.5f));
    for (Window* w : {&window, &neighbour}) {
      w->windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
      w->show();
    }
  }
  // The neighbour is deleted before the base class runs, since that ends with Gui.del() and takes
  // down the desktop both windows are on.
  void TearDown() override {
    neighbour.del();
    D.pixelSize = pixel_;
    WindowFrame::TearDown();
  }
};

TEST_F(TwoWindowFrame, AResizeCarriedOntoTheNeighbourStaysWithTheFirstWindow) {
  PointerFrame(Vec2(0.499f, 0), Vec2(0, 0), 0);  // one pixel inside the right edge
  ASSERT_EQ(window.activeEdges, EDGE_RIGHT);
  PointerFrame(Vec2(0.499f, 0), Vec2(0, 0), INPUT_ON | INPUT_PUSHED);
  // Frame by frame, 0.05 a frame: from the fourth frame on the pointer is over the neighbour.
  for (int i = 1; i <= 6; ++i) {
    const float x = 0.499f + 0.05f * float(i);
    PointerFrame(Vec2(x, 0), Vec2(0.05f, 0), INPUT_ON);
    // The side follows the movement and not the pointer's position, so it keeps the 0.001 lead it
    // had at the press: in frame 6 the pointer is at 0.799 and the side at 0.8.
    EXPECT_NEAR(window.rect.max.x, 0.5f + 0.05f * float(i), 1e-5) << "frame " << i << ", pointer at " << x;
    EXPECT_EQ(window.activeEdges, EDGE_RIGHT) << "frame " << i;
    EXPECT_EQ(neighbour.rect, Rect(0.6f, -0.5f, 1.2f, 0.5f)) << "frame " << i << ": the neighbour stays put";
  }
  PointerFrame(Vec2(0.799f, 0), Vec2(0, 0), INPUT_RELEASED);
  // The window now ends at 0.8, so 0.9 lies clear of it and over the neighbour.
  PointerFrame(Vec2(0.9f, 0), Vec2(0.101f, 0), 0);
  EXPECT_EQ(Gui.mouseHover, &neighbour) << "released: the hover decides again";
  EXPECT_EQ(window.activeEdges, 0);
}

TEST_F(TwoWindowFrame, ADragThatLeavesTheWindowWithinOneFrameKeepsIt) {
  struct Case {
    const char* where;
    Vec2 to;  // where the pointer is after the first frame's move
  };
  // Both targets lie outside the window, so the pointer has already left it in the first frame
  // that moves. The first jump is (0.9, 0), the second (0.3, 0.5), which ends above the tops of
  // both windows.
  const Case cases[] = {{"onto the neighbour", Vec2(0.9f, 0.3f)}, {"onto the bare desktop", Vec2(0.3f, 0.8f)}};
  for (const Case& c : cases) {
    // The case before has dragged the window away, so each one starts again from the same
    // rectangle.
    window.setRect(Rect(-0.5f, -0.5f, 0.5f, 0.5f));
    const Vec2 start(0, 0.3f);
    PointerFrame(start, Vec2(0, 0), 0);
    PointerFrame(start, Vec2(0, 0), INPUT_ON | INPUT_PUSHED);
    // The pressed object, not the one under the pointer, decides who gets the movement. If the
    // press had gone elsewhere, the checks below would mean nothing.
    ASSERT_EQ(Gui.mousePressed, &window) << c.where;
    const Vec2 move = c.to - start;
    PointerFrame(c.to, move, INPUT_ON);
    EXPECT_NEAR(window.rect.min.x, -0.5f + move.x, 1e-5) << c.where << ": moved by the whole jump";
    EXPECT_NEAR(window.rect.max.y, 0.5f + move.y, 1e-5) << c.where;
    PointerFrame(c.to + Vec2(0.01f, 0), Vec2(0.01f, 0), INPUT_ON);
    // After the jump and the further 0.01, the left side is at -0.5 + 0.01 + move.x.
    EXPECT_NEAR(window.rect.min.x, -0.49f + move.x, 1e-5) << c.where << ": the next frame goes on";
    EXPECT_EQ(neighbour.rect, Rect(0.6f, -0.5f, 1.2f, 0.5f)) << c.where << ": the neighbour stays put";
    PointerFrame(c.to, Vec2(0, 0), INPUT_RELEASED);
    // One more frame with the button up ends the press completely before the next case.
    PointerFrame(c.to, Vec2(0, 0), 0);
  }
}

TEST_F(WindowFrame, TheRightButtonResizesByTheAllowedEdges) {
  window.show();
  window.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  Mouse.buttons[1] = INPUT_ON;
  // The pointer is at the window's middle, so the right button needs no edge under it. With every
  // edge allowed, the right and bottom ones take the movement: the right side goes from 0.5 to
  // 0.6, and the bottom rises from -0.5 to -0.4.
  PointerFrame(Vec2(0, 0), Vec2(0.1f, 0.1f), 0);
  EXPECT_NEAR(window.rect.max.x, 0.6f, 1e-6) << "the right edge before the left";
  EXPECT_NEAR(window.rect.min.y, -0.4f, 1e-6) << "the bottom before the top";
  EXPECT_EQ(window.rect.max.y, 0.5f);
  window.resizeEdges = EDGE_LEFT | EDGE_TOP;
  // Pulling the left side by -5 would make the 1.1 wide window 6.1 wide. It stops at the screen's
  // width, or stays at 1.1 where the screen is narrower than that.
  PointerFrame(Vec2(0, 0), Vec2(-5, 0), 0);
  EXPECT_NEAR(window.rect.w(), std::max(D.screenSize.x, 1.1f), 1e-5) << "within the size range";
  Mouse.buttons[1] = 0;
}

TEST(WindowPinch, ResizeStepMovesBothEdgesWithinTheSizeRange) {
  struct Case {
    const char* name;
    bool may_move, low, high;
    float a, b, lo, hi;  // expected edges from 0..1, min 0.5, max 2
  };
  // In the first case both sides ask to go right, by 0.1 and 0.3: the shared 0.1 moves the window
  // and the remaining 0.2 goes to the high edge, giving 0.1 to 1.3. When a size limit is passed,
  // the high edge gets its full movement and the low edge gives way.
  const Case cases[] = {
      {"both sides right: a move by the common part, then the rest", true, true, true, 0.1f, 0.3f, 0.1f, 1.3f},
      {"the sides separate", false, true, true, -0.2f, 0.2f, -0.2f, 1.2f},
      // g = 0.25 each, the rest 0.15 moves on; the low edge is then held at high - min.
      {"the sides approach past the minimum", false, true, true, 0.4f, -0.4f, 0.1f, 0.6f},
      // g = 0.5 each, the rest moves on; the low edge is held at high - max.
      {"separating past the maximum", false, true, true, -1, 1, 0, 2},
      {"only the high edge resizes", false, false, true, 0.3f, 0.2f, 0, 1.2f},
      {"fixed window without moving", false, false, false, 0.3f, 0.3f, 0, 1},
  };
  for (const Case& c : cases) {
    // The step changes the edges in place, so every case needs its own 0 and 1.
    float lo = 0, hi = 1;
    WindowResizeStep(lo, hi, c.may_move, c.low, c.high, c.a, c.b, 0.5f, 2);
    EXPECT_NEAR(lo, c.lo, 1e-6) << c.name;
    EXPECT_NEAR(hi, c.hi, 1e-6) << c.name;
  }
}

TEST_F(WindowFrame, TouchesDragAndPinchTheWindow) {
  window.show();
  Touch& one = Touches.testList().New();
  one.id = 1;
  // The touch is tied to the window by hand, so the test does not depend on how a new touch finds
  // its object.
  one.gui_object = &window;
  one.state = INPUT_ON;
  one.position = Vec2(0.1f, 0);
  one.delta = Vec2(0.1f, 0);
  Gui.update();
  EXPECT_NEAR(window.rect.min.x, -0.4f, 1e-6) << "one touch drags";
  window.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  Touch& two = Touches.testList().New();
  two.id = 2;
  two.gui_object = &window;
  two.state = INPUT_ON;
  // The first touch is reached by index and not through the reference above, so this holds even if
  // adding the second one moved the list's elements.
  Touches.testList()[0].position = Vec2(0.2f, 0), Touches.testList()[0].delta = Vec2(0.1f, 0);
  two.position = Vec2(-0.3f, 0);
  two.delta = Vec2(-0.1f, 0);
  Gui.update();
  // The drag left the window at -0.4 to 0.6. The right touch moves its side by 0.1 to 0.7 and the
  // left touch by -0.1 to -0.5, which makes it 1.2 wide.
  EXPECT_NEAR(window.rect.w(), 1.2f, 1e-5) << "two touches moving apart widen it";
  EXPECT_NEAR(window.rect.min.x, -0.5f, 1e-5);
  // The list is global and its touches point at this window, so it is emptied before TearDown()
  // deletes the window.
  Touches.testList().clear();
}

TEST_F(WindowFrame, MaximizeToggleFillsTheAreaThenHalvesIt) {
  window.resizeEdges = EDGE_ALL;
  window.maximizeToggle();
  EXPECT_EQ(window.rect, D.uiRect);
  window.maximizeToggle();
  // Halving both corners shrinks the area about the origin: an area from -1 to 1 gives -0.5 to
  // 0.5.
  EXPECT_EQ(window.rect, Rect(D.uiRect.min * 0.5f, D.uiRect.max * 0.5f));
}

TEST_F(WindowFrame, WindowsFollowTheParentEdgesTheyAreDockedTo) {
  struct Case {
    const char* name;
    Rect window, old_area, new_area, expect;
  };
  const Rect o(-1, -1, 1, 1);
  const Case cases[] = {
      {"touching the right edge moves with it", {0.5f, 0, 1, 0.5f}, o, {-1, -1, 1.2f, 1}, {0.7f, 0, 1.2f, 0.5f}},
      {"touching neither edge stays", {-0.5f, 0, 0.5f, 0.5f}, o, {-1, -1, 1.2f, 1}, {-0.5f, 0, 0.5f, 0.5f}},
      {"touching the left edge moves with it", {-1, 0, -0.5f, 0.5f}, o, {-1.2f, -1, 1, 1}, {-1.2f, 0, -0.7f, 0.5f}},
      {"past a narrower right edge moves back in", {0.5f, 0, 1, 0.5f}, o, {-1, -1, 0.8f, 1}, {0.3f, 0, 0.8f, 0.5f}},
      {"the top edge as well", {0, 0.6f, 0.5f, 1}, o, {-1, -1, 1, 1.3f}, {0, 0.9f, 0.5f, 1.3f}},
  };
  for (const Case& c : cases) {
    window.setRect(c.window);
    // The window is told the parent's area before and after the change. It counts as docked to a
    // side it touched in the old area and moves by as much as that side did, keeping its size: 0.5
    // to 1 becomes 0.7 to 1.2 when the right side goes from 1 to 1.2.
    window.clientRectChanged(&c.old_area, &c.new_area);
    EXPECT_NEAR(window.rect.min.x, c.expect.min.x, 1e-5) << c.name;
    EXPECT_NEAR(window.rect.min.y, c.expect.min.y, 1e-5) << c.name;
    EXPECT_NEAR(window.rect.max.x, c.expect.max.x, 1e-5) << c.name;
    EXPECT_NEAR(window.rect.max.y, c.expect.max.y, 1e-5) << c.name;
  }
  window.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  // This window is 2 by 2 and fills the old area, so moving alone cannot fit it into the new one,
  // which is 1 by 1.
  window.setRect(Rect(-1, -1, 1, 1));
  const Rect smaller(-0.5f, -0.5f, 0.5f, 0.5f);
  window.clientRectChanged(&o, &smaller);
  EXPECT_NEAR(window.rect.w(), 1, 1e-5) << "a resizable window shrinks to fit";
  EXPECT_NEAR(window.rect.h(), 1, 1e-5);
  EXPECT_NEAR(window.rect.min.x, -0.5f, 1e-5);
  EXPECT_NEAR(window.rect.max.y, 0.5f, 1e-5);
}

TEST(ModalWindowFrame, APressOutsideClosesIt) {
  Gui.desktops.New().activate();
  Mouse.inside = true;
  Dialog dialog;
  dialog.modal = 1;
  Gui.desktop->children.add(dialog, *Gui.desktop);
  dialog.setup();
  dialog.setRect(Rect(-0.2f, -0.2f, 0.2f, 0.2f));
  dialog.show();
  // The point is far outside the dialog's 0.2 reach, yet the hit goes to its background, which is
  // how a modal dialog keeps input from what lies behind it.
  EXPECT_EQ(Gui.objAtPos(Vec2(0.8f, 0.8f)), &dialog.background);
  Mouse.position = Vec2(0.8f, 0.8f);
  Mouse.buttons[0] = INPUT_ON | INPUT_PUSHED;
  Gui.update();  // the press on the background pushes the close button
  Mouse.buttons[0] = 0;
  Gui.update();  // the close button acts
  EXPECT_EQ(dialog.visible, 0);
  dialog.modal = 0;
  dialog.show();
  EXPECT_NE(Gui.objAtPos(Vec2(0.8f, 0.8f)), &dialog.background) << "not modal: no background";
  dialog.del();
  Gui.del();
  Mouse.inside = false;
}

// --- Stored form ---

bool Load(GuiObj& obj, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return obj.load(f);
}

// WindowBytes() begins with this block, and the unknown-version test measures it to find the
// version byte behind it, so both have to build it from here.
gui_object_bytes::Common Shown() {
  gui_object_bytes::Common c;
  const float r[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
  std::copy(r, r + 4, c.rect);
  return c;
}

// Builds a window's stored form for any version from 0 to 6: the common object block, the version
// byte, the window's own fields, then the bar buttons. Versions up to 2 share one field order and
// later ones another; within each, the title's encoding varies too.
Bytes WindowBytes(uint8_t version) {
  Bytes b = gui_object_bytes::CommonBytes(4, Shown());
  b.push_back(version);
  auto f32 = [&b](float v) { button_bytes::PutF(b, v); };
  // The top, 0.4, differs from the right side's 0.45, so a reader that mixed the two up would be
  // noticed.
  const float client[4] = {-0.45f, -0.45f, 0.45f, 0.4f};
  if (version <= 2) {
    b.push_back(3);  // flags
    button_bytes::Put32(b, 7);
    button_bytes::Put(b, client, 16);
    b.insert(b.end(), {0, 0});  // no-bar 0: a bar; not fading
    button_bytes::Put32(b, 0);
    f32(1);
    button_bytes::Put32(b, 0);
    if (version == 0) {
      // Version 0 stores a title as a count of 4, one byte a character and a zero byte, hence 5
      // bytes for "Main". The empty string after it is a count of 0 and its zero byte.
      button_bytes::Put32(b, 4), button_bytes::Put(b, "Main", 5), button_bytes::Put32(b, 0), b.push_back(0);
    } else if (version == 1) {
      button_bytes::Put32(b, 4);
      // Version 1 uses two bytes a character, the low one first, so 'M' becomes 0x4D 0x00, and its
      // closing zero is two bytes as well.
      for (char c : std::string("Main")) b.insert(b.end(), {uint8_t(c), 0});
      b.insert(b.end(), {0, 0});
      button_bytes::Put32(b, 0), b.insert(b.end(), {0, 0});
    } else {
      button_bytes::Str32(b, "Main"), button_bytes::Str32(b, "");
    }
  } else {
    // From version 3 on a byte for the resizable edges, here 5, follows the flags. Older forms
    // have none.
    b.insert(b.end(), {3, 5});
    button_bytes::Put32(b, 7);
    button_bytes::Put(b, client, 16);
    // The bar byte has the opposite sense here: 1 means there is a bar, where versions up to 2
    // write 0 for the same thing.
    b.insert(b.end(), {1, 0});
    f32(1);
    if (version == 3) {
      button_bytes::StrPrev(b, "Main");
      b.push_back(0);  // no skin
    } else {
      // The window's own alpha is stored from version 4 on; 0.5 tells it apart from the 1 that
      // older versions load with.
      f32(0.5f);
      if (version == 4) button_bytes::StrPrev(b, "Main");
      else button_bytes::StrCur(b, "Main");
      b.push_back(0);  // the zero UID
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Bytes button = button_bytes::Button(8, {});
    b.insert(b.end(), button.begin(), button.end());
  }
  return b;
}

TEST(WindowFile, EveryVersionReadsItsFieldsAndSetsUp) {
  for (uint8_t v = 0; v <= 6; ++v) {
    SCOPED_TRACE(int(v));
    Window w;
    ASSERT_TRUE(Load(w, WindowBytes(v)));
    EXPECT_EQ(w.type, GO_WINDOW);
    EXPECT_EQ(w.level, 1);
    EXPECT_EQ(w.windowFlags, 3);
    // Versions up to 2 carry no edge byte, so the window keeps its default of 15, the same value a
    // failed load leaves behind.
    EXPECT_EQ(w.resizeEdges, v <= 2 ? 15 : 5);
    EXPECT_EQ(w.order, 7u);
    EXPECT_EQ(w.client, Rect(-0.45f, -0.45f, 0.45f, 0.4f));
    EXPECT_EQ(w.bar, 1);
    EXPECT_EQ(w.alpha, v <= 3 ? 1.0f : 0.5f);
    EXPECT_EQ(w.effectiveAlpha, w.alpha * w.fadeProgress);
    EXPECT_STREQ(EncodeUTF8(w.title).text(), "Main");
    EXPECT_EQ(w.buttons[Window::CLOSE].look, 21);
    EXPECT_EQ(w.buttons[Window::CLOSE].parent, &w);
    // Versions up to 5 lay the bar buttons out again; 6 keeps their stored rectangles.
    EXPECT_EQ(w.buttons[Window::CLOSE].rect.h() > 0, v <= 5);
  }
}

TEST(WindowFile, SavedWindowReadsBackTheSame) {
  Window w;
  ASSERT_TRUE(Load(w, WindowBytes(6)));
  // The title is changed after loading, so the final check proves that save() writes the window's
  // present state and not the "Main" it was read from.
  w.title = Str("Settings");
  File out;
  out.openWriteMemBlocks(512);
  ASSERT_TRUE(w.save(out));
  // The same file is written and then read, so it has to go back to the start first.
  out.pos(0);
  Window back;
  ASSERT_TRUE(back.load(out));
  EXPECT_STREQ(EncodeUTF8(back.title).text(), "Settings");
  EXPECT_EQ(back.client, w.client);
  EXPECT_EQ(back.alpha, w.alpha);
}

TEST(WindowFile, DamagedInputFailsAndLeavesTheWindowDeleted) {
  for (uint8_t v = 0; v <= 6; ++v) {
    const Bytes whole = WindowBytes(v);
    // Every length short of the whole is tried, from no bytes at all to one byte missing, so the
    // data ends once inside each field.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      Window w;
      // An old title shows that a failed load clears what the window held before, rather than just
      // leaving new fields unset.
      w.title = Str("old");
      EXPECT_FALSE(Load(w, Bytes(whole.begin(), whole.begin() + long(cut)))) << int(v) << " cut " << cut;
      EXPECT_EQ(w.type, GO_NONE);
      EXPECT_FALSE(w.title.is());
      // The default returns even where the cut comes after the edge byte, when the stored 5 was
      // there to be read.
      EXPECT_EQ(w.resizeEdges, 15);
      EXPECT_EQ(w.level, 1);
    }
  }
  Bytes unknown = WindowBytes(6);
  // The version byte sits right behind the common block, so that block's length is its index. The
  // rest stays a valid version 6, which leaves the number 7 as the one reason for the load to
  // fail.
  unknown[gui_object_bytes::CommonBytes(4, Shown()).size()] = 7;
  Window w;
  EXPECT_FALSE(Load(w, unknown));
  EXPECT_EQ(w.type, GO_NONE);
}

}  // namespace
