// Test input injection and the automatic quit, run in the host program with
// the settings in its environment: what each frame's input holds, the
// "Metal verification" lines, and the fatal texts of malformed settings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host_process.h"

namespace {

using Env = std::vector<std::string>;

// Each test starts the host program with a list of NAME=value settings, then compares its exit
// status, its output and its error text with what those settings should cause. RunHarness appends
// the harness settings and the frame count; RunAutoQuit first adds a display and a screenshot mode
// and then goes through RunHarness. InputLine, Field and Pos cut one value out of the host's line
// for a frame. When a lookup finds nothing it yields a value that no check expects, so a missing
// line shows up as a failed comparison.
HostRun RunHarness(Env env, int frames) {
  env.push_back("OV_HOST_HARNESS=1");
  env.push_back("OV_HOST_INPUT=1");
  env.push_back("OV_HOST_FRAMES=" + std::to_string(frames));
  return RunHost(env);
}

// The host's "Input <frame> ..." line of that frame.
std::string InputLine(const HostRun& r, int frame) {
  // The space after the number keeps frame 2 from matching the line of frame 25.
  std::string head = "Input " + std::to_string(frame) + " ";
  size_t at = r.out.find(head);
  if (at == std::string::npos) return "";
  // On a last line without a newline the inner find gives npos, and substr then stops at the end
  // of the output.
  return r.out.substr(at, r.out.find('\n', at) - at);
}

// The "x,y" of a pos field.
std::pair<double, double> Pos(const std::string& field) {
  size_t comma = field.find(',');
  // A missing field arrives here as "?", which std::stod would throw on; 1e9 is far outside the
  // tolerance of the position checks.
  if (comma == std::string::npos) return {1e9, 1e9};
  return {std::stod(field.substr(0, comma)), std::stod(field.substr(comma + 1))};
}

// Looks for the name between a space and an equals sign, so it cannot match the tail of a longer
// name. The value runs to the next space or the end of the line. A field that is present but empty
// gives "", a missing one "?", and the checks for "no keys" rely on that difference.
std::string Field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "?";
  // Steps over the space, the name and the equals sign: 7 characters for "wheel".
  at += name.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

TEST(TestInput, MalformedSettingsEndTheProgramWithTheirMessage) {
  struct Case {
    Env env;
    const char* message;
  };
  // One unit more than the 200 that the sequence test below sees accepted.
  const std::string text201(201, 'a');
  // Several entries sit just past a limit: mask 8 with [0,7] allowed, a text of 201 units, a delta
  // time of 0 where the range excludes 0. Others are valid one by one and clash only as a pair,
  // such as chords together with keys.
  const Case cases[] = {
      {{"OV_TEST_MOUSE_POSITION=0,0;0.5,0.5"}, "Invalid verification mouse position (expected x,y pairs separated by semicolons)."},
      {{"OV_TEST_MOUSE_POSITION=0,5"}, "Verification mouse position is outside the screen."},
      {{"OV_TEST_MOUSE_BUTTONS=8"}, "Invalid verification mouse buttons (expected masks in [0,7])."},
      {{"OV_TEST_MOUSE_BUTTONS=1", "OV_TEST_MOUSE_BUTTON_FRAMES=601"}, "Invalid verification mouse button phase length."},
      {{"OV_TEST_MOUSE_DELTA=2,0"}, "Invalid OV_TEST_MOUSE_DELTA."},
      {{"OV_TEST_KEY_CHORDS=65", "OV_TEST_KEYS=66"}, "Use one verification key input mode."},
      {{"OV_TEST_KEY_SEQUENCE=65", "OV_TEST_KEYS=66"}, "Use either OV_TEST_KEYS or OV_TEST_KEY_SEQUENCE."},
      {{"OV_TEST_KEY_CHORDS=0+65"}, "Invalid OV_TEST_KEY_CHORDS."},
      {{"OV_TEST_KEY_CHORDS=65", "OV_TEST_KEY_CHORD_FRAMES=1"}, "Invalid verification key chord duration."},
      {{"OV_TEST_KEY_SEQUENCE="}, "OV_TEST_KEY_SEQUENCE cannot be empty."},
      {{"OV_TEST_KEYS=0"}, "Invalid OV_TEST_KEYS list."},
      {{"OV_TEST_TEXT=" + text201, "OV_TEST_TEXT_FRAME=2"}, "OV_TEST_TEXT exceeds the keyboard queue capacity."},
      {{"OV_TEST_TEXT=a", "OV_TEST_TEXT_FRAME=1"}, "Invalid OV_TEST_TEXT_FRAME."},
      {{"OV_TEST_WHEEL=0"}, "Invalid verification wheel input."},
      {{"OV_TEST_WHEEL=1", "OV_TEST_WHEEL_FRAME=10001"}, "Invalid verification wheel input."},
      {{"OV_TEST_FRAME_DT=0"}, "Invalid OV_TEST_FRAME_DT (expected seconds in (0, 1])."},
  };
  for (const Case& c : cases) {
    HostRun r = RunHarness(c.env, 4);
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.env[0] << "\n" << r.err;
    EXPECT_FALSE(r.has("Shut")) << c.message;
  }
}

// Mask 1 is expected on frames 2 to 25 and mask 0 from frame 26, so a phase lasts 24 frames when
// no length is set. The frames checked are the edges of the phases, where a count that is off by
// one would show.
TEST(TestInput, ButtonSequenceHoldsEachMaskForItsPhase) {
  HostRun r = RunHarness({"OV_TEST_MOUSE_BUTTON_SEQUENCE=1,0"}, 28);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(InputLine(r, 1), "buttons"), "0") << "nothing is injected on the first frame";
  for (int f : {2, 25}) EXPECT_EQ(Field(InputLine(r, f), "buttons"), "1") << f;
  for (int f : {26, 28}) EXPECT_EQ(Field(InputLine(r, f), "buttons"), "0") << f;
  EXPECT_TRUE(r.has("log: Metal verification mouse buttons: 1"));
  EXPECT_TRUE(r.has("log: Metal verification mouse button sequence: index=0 mask=1"));
  EXPECT_TRUE(r.has("log: Metal verification mouse button sequence: index=1 mask=0"));
}

