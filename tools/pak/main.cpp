// ovpak: writes a Pak archive from a folder.
//   ovpak [-v VERSION] [-1] <folder> <archive.pak>
// -v picks the format version (0 to 6, default 6); -1 writes the magic "PAK\1".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/pak/pak_writer.h"

int main(int argc, char** argv) {
  int version = 6;
  bool magic1 = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (!strcmp(argv[i], "-v") && i + 1 < argc) version = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-1")) magic1 = true;
    else break;
  }
  if (argc - i != 2 || version < 0 || version > 6) {
    fprintf(stderr, "usage: ovpak [-v 0..6] [-1] <folder> <archive.pak>\n");
    return 2;
  }
  std::vector<pak_tool::Entry> roots;
  if (!pak_tool::LoadFolder(argv[i], roots)) {
    fprintf(stderr, "ovpak: cannot read folder %s\n", argv[i]);
    return 1;
  }
  std::vector<uint8_t> bytes = pak_tool::WritePak(roots, version, nullptr, magic1);
  FILE* out = fopen(argv[i + 1], "wb");
  if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
    fprintf(stderr, "ovpak: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
