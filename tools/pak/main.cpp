// ovpak: writes a Pak archive from a folder.
//   ovpak [-v VERSION] [-1] [-c TYPE] [-l LEVEL] <folder> <archive.pak>
// -v picks the format version (0 to 6, default 6); -1 writes the magic "PAK\1";
// -c compresses every file with that compression type (stored when the
// version cannot record it or the codec fails); -l sets the codec level.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/usage.h"
#include "tools/pak/pak_writer.h"

namespace {

constexpr char Usage[] =
    "usage: ovpak [-v VERSION] [-1] [-c TYPE] [-l LEVEL] <folder> <archive.pak>\n"
    "  -v format version, 0-6 (default 6); -1 the magic \"PAK\\1\" (default: the current magic);\n"
    "  -c compression type of every file, 0-9 (default 0, stored; stored where the version cannot\n"
    "     record it or the codec fails); -l the codec's level (default 9).\n";

int Refuse(const std::string& reason) { return OV::RefuseArguments("ovpak", reason.c_str(), Usage); }

// A whole decimal number within lo..hi.
bool Number(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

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
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const std::string option = argv[i];
    if (option == "-1") {
      options.magic1 = true;
      continue;
    }
    if (option != "-v" && option != "-c" && option != "-l") return Refuse("unknown option " + option);
    if (i + 1 >= argc) return Refuse(option + " needs a value");
    const char* v = argv[++i];
    const bool ok = option == "-v" ? Number(v, 0, 6, version)
                    : option == "-c" ? Number(v, 0, 9, type)
                                     : Number(v, INT_MIN, INT_MAX, level);
    if (!ok) return Refuse("bad value for " + option + ": " + v);
  }
  if (argc - i != 2) return Refuse("a folder and an archive path are needed");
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
