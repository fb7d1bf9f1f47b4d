#include "engine/app/entry.h"

#include "engine/app/application.h"

namespace OV {

int ApplicationMain(int argc, const char* const* argv) {
  int args = argc > 1 ? argc - 1 : 0;
  App.cmd_line.setNum(args);
  // Arguments are OS names: UTF-8 where they are, and every other byte kept,
  // so a path given on the command line names the same file again.
  for (int i = 0; i < args; ++i) App.cmd_line[i] = DecodeOSName(argv[i + 1] ? argv[i + 1] : "");

  App.platformCreate();
  bool created = App.create();
  if (created) App.loop();
  App.del();
  // A failed create is a failed run for whoever started the process.
  return created ? 0 : 1;
}

}  // namespace OV
