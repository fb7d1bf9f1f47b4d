// ov_gamedata: makes game data files from their parts.
//   ov_gamedata mtrl OUT.mtrl [KEY=VALUE...]   a material (MTRL 18); the keys
//                                               are SetMaterialField's
//   ov_gamedata prtc OUT.prtc                   a default particle emitter (PRTC 1)
//   ov_gamedata env OUT.env                     a default environment (ENV 2)
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/usage.h"
#include "engine/file/file.h"
#include "tools/gamedata/env_writer.h"
#include "tools/gamedata/mtrl_writer.h"
#include "tools/gamedata/prtc_writer.h"

static constexpr char Usage[] =
    "usage: ov_gamedata mtrl OUT.mtrl [KEY=VALUE...]   a material (MTRL 18); each KEY=VALUE sets one\n"
    "                                                  field (SetMaterialField's names), the rest keep\n"
    "                                                  the material's defaults\n"
    "       ov_gamedata prtc OUT.prtc                   a default particle emitter (PRTC 1)\n"
    "       ov_gamedata env OUT.env                     a default environment (ENV 2)\n";

// Passes a default-constructed emitter and empty-initialised image ids, leaving the writer's raw
// argument at its default of true.
static int WriteParticles(const char* out) {
  using namespace OV;
  Particles p;
  File f;
  // The open is tested first, so a path that cannot be opened never reaches the writer; both
  // failures share one message and exit status 1.
  if (!f.openWrite(Str(out)) || !WriteParticlesFile(f, p, {})) {
    std::fprintf(stderr, "ov_gamedata: cannot write %s\n", out);
    return 1;
  }
  std::printf("ov_gamedata: wrote %s (PRTC %u)\n", out, unsigned(ParticlesVersion));
  return 0;
}

static int WriteDefaultEnvironment(const char* out) {
  using namespace OV;
  Environment env;
  File f;
  if (!f.openWrite(Str(out)) || !WriteEnvironment(f, env, {})) {
    std::fprintf(stderr, "ov_gamedata: cannot write %s\n", out);
    return 1;
  }
  std::printf("ov_gamedata: wrote %s (ENV %u)\n", out, unsigned(Environment::Version));
  return 0;
}

int main(int argc, char** argv) {
  using namespace OV;
  if (HelpAsked(argc, argv)) return PrintHelp(Usage);
  // Only an exact argument count gets through here; prtc or env with a missing or extra argument
  // falls on to the refusals below.
  if (argc == 3 && std::strcmp(argv[1], "prtc") == 0) return WriteParticles(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "env") == 0) return WriteDefaultEnvironment(argv[2]);
  // Has to come before argv[1] is made into a string.
  if (argc < 2) return RefuseArguments("ov_gamedata", "no command", Usage);
  const std::string command = argv[1];
  if (command != "mtrl" && command != "prtc" && command != "env")
    return RefuseArguments("ov_gamedata", ("unknown command " + command).c_str(), Usage);
  // A known prtc or env with exactly one path has already returned, so only wrong counts are left:
  // "env" alone gives "env needs an output path", "env a b" gives "env takes one path".
  if (command != "mtrl" || argc < 3)
    return RefuseArguments("ov_gamedata", (command + (argc < 3 ? " needs an output path" : " takes one path")).c_str(),
                           Usage);
  MaterialFileData data;
  // Settings apply in order to the same data, so a repeated key keeps its last value. All are
  // parsed before the output is opened, so a refused setting leaves an existing file untouched.
  for (int i = 3; i < argc; i++) {
    std::string error;
    if (!SetMaterialField(data, argv[i], error)) return RefuseArguments("ov_gamedata", error.c_str(), Usage);
  }
  if (!WriteMaterialFile(Str(argv[2]), data)) {
    std::fprintf(stderr, "ov_gamedata: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("ov_gamedata: wrote %s (MTRL %u)\n", argv[2], unsigned(MaterialVersion));
  return 0;
}