// With two frames per chord the first chord holds frames 2 and 3 and the second starts on frame 4.
// The pressed field keeps the order of arrival (160,65), while the keys field lists what is held
// in ascending order (65,160).
TEST(TestInput, ChordsPressModifiersFirstAndReleaseOnlyWhatTheNextLacks) {
  HostRun r = RunHarness({"OV_TEST_KEY_CHORDS=160+65;65", "OV_TEST_KEY_CHORD_FRAMES=2"}, 5);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(InputLine(r, 2), "pressed"), "160,65,") << "shift arrives before the key";
  EXPECT_EQ(Field(InputLine(r, 2), "keys"), "65,160,");
  EXPECT_EQ(Field(InputLine(r, 4), "keys"), "65,") << "the second chord lets shift go and keeps 65";
  EXPECT_EQ(Field(InputLine(r, 4), "pressed"), "") << "65 is not pressed again";
  EXPECT_TRUE(r.has("log: Metal verification key chord: index=0 frames=2 keys=65,160,"));
  EXPECT_TRUE(r.has("log: Metal verification key chord: index=1 frames=2 keys=65,"));
}

TEST(TestInput, SequencesPositionsTextAndWheelLandOnTheirFrames) {
  const std::string text200(200, 'b');
  // Positions need the display's screen space: the real one, on the tool-made shaders.
  HostRun r = RunHarness({"OV_HOST_GPU=1", "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR,
                          "OV_TEST_MOUSE_SEQUENCE=0.5,0.25;-0.5,-0.25", "OV_TEST_KEY_SEQUENCE=65,0",
                          "OV_TEST_TEXT=" + text200, "OV_TEST_TEXT_FRAME=3", "OV_TEST_WHEEL=2.5",
                          "OV_TEST_WHEEL_FRAME=4", "OV_TEST_FRAME_DT=0.25"},
                         27);
  ASSERT_EQ(r.status, 0) << r.err;
  // The pointer lands on the pixel nearest the position: within a pixel of it.
  const double pixel = 2.0 / 480;
  // Entry 0 starts on frame 2 and entry 1 on frame 2 + 24 = 26, for the mouse and key sequences
  // alike; 27 frames are just enough to see both.
  auto [x2, y2] = Pos(Field(InputLine(r, 2), "pos"));
  EXPECT_NEAR(x2, 0.5, pixel);
  EXPECT_NEAR(y2, 0.25, pixel);
  auto [x26, y26] = Pos(Field(InputLine(r, 26), "pos"));
  EXPECT_NEAR(x26, -0.5, pixel);
  EXPECT_NEAR(y26, -0.25, pixel);
  EXPECT_TRUE(r.has("log: Metal verification mouse sequence: index=1 position=-0.500, -0.250"));
  EXPECT_EQ(Field(InputLine(r, 25), "keys"), "65,");
  EXPECT_EQ(Field(InputLine(r, 26), "keys"), "") << "the entry 0 releases 65 and presses nothing";
  EXPECT_TRUE(r.has("log: Metal verification key sequence: index=1 key=0"));
  std::string typed;
  // The text field prints each UTF-16 unit as a number with a comma, and 'b' is 98.
  for (int i = 0; i < 200; ++i) typed += "98,";
  EXPECT_EQ(Field(InputLine(r, 3), "text"), typed) << "200 units are accepted";
  EXPECT_TRUE(r.has("log: Metal verification text: frame=3 utf16_units=200"));
  EXPECT_EQ(Field(InputLine(r, 4), "wheel"), "2.500");
  // The wheel is an impulse of a single frame, not a state that is held.
  EXPECT_EQ(Field(InputLine(r, 5), "wheel"), "0.000");
  EXPECT_TRUE(r.has("log: Metal verification wheel: frame=4 delta=2.500"));
  EXPECT_TRUE(r.has("log: Metal verification movie delta: 0.250000000")) << r.out.substr(0, 400);
}

