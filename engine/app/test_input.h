// Test input injection and the automatic quit, for automated visual checks:
// OV_TEST_* settings fix the frame delta and feed scripted mouse, key, text,
// wheel and window-size input into the frame; OV_AUTO_QUIT saves a screenshot
// after a number of frames and quits. Every injected action is logged with a
// "Metal verification" line; a malformed setting ends the program.
// Main thread, inside the frame (the harness hooks of FrameServices).
#pragma once
#include <cstdint>

namespace OV {

void TestInputFirstFrame();  // OV_TEST_FRAME_DT
void TestInputInject();      // after the input update
void TestAutoQuit();         // after the input clear

// The frame counters, for tests: F (updates) and Q (frames with a display).
int32_t TestInputFrame();
int32_t TestAutoQuitFrame();

}  // namespace OV
