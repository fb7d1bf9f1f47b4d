/*
 * Runs the current State's callbacks and places the service hooks around them. StateUpdate carries
 * out a pending switch before it updates, so StateDraw and StateShut work with the StateCurrent it
 * left. Drawing holds the display lock from the stream sets through the flip. A missing init or
 * shut is skipped, while a missing update, or a missing draw when drawing is due, returns false.
 */
#include "engine/app/state.h"

#include "engine/app/application.h"
#include "engine/app/frame_pacing.h"
#include "engine/app/frame_services.h"
#include "engine/app/redraw.h"
#include "engine/input/mouse.h"
#include "engine/input/virtual_reality.h"
#include "engine/misc/time.h"

namespace OV {

State MainState;
State* StateRequested = &MainState;
State* StateCurrent = nullptr;

bool StateUpdate() {
  if (StateRequested != StateCurrent) {
    if (StateCurrent && StateCurrent->shut) StateCurrent->shut();
    StateCurrent = StateRequested;  // read again: the shut callback may have asked for another
    Time.state_time = 0;
    Time.ignoreFrameDeltas(1);
    // StateDraw skips the frame when no redraw is wanted, so the new State asks for one.
    RedrawRequest();
    if (!StateCurrent) return false;
    // StateCurrent is already set here, so StateShut still calls the shut of a State whose init
    // failed.
    if (StateCurrent->init && !StateCurrent->init()) return false;
    CallHook(Services.display.fade_reset, 1.0f);
  }
  if (!StateCurrent || !StateCurrent->update) return false;
  CallHook(Services.physics.step_pending);
  double t0 = Time.currentTime();
  bool r = StateCurrent->update();
  CallHook(Services.gui.update_end);
  CallHook(Services.sound.update);
  Time.update_time = float(Time.currentTime() - t0);
  return r;
}

bool StateDrawDue() {
  return !App.minimised && (!DisplayFull() || App.active || App.background_full) && DisplayCreated();
}

bool StateDraw() {
  if (!StateDrawDue()) {
    // Image streams keep moving while nothing is drawn, and returning true keeps the loop alive.
    CallHook(Services.images.update_image_streams);
    return true;
  }
  if (!StateCurrent || !StateCurrent->draw) return false;
  if (!RedrawWanted()) {  // nothing changed since the last presented frame
    CallHook(Services.images.update_image_streams);
    return true;
  }

  int gpu_timing = Services.renderer.gpu_timing ? Services.renderer.gpu_timing() : 0;
  double t0 = Time.currentTime(), t1 = t0;
  {
    RecursiveLockGuard guard(*Services.display.lock);
    CallHook(Services.images.apply_stream_sets);
    if (gpu_timing) {
      if (gpu_timing == 2) CallHook(Services.display.finish);
      CallHook(Services.renderer.add_wait_time, Time.currentTime() - t0);
    }
    CallHook(Services.renderer.set_main_targets);
    CallHook(Services.display.reset_viewport);
    StateCurrent->draw();
    CallHook(Services.physics.step_pending);
    CallHook(Services.renderer.release_unused_targets);
    CallHook(Services.renderer.release_main_targets);
    CallHook(Services.display.fade_capture);
    CallHook(Services.gui.draw_drag);
    Mouse.draw();
    VR.draw();
    if (gpu_timing == 2) CallHook(Services.display.finish);
    // Taken just before the flip, so NotePresentWait gets the flip alone; add_present_time also
    // counts the later finish when gpu_timing is 2.
    t1 = Time.currentTime();
    CallHook(Services.display.flip);
    NotePresentWait(Time.currentTime() - t1);
    if (gpu_timing == 2) CallHook(Services.display.finish);
  }
  Time.draw_time = float(Time.currentTime() - t0);
  if (gpu_timing) CallHook(Services.renderer.add_present_time, Time.currentTime() - t1);
  CallHook(Services.physics.step_pending);
  return true;
}

void StateShut() {
  if (!StateCurrent) return;
  if (StateCurrent->shut) StateCurrent->shut();
  // Cleared so that a second call does nothing.
  StateCurrent = nullptr;
}

}  // namespace OV
