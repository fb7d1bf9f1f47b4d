// ovpak: writes a Pak archive from a folder.
//   ovpak [-v VERSION] [-1] [-c TYPE] [-l LEVEL] <folder> <archive.pak>
// -v picks the format version (0 to 6, default 6); -1 writes the magic "PAK\1";
// -c compresses every file with that compression type (stored when the
// version cannot record it or the codec fails); -l sets the codec level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/pak/pak_writer.h"

namespace {

void Compress(std::vector<pak_tool::Entry>& level, int type, int codec_level) {
  for (pak_tool::Entry& e : level) {
    if (e.children.empty() && !(e.flags & 4)) {
      e.compression = uint8_t(type);
      e.level = codec_level;
    }
    Compress(e.children, type, codec_level);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int version = 6, type = 0, level = 9;
  pak_tool::Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (!strcmp(argv[i], "-v") && i + 1 < argc) version = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-c") && i + 1 < argc) type = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-l") && i + 1 < argc) level = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-1")) options.magic1 = true;
    else break;
  }
  if (argc - i != 2 || version < 0 || version > 6 || type < 0 || type > 9) {
    fprintf(stderr, "usage: ovpak [-v 0..6] [-1] [-c TYPE] [-l LEVEL] <folder> <archive.pak>\n");
    return 2;
  }
  std::vector<pak_tool::Entry> roots;
  if (!pak_tool::LoadFolder(argv[i], roots)) {
    fprintf(stderr, "ovpak: cannot read folder %s\n", argv[i]);
    return 1;
  }
  if (type) Compress(roots, type, level);
  std::vector<uint8_t> bytes = pak_tool::WritePak(roots, version, nullptr, options);
  FILE* out = fopen(argv[i + 1], "wb");
  if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
    fprintf(stderr, "ovpak: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
