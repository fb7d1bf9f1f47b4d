// The X error filter on a real X server, each case in a child process of its
// own that starts the video driver itself: a refused focus (BadMatch on
// SetInputFocus, what SDL asks for before a reparenting window manager has
// mapped its frame) leaves the program running; any other error still ends
// it as Xlib's handler does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include "engine/base/env.h"
#include "platform/application.h"
#include "platform/sdl_window.h"
#include "platform/window.h"
#include "platform/x11_errors.h"

namespace {

// In the child: a hidden (unmapped) window, then the request; 0 when the
// child went on and one error was passed over.
int RunRequest(bool focus) {
  if (!platform::ApplicationStart(false)) return 10;
  platform::Window* window = platform::WindowCreate("x errors", 64, 64, 0);
  if (!window) return 11;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(platform::SdlWindow(window), &info) || info.subsystem != SDL_SYSWM_X11) return 12;
  Display* display = info.info.x11.display;
  if (focus)
    XSetInputFocus(display, info.info.x11.window, RevertToNone, CurrentTime);
  else
    XMapWindow(display, 0x7ffffff0);  // no such window: BadWindow
  XSync(display, False);
  return platform::PassedOverXErrors() == 1 ? 0 : 13;
}

int InChild(bool focus) {
  const pid_t pid = fork();
  if (pid == 0) _exit(RunRequest(focus));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(XErrors, ARefusedFocusIsPassedOverAndOtherErrorsStillEndTheProgram) {
  const char* display = OV::EnvGet("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X server";
  EXPECT_EQ(InChild(true), 0) << "the refused focus ended the program";
  EXPECT_EQ(InChild(false), 1) << "a bad window id goes on to Xlib's handler, which exits with 1";
}

}  // namespace
