// Fills the frame's display, renderer and GPU-backend hooks with the real
// display D (engine/render) on the Vulkan backend. A program that draws calls
// it once before the application is created; the display is then created with
// the window (or headless, into offscreen drawables), and its creation binds
// and starts the sound system. Runs without a display have no sound.
#pragma once

namespace OV {

void BindDisplayServices();
// The input layer's part of it: the pointer's conversions between window
// points and screen units are the display's, and a cursor image is drawn as
// an image of the display.
void BindDisplayInput();
// The backend's default sampler: rebuilt, when the display says its filtering
// settings changed, with the settings it holds then.
void BindDisplaySampler();
// The display's step when the application becomes active (once a display is
// made): the colour lookup brought up to date.
void BindDisplayActivation();

}  // namespace OV
