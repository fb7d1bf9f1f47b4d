// Map: state | mouse | keys | text and wheel | injection | automatic quit
#include "engine/app/test_input.h"

#include <cmath>

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/app/test_input_parse.h"
#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/input/input_host.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"

namespace OV {
namespace {

// --- State ---

constexpr int kPositionPhase = 24, kKeySequencePhase = 24;

// What the injection remembers between frames. A *_read flag marks a setting that is parsed at its
// first use and then kept. An index of -1 means that no chord or key of the sequence has been
// applied yet.
struct InjectionState {
  int32_t frame = 0;  // F
  bool positions_read = false, buttons_read = false, delta_read = false;
  bool chords_read = false, sequence_read = false;
  Memc<Vec2> positions;
  Memc<int32_t> button_masks;
  Vec2 delta{0, 0};
  Memc<TestKeyChord> chords;
  Memc<int32_t> key_sequence;
  Memc<int32_t> held;
  int32_t chord_index = -1, sequence_index = -1;
  int32_t button_phase = 24, chord_frames = 24;
};

// Progress of the automatic quit. frame advances only while a path is set and a display exists, so
// it can lag behind the injection's own counter.
struct AutoQuitState {
  bool read = false;
  const char* path = nullptr;
  int32_t quit_frame = 200;
  int32_t frame = 0;  // Q
  int32_t resizes_applied = 0;
};

InjectionState In;
AutoQuitState Quit;

const char* Env(const char* name) { return EnvGet(name); }

void Fail(const char* message) { Exit(Str(message)); }
// Takes a parser's result, where null means success. The callers then index the parsed lists
// without another test, so they depend on Fail ending the program.
void Check(const char* message) {
  if (message) Fail(message);
}

Str PositionText(const Vec2& p) { return RealToStr(p.x, 3) + ", " + RealToStr(p.y, 3); }

// --- Mouse ---

void StillMouse() {
  Mouse.pixel_delta.zero();
  Mouse.position_delta.zero();
  Mouse.relative_delta.zero();
  Mouse.smoothed_delta.zero();
  Mouse.wheel.zero();
  Mouse.wheel_steps.zero();
}

void InjectPosition(const char* sequence_text, const char* single_text) {
  const bool sequence = sequence_text != nullptr;
  if (!In.positions_read) {
    Check(ParseTestMousePositions(sequence ? sequence_text : single_text, sequence, In.positions));
    In.positions_read = true;
  }
  // Positions repeat, each held for 24 frames. With three of them, frames 2 to 25 use index 0,
  // frame 26 moves to index 1, and frame 74 gives 72 / 24 = 3, which wraps to 0.
  const int32_t index = sequence ? ((In.frame - 2) / kPositionPhase) % In.positions.elms() : 0;
  const Vec2 p = In.positions[index];
  // Tested in each frame and not just when parsed, because the allowed x range is the screen's
  // aspect, which a resize can change.
  if (std::fabs(p.x) > ScreenAspect() || std::fabs(p.y) > 1) Fail("Verification mouse position is outside the screen.");
  Mouse.pos(p);
  if (In.frame == 2) LogLine(Str("Metal verification mouse position: ") + PositionText(p));
  if (sequence && (In.frame - 2) % kPositionPhase == 0)
    LogLine(Str("Metal verification mouse sequence: index=") + index + " position=" + PositionText(p));
}

void InjectButtons(const char* sequence_text, const char* single_text) {
  const bool sequence = sequence_text != nullptr;
  if (!In.buttons_read) {
    Check(ParseTestMouseButtons(sequence ? sequence_text : single_text, sequence, In.button_masks));
    if (const char* v = Env("OV_TEST_MOUSE_BUTTON_FRAMES")) {
      // Read together with the masks, before the first division by button_phase, so the range test
      // also rules out a zero divisor.
      In.button_phase = TextToInt(v);
      if (In.button_phase < 1 || In.button_phase > 600) Fail("Invalid verification mouse button phase length.");
    }
    In.buttons_read = true;
  }
  // Unlike positions, masks do not repeat: the last one stays. With a phase of 10 and three masks,
  // frames 2 to 11 use the first, 12 to 21 the second, and 22 onwards the third.
  int32_t index = sequence ? (In.frame - 2) / In.button_phase : 0;
  if (index >= In.button_masks.elms()) index = In.button_masks.elms() - 1;
  const int32_t mask = In.button_masks[index];
  for (int b = 0; b < 3; ++b) {
    // Bit b stands for button b, so mask 5 holds buttons 0 and 2.
    const bool want = (mask >> b) & 1;
    // Pushes just the buttons that are not yet down, so a mask held over many frames makes one
    // press.
    if (want && !Mouse.on(b)) Mouse.push(b);
    // Only a sequence releases buttons. A single mask leaves alone those it does not name.
    if (sequence && !want && Mouse.on(b)) Mouse.release(b);
  }
  if (In.frame == 2) LogLine(Str("Metal verification mouse buttons: ") + mask);
  if (sequence && (In.frame - 2) % In.button_phase == 0)
    LogLine(Str("Metal verification mouse button sequence: index=") + index + " mask=" + mask);
}

void InjectDelta(const char* text) {
  if (!In.delta_read) {
    Check(ParseTestMouseDelta(text, In.delta));
    In.delta_read = true;
  }
  // Written anew in each frame, replacing the measured movement and the zeros that StillMouse may
  // have put there.
  Mouse.smoothed_delta = In.delta;
  Mouse.relative_delta = In.delta;
  if (In.frame == 2) LogLine(Str("Metal verification mouse delta: ") + PositionText(In.delta));
}

// --- Keys ---

bool IsModifier(int key) { return (key >= KB_LSHIFT && key <= KB_RALT) || key == KB_LWIN || key == KB_RWIN; }

void Press(int key) {
  // A key already down is not pushed again, so holding it does not make new presses.
  if (!Keyboard.on(uint8_t(key))) Keyboard.push(uint8_t(key), -1);
}

void InjectChords(const char* text) {
  if (!In.chords_read) {
    Check(ParseTestKeyChords(text, In.chords));
    if (const char* v = Env("OV_TEST_KEY_CHORD_FRAMES"))
      if (!ParseTestDigits(v, 2, 3000, In.chord_frames)) Fail("Invalid verification key chord duration.");
    In.chords_read = true;
  }
  // Each chord lasts chord_frames and the last one stays. With 24 frames and three chords, the
  // changes fall on frames 2, 26 and 50.
  int32_t index = (In.frame - 2) / In.chord_frames;
  if (index >= In.chords.elms()) index = In.chords.elms() - 1;
  // Keys change only where one chord gives way to the next; in between they simply stay down.
  if (index == In.chord_index) return;
  const TestKeyChord& next = In.chords[index];
  if (In.chord_index >= 0) {
    const TestKeyChord& prev = In.chords[In.chord_index];
    // Releases just the keys that the next chord lacks. Going from 10+20 to 10+30, key 10 stays
    // down, 20 is released and 30 is pressed. The loop starts at 1 because 0 marks the empty chord
    // and is not stored as a key.
    for (int k = 1; k < 256; ++k)
      if (prev.keys[k] && !next.keys[k]) Keyboard.release(uint8_t(k));
  }
  // Modifiers first, so the keys of the chord arrive with them held.
  for (int k = 1; k < 256; ++k)
    if (next.keys[k] && IsModifier(k)) Press(k);
  // Keys shared with the previous chord are still down, and Press passes over them.
  for (int k = 1; k < 256; ++k)
    if (next.keys[k] && !IsModifier(k)) Press(k);
  Str keys;
  for (int k = 1; k < 256; ++k) {
    if (!next.keys[k]) continue;
    keys += int32_t(k);
    keys += ',';
  }
  LogLine(Str("Metal verification key chord: index=") + index + " frames=" + In.chord_frames + " keys=" + keys);
  In.chord_index = index;
}

void InjectKeySequence(const char* text) {
  if (!In.sequence_read) {
    Check(ParseTestKeySequence(text, In.key_sequence));
    In.sequence_read = true;
  }
  int32_t index = (In.frame - 2) / kKeySequencePhase;
  if (index >= In.key_sequence.elms()) index = In.key_sequence.elms() - 1;
  if (index == In.sequence_index) return;
  // The old key is released before the new one is pushed, so the same code twice in a row makes
  // two presses. An entry of 0 is a pause with no key down; since the last entry stays in force,
  // ending the list with 0 lets the last key go.
  if (In.sequence_index >= 0 && In.key_sequence[In.sequence_index])
    Keyboard.release(uint8_t(In.key_sequence[In.sequence_index]));
  const int32_t key = In.key_sequence[index];
  if (key) Keyboard.push(uint8_t(key), -1);
  LogLine(Str("Metal verification key sequence: index=") + index + " key=" + key);
  In.sequence_index = index;
}

void InjectHeldKeys(const char* text) {
  // Parsed again in each frame, which refills the list, and a key that was released in the
  // meantime is pressed again.
  Check(ParseTestHeldKeys(text, In.held));
  for (int32_t key : In.held) {
    Press(key);
    if (In.frame == 2) LogLine(Str("Metal verification held key: ") + key);
  }
}

bool InjectKeys() {
  const char* chords = Env("OV_TEST_KEY_CHORDS");
  const char* sequence = Env("OV_TEST_KEY_SEQUENCE");
  const char* held = Env("OV_TEST_KEYS");
  // The modes press and release without knowing of each other, so two at once could undo each
  // other's keys.
  if (chords && (held || sequence)) Fail("Use one verification key input mode.");
  if (sequence && held) Fail("Use either OV_TEST_KEYS or OV_TEST_KEY_SEQUENCE.");
  if (chords) InjectChords(chords);
  if (sequence) InjectKeySequence(sequence);
  if (held) InjectHeldKeys(held);
  // Tells the caller that a key mode is in use, so that it brings the modifier state up to date.
  return chords || sequence || held;
}

// --- Text and wheel ---

int32_t FrameSetting(const char* name, const char* message) {
  const char* v = Env(name);
  int32_t frame = v ? TextToInt(v) : 50;
  // Injection starts at frame 2, so a smaller number would never be reached.
  if (frame < 2 || frame > 10000) Fail(message);
  return frame;
}

void InjectText(const char* text) {
  // The frame setting is checked in each call, so a bad one ends the program at frame 2 and not
  // when the text is due. Equality makes the text go in once.
  if (In.frame != FrameSetting("OV_TEST_TEXT_FRAME", "Invalid OV_TEST_TEXT_FRAME.")) return;
  Str units = DecodeUTF8(text);
  // The limit counts UTF-16 units, so a character outside the basic plane takes two of the 200.
  if (units.length() > TestTextUnitsMax) Fail("OV_TEST_TEXT exceeds the keyboard queue capacity.");
  for (int i = 0; i < units.length(); ++i) Keyboard.queue(units[i], -1);
  if (!Keyboard.current.is()) Keyboard.nextEvent();
  LogLine(Str("Metal verification text: frame=") + In.frame + " utf16_units=" + int32_t(units.length()));
}

void InjectWheel(const char* text) {
  const int32_t frame = FrameSetting("OV_TEST_WHEEL_FRAME", "Invalid verification wheel input.");
  float value = 0;
  // Parsed before the frame test, so a malformed wheel value is reported at frame 2 even when it
  // is due much later.
  Check(ParseTestWheel(text, value));
  if (In.frame != frame) return;
  // Added to what the frame already holds, so real wheel movement is kept unless StillMouse has
  // cleared it.
  Mouse.wheel.y += value;
  LogLine(Str("Metal verification wheel: frame=") + frame + " delta=" + RealToStr(value, 3));
}

}  // namespace

// --- Injection ---

void TestInputFirstFrame() {
  const char* v = Env("OV_TEST_FRAME_DT");
  if (!v) return;
  double dt = 0;
  // Checked before use, so the fixed delta is above 0 and at most 1 second.
  Check(ParseTestFrameDelta(v, dt));
  Time.setFixedDelta(dt);
  LogLine(Str("Metal verification movie delta: ") + RealToStr(dt, 9));
}

void TestInputInject() {
  const bool still = Env("OV_TEST_MOUSE_STILL") != nullptr;
  // Must come before the injection: run later, it would wipe the scripted delta and wheel values.
  if (still) StillMouse();
  ++In.frame;
  bool mouse_changed = still;
  // Frame 1 passes without scripted input, which is why the phase sums here subtract 2.
  if (In.frame >= 2) {
    const char* sequence = Env("OV_TEST_MOUSE_SEQUENCE");
    const char* position = Env("OV_TEST_MOUSE_POSITION");
    if (sequence || position) InjectPosition(sequence, position), mouse_changed = true;
    const char* button_sequence = Env("OV_TEST_MOUSE_BUTTON_SEQUENCE");
    const char* buttons = Env("OV_TEST_MOUSE_BUTTONS");
    if (button_sequence || buttons) InjectButtons(button_sequence, buttons), mouse_changed = true;
    if (const char* delta = Env("OV_TEST_MOUSE_DELTA")) InjectDelta(delta);
    if (InjectKeys()) Keyboard.updateModifiers();
    if (const char* text = Env("OV_TEST_TEXT")) InjectText(text);
    if (const char* wheel = Env("OV_TEST_WHEEL")) InjectWheel(wheel), mouse_changed = true;
  }
  // Done once, after the mouse steps, so it sees their combined result.
  if (mouse_changed) Mouse.refreshChanged();
}

int32_t TestInputFrame() { return In.frame; }
int32_t TestAutoQuitFrame() { return Quit.frame; }

// --- Automatic quit ---

namespace {

bool VerifyStreamsWanted() {
  const char* v = Env("OV_VERIFY_IMAGE_STREAMS");
  return v && TextToInt(v) != 0;
}

void WaitForImageStreams() {
  if (!Services.metal.verify_image_streams) Fail("Image stream verification is not bound: no display backend runs.");
  Services.metal.verify_image_streams();
}

void ResizeSequenceStep() {
  const char* text = Env("OV_TEST_RESIZE_SEQUENCE");
  // Runs at frames 3, 27, 51 and so on, one size at a time.
  if (!text || Quit.frame < 3 || (Quit.frame - 3) % 24) return;
  const char* c = text;
  // Finds the next size by passing over the entries already used. After two resizes it skips two
  // commas and stands at the third entry, or at the end of the text when none is left.
  for (int skipped = 0; skipped < Quit.resizes_applied; ++skipped) {
    while (*c && *c != ',') ++c;
    if (*c) ++c;
  }
  if (!*c) return;
  VecI2 size;
  int used = 0;
  if (!ParseTestSize(c, size, used)) Fail("Invalid OV_TEST_RESIZE_SEQUENCE dimensions.");
  App.window.setSize(size.x, size.y, true);
  ++Quit.resizes_applied;
  LogLine(Str("Metal verification resize sequence: index=") + Quit.resizes_applied + " size=" + size.x + "x" + size.y);
}

void ResizeStep() {
  const char* text = Env("OV_TEST_RESIZE");
  if (!text || Quit.frame != 3) return;
  VecI2 size;
  int used = 0;
  // ParseTestSize accepts a comma after the size, so text[used] is tested to refuse a list here.
  if (!ParseTestSize(text, size, used) || text[used]) Fail("Invalid OV_TEST_RESIZE dimensions.");
  App.window.setSize(size.x, size.y, true);
  LogLine(Str("Metal verification window resize requested: ") + size.x + "x" + size.y);
}

// An unset hook counts as not done, so the run then ends at the time limit in TestAutoQuit.
bool ScreenshotDone() { return Services.metal.screenshot_done && Services.metal.screenshot_done(); }

}  // namespace

void TestAutoQuit() {
  if (!Quit.read) {
    Quit.read = true;
    Quit.path = Env("OV_AUTO_QUIT");
    if (const char* v = Env("OV_AUTO_QUIT_FRAME")) Quit.quit_frame = TextToInt(v);
    // Values below 2 all become 1, the first frame counted, so q is sure to reach quit.
    if (Quit.quit_frame < 2) Quit.quit_frame = 1;
  }
  if (!Quit.path || !DisplayCreated()) return;
  ++Quit.frame;
  const int32_t q = Quit.frame, quit = Quit.quit_frame;
  // Besides frame 1, streams are awaited 90 frames before the screenshot if quit is above 91. With
  // quit at 200 that is frame 110, as 109 = 200 - 91, and the wait at frame 200 follows.
  const bool early_wait = q == 1 || (quit > 91 && q - 1 == (quit > 91 ? quit : 91) - 91);
  if (early_wait && VerifyStreamsWanted()) WaitForImageStreams();
  ResizeSequenceStep();
  ResizeStep();
  if (q == quit) {
    if (VerifyStreamsWanted()) WaitForImageStreams();
    // Requested after this frame's resize steps; its completion is polled from the next frame on.
    bool accepted = Services.renderer.screenshot && Services.renderer.screenshot(DecodeOSName(Quit.path), false);
    if (!accepted) Fail("Metal verification screenshot request failed.");
  }
  if (q > quit && ScreenshotDone()) App.quit_requested = true;
  // Gives the screenshot 30 frames. With quit at 200, the run fails at frame 230 if it is still
  // not done.
  if (q >= quit + 30 && !ScreenshotDone()) Fail("Metal verification screenshot did not complete.");
}

}  // namespace OV
