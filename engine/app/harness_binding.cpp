/*
 * Stores plain function pointers in Services.harness and keeps no state; binding runs none of
 * them, and the frame decides when each hook is called.
 */
#include "engine/app/harness_binding.h"

#include "engine/app/frame_services.h"
#include "engine/app/startup_profile.h"
#include "engine/app/test_input.h"

namespace OV {

void BindHarnessServices() {
  HarnessServices& h = Services.harness;
  h.first_frame = TestInputFirstFrame;
  h.inject_input = TestInputInject;
  h.auto_quit = TestAutoQuit;
  h.profile_setup = StartupFrameProfileInit;
  h.profile_frame_begin = StartupFrameProfileFrameBegin;
  h.profile_frame_end = StartupFrameProfileFrameEnd;
  h.profile_write = StartupFrameProfileAtDelete;
}

}  // namespace OV