// The mode tells the host how a screenshot request ends: "done", "refuse" or "never" in the tests
// below. The 100 frames are only a ceiling, well above the last frame that these tests look for.
HostRun RunAutoQuit(const std::string& mode, Env env, int frames = 100) {
  env.push_back("OV_HOST_DISPLAY=1");
  env.push_back("OV_HOST_SCREENSHOT=" + mode);
  env.push_back("OV_AUTO_QUIT=/tmp/ov-auto-quit-test.png");
  return RunHarness(env, frames);
}

TEST(AutoQuit, ScreenshotThenQuit) {
  HostRun r = RunAutoQuit("done", {"OV_AUTO_QUIT_FRAME=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.at("Update 1"), r.at("Screenshot /tmp/ov-auto-quit-test.png")) << "a frame below 2 is the first one";
  EXPECT_TRUE(r.has("Update 2"));
  EXPECT_FALSE(r.has("Update 3")) << "the frame after a finished screenshot quits";

  // The screenshot is asked for on frame 5, so frame 6 may still run and frame 7 must not.
  r = RunAutoQuit("done", {"OV_AUTO_QUIT_FRAME=5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.at("Update 5"), r.at("Screenshot /tmp/ov-auto-quit-test.png"));
  EXPECT_GT(r.at("Update 5"), r.at("Update 4"));
  EXPECT_FALSE(r.has("Update 7"));
}

TEST(AutoQuit, RefusedOrUnfinishedScreenshotsAreFatal) {
  HostRun r = RunAutoQuit("refuse", {"OV_AUTO_QUIT_FRAME=3"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Metal verification screenshot request failed."), std::string::npos) << r.err;

  // The request is accepted but never finishes: 3 + 30 = 33 is the last frame that runs before the
  // fatal exit.
  r = RunAutoQuit("never", {"OV_AUTO_QUIT_FRAME=3"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Metal verification screenshot did not complete."), std::string::npos) << r.err;
  EXPECT_TRUE(r.has("Update 33"));
  EXPECT_FALSE(r.has("Update 34")) << "30 frames after the quit frame";

  // Calls RunHarness directly, so no display is set up and all six frames run although the quit
  // frame is 2.
  r = RunHarness({"OV_AUTO_QUIT=/tmp/x.png", "OV_AUTO_QUIT_FRAME=2"}, 6);
  EXPECT_EQ(r.status, 0) << "without a display the automatic quit waits: " << r.err;
  EXPECT_TRUE(r.has("Update 6"));
}

// The first size comes between updates 3 and 4, the second 24 frames later between 27 and 28;
// quitting at frame 40 leaves room for both. The index in these lines counts from 1, unlike the
// mouse and key sequences.
TEST(AutoQuit, ResizesComeAtTheirFrames) {
  HostRun r = RunAutoQuit("done", {"OV_TEST_RESIZE_SEQUENCE=320x240,400x300", "OV_TEST_RESIZE=512x384",
                                   "OV_AUTO_QUIT_FRAME=40"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t first = r.at("log: Metal verification resize sequence: index=1 size=320x240");
  size_t second = r.at("log: Metal verification resize sequence: index=2 size=400x300");
  size_t single = r.at("log: Metal verification window resize requested: 512x384");
  // A text that is not found has the position npos, the largest size_t, which would pass the
  // greater-than checks below; hence the fatal checks first.
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(single, std::string::npos);
  EXPECT_GT(first, r.at("Update 3"));
  EXPECT_LT(first, r.at("Update 4"));
  EXPECT_GT(second, r.at("Update 27"));
  EXPECT_LT(second, r.at("Update 28"));
  EXPECT_EQ(r.out.find("resize sequence: index=3"), std::string::npos);

  // A valid first entry does not save a list whose second entry is refused.
  r = RunAutoQuit("done", {"OV_TEST_RESIZE_SEQUENCE=320x240,10x10"});
  EXPECT_NE(r.err.find("Invalid OV_TEST_RESIZE_SEQUENCE dimensions."), std::string::npos) << r.err;
  r = RunAutoQuit("done", {"OV_TEST_RESIZE=320x240,"});
  EXPECT_NE(r.err.find("Invalid OV_TEST_RESIZE dimensions."), std::string::npos) << r.err;
}

}  // namespace
