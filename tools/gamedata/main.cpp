// ov_gamedata: makes game data files from their parts.
//   ov_gamedata mtrl OUT.mtrl [KEY=VALUE...]   a material (MTRL 18); the keys
//                                               are SetMaterialField's
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/gamedata/mtrl_writer.h"

int main(int argc, char** argv) {
  using namespace OV;
  if (argc < 3 || std::strcmp(argv[1], "mtrl") != 0) {
    std::fprintf(stderr, "usage: ov_gamedata mtrl OUT.mtrl [KEY=VALUE...]\n");
    return 2;
  }
  MaterialFileData data;
  for (int i = 3; i < argc; i++) {
    std::string error;
    if (!SetMaterialField(data, argv[i], error)) {
      std::fprintf(stderr, "ov_gamedata: %s\n", error.c_str());
      return 2;
    }
  }
  if (!WriteMaterialFile(Str(argv[2]), data)) {
    std::fprintf(stderr, "ov_gamedata: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("ov_gamedata: wrote %s (MTRL %u)\n", argv[2], unsigned(MaterialVersion));
  return 0;
}
