// The launcher program: the engine's application frame with the launcher's
// five callbacks plugged in. A windowed run draws the page; a headless run
// keeps the recording interface.
#include <cstdio>

#include "engine/app/application.h"
#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/app/entry.h"
#include "launcher/core/app_host.h"
#include "launcher/core/display_service.h"
#include "launcher/core/engine_binding.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/patch_cli.h"
#include "launcher/ui/page/document_ui.h"

namespace {

// Runs after the display's creation: with a display and a window, the drawn
// page becomes the launcher's interface before the launcher's own start-up.
bool InitWithPage() {
  if (ivn::display().created() && !(ivn::appHost().flags() & ivn::AppHeadless)) {
    ivn::setLauncherUi(&ivn::page::documentUi());
    ivn::page::bindDocumentUiSeams();
  }
  return ivn::Init();
}

}  // namespace

int main(int argc, char** argv) {
  ivn::rememberStartingFolder();  // before the engine enters the executable's folder
  ivn::bindLauncherToEngine();
  OV::ProgramCallbacks program = OV::Program;
  program.Init = InitWithPage;
  OV::PlugProgram(program);
  const int status = OV::ApplicationMain(argc, argv);
  // A start step that said no ends here; the terminal hears of it as the
  // patch mode's failures do.
  if (status != 0 && !ivn::isPatchCommandLine())
    std::fprintf(stderr, "[launcher] the launcher did not start (status %d); its log: %s\n", status,
                 OV::EncodeUTF8(OV::LogName()).text());
  // The command-line patch mode ends through the normal shutdown; its
  // outcome becomes the exit status so that scripts can rely on it.
  return status != 0 ? status : ivn::patchCliExitStatus();
}
