// The launcher program: the engine's application frame with the launcher's
// five callbacks plugged in. A windowed run draws the page; a headless run
// keeps the recording interface.
#include <cstdio>

#include "engine/app/application.h"
#include "engine/base/str.h"
#include "engine/base/usage.h"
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

constexpr char Usage[] =
    "usage: launcher [--headless | --showgui] [--logfile PATH]\n"
    "       launcher patch <originBase> <installDir> [--repair]\n"
    "  Without a mode: the launcher's window, until it is closed or sent SIGTERM.\n"
    "  --headless  the launcher without a window or display (default: the window; --showgui\n"
    "              takes the window back);\n"
    "  --logfile   the log file, relative to the starting folder (default: log_launcher.txt\n"
    "              beside the program, or in the log folder of an installed bundle; the run\n"
    "              prints the path it uses).\n"
    "  patch: one patch pass of installDir from the patch origin originBase, no interface;\n"
    "  the exit status says how it ended: 0 up to date, 1 failed, 2 wrong arguments.\n"
    "  --repair also takes a release older than the installed one.\n"
    "  The settings it reads (IVN_* variables) and its data and log folders:\n"
    "  docs/configuration.md (this build's copy: " IVN_DOCS_DIR "/configuration.md)\n";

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
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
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
