// ovimg: engine image files ("IMG") from raw RGBA or PPM pixels and back, and
// a dump of an image file's header.
//   ovimg info <file.img>
//   ovimg from-ppm <in.ppm> <out.img> [--type NAME] [--mips N] [--mode N]
//   ovimg from-raw <in.rgba> <width> <height> <out.img> [--type NAME] [--mips N] [--mode N]
//   ovimg to-ppm <in.img> <out.ppm> [--mip N]
//   ovimg to-raw <in.img> <out.rgba> [--mip N]
// --type takes a type name as the engine shows it (R8G8B8A8, BC1, F16_4, ...);
// --mips 0 (the default) writes a full chain.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/base/usage.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_file.h"

using namespace OV;

namespace {

constexpr char UsageText[] =
    "usage: ovimg info <file.img>\n"
    "       ovimg from-ppm <in.ppm> <out.img> [--type NAME] [--mips N] [--mode N]\n"
    "       ovimg from-raw <in.rgba> <width> <height> <out.img> [--type NAME] [--mips N] [--mode N]\n"
    "       ovimg to-ppm <in.img> <out.ppm> [--mip N]\n"
    "       ovimg to-raw <in.img> <out.rgba> [--mip N]\n"
    "  width, height in pixels; --type the engine's type name (default R8G8B8A8; BC1, F16_4, ...);\n"
    "  --mips mip levels to write (default 0: a full chain); --mode the image mode (default 0, soft);\n"
    "  --mip the level read (default 0).\n";

int Usage(const std::string& reason) { return OV::RefuseArguments("ovimg", reason.c_str(), UsageText); }

// Appends to out, so callers pass an empty vector. False means that the file couldn't be opened.
bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write. It also
  // reports buffered bytes that couldn't be written.
  return fclose(f) == 0 && ok;
}

// The match is exact, including case. Table entries without a name are passed over, and -1 tells
// ParseOptions that nothing matched.
int TypeByName(const char* name) {
  for (int t = 1; t < IMAGE_TYPE_NUM; t++)
    if (ImageTypes[t].name && !strcmp(ImageTypes[t].name, name)) return t;
  return -1;
}

// One set for all the converting commands: type, mips and mode steer FromPixels, while mip picks
// the level ToPixels reads.
struct Options {
  int type = IMAGE_R8G8B8A8, mips = 0, mode = IMAGE_SOFT, mip = 0;
};

// False with the reason for an option it cannot take.
bool ParseOptions(int argc, char** argv, int from, Options& o, std::string& why) {
  // from is the index just after the command's fixed arguments: 4 for the PPM commands and to-raw,
  // 6 for from-raw.
  for (int i = from; i < argc; i++) {
    const std::string option = argv[i];
    if (option != "--type" && option != "--mips" && option != "--mode" && option != "--mip") {
      why = "unknown option " + option;
      return false;
    }
    if (i + 1 >= argc) {
      why = option + " needs a value";
      return false;
    }
    // Steps onto the value, and the loop's own i++ then moves to the next option.
    const char* v = argv[++i];
    if (option == "--type") o.type = TypeByName(v);
    else if (option == "--mips") o.mips = atoi(v);
    else if (option == "--mode") o.mode = atoi(v);
    else o.mip = atoi(v);
    // Only a failed TypeByName makes the type negative. After the other options this passes, since
    // the default type is a valid one.
    if (o.type < 0) {
      why = std::string("unknown type ") + v;
      return false;
    }
  }
  return true;
}

// "P6" PPM with a maximum value of 255.
bool ParsePPM(const std::vector<uint8_t>& b, int& w, int& h, size_t& at) {
  // Collects width, height and maximum value, then leaves at on the first pixel byte. For "P6",
  // newline, "2 1", newline, "255", newline, the digits end at byte 10 and at becomes 11, so a 2x1
  // picture needs at least 11 + 6 = 17 bytes.
  int values[3], n = 0;
  at = 2;
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
  while (n < 3 && at < b.size()) {
    if (b[at] == '#') {
      while (at < b.size() && b[at] != '\n') at++;
    } else if (b[at] >= '0' && b[at] <= '9') {
      // The limit stops v at seven digits, so it can't overflow and fits the int it is stored in.
      long v = 0;
      while (at < b.size() && b[at] >= '0' && b[at] <= '9' && v < 1000000) v = v * 10 + (b[at++] - '0');
      values[n++] = int(v);
      // at already stands on the byte after the number. Going on to the at++ below would skip it,
      // and a '#' there would be missed.
      continue;
    }
    at++;
  }
  at++;  // the single white-space byte after the maximum value
  w = values[0];
  h = values[1];
  // size_t(w) makes the product 64-bit on a 64-bit build, where int could overflow. Bytes after
  // the last pixel are allowed.
  return n == 3 && values[2] == 255 && w > 0 && h > 0 && b.size() >= at + size_t(w) * h * 3;
}

// Works in two steps: the raw pixels go into a plain soft image with one mip, then copy converts
// that to the wanted type, mode and mip count. pixels must hold w * h * channels bytes, which main
// checks for both commands before calling.
int FromPixels(const uint8_t* pixels, int w, int h, int channels, const char* out, const Options& o) {
  Image src;
  if (!src.create(w, h, 1, channels == 3 ? IMAGE_R8G8B8 : IMAGE_R8G8B8A8, IMAGE_SOFT, 1)) {
    fprintf(stderr, "ovimg: cannot make a %dx%d image\n", w, h);
    return 1;
  }
  memcpy(src.data, pixels, size_t(w) * h * channels);
  Image img;
  if (!src.copy(img, -1, -1, -1, o.type, o.mode, o.mips)) {
    // Indexing the table with o.type is fine here, because it is either the default or an index
    // TypeByName found.
    fprintf(stderr, "ovimg: cannot convert to %s%s\n", ImageTypes[o.type].name,
            ImageTypes[o.type].compressed ? " (no block encoder is built in yet)" : "");
    return 1;
  }
  if (!img.save(Str(out))) {
    fprintf(stderr, "ovimg: cannot write %s\n", out);
    return 1;
  }
  // Prints what img ended up with and not the options, so --mips 0 shows the real length of the
  // chain.
  printf("ovimg: wrote %s: %dx%d, %s, mode %d, %d mips\n", out, img.w(), img.h(), img.typeName(), img.mode, img.mips);
  return 0;
}

// Turns one mip level into uncompressed rows of 3 or 4 bytes a pixel, whatever type the file has,
// and writes them top row first as the image stores them.
int ToPixels(const char* in, const char* out, const Options& o, bool ppm) {
  Image img;
  if (!img.load(Str(in))) {
    fprintf(stderr, "ovimg: cannot read %s\n", in);
    return 1;
  }
  Image flat;
  if (!img.extractMipMap(flat, ppm ? IMAGE_R8G8B8 : IMAGE_R8G8B8A8, o.mip, 0)) {
    fprintf(stderr, "ovimg: %s has no readable mip %d\n", in, o.mip);
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (ppm) {
    // The same header form that ParsePPM reads, so the output can go back through from-ppm. Raw
    // output has no header, so its reader must be told the size.
    std::string head = "P6\n" + std::to_string(flat.w()) + " " + std::to_string(flat.h()) + "\n255\n";
    bytes.assign(head.begin(), head.end());
  }
  flat.lockRead();
  // Copies row by row because pitch may be larger than w * bytesPerPixel, and padding between rows
  // must not reach the file. lockData is used only between lockRead and unlock.
  for (int y = 0; y < flat.h(); y++)
    bytes.insert(bytes.end(), flat.lockData + size_t(y) * flat.pitch,
                 flat.lockData + size_t(y) * flat.pitch + size_t(flat.w()) * flat.bytesPerPixel);
  flat.unlock();
  if (!WriteFile(out, bytes)) {
    fprintf(stderr, "ovimg: cannot write %s\n", out);
    return 1;
  }
  printf("ovimg: wrote %s: %dx%d from mip %d\n", out, flat.w(), flat.h(), o.mip);
  return 0;
}

// Reads the header field by field and then tries a full load, so a file whose header is good but
// whose data doesn't load still gets its header printed.
int Info(const char* path) {
  std::vector<uint8_t> b;
  if (!ReadFile(path, b)) {
    fprintf(stderr, "ovimg: cannot read %s\n", path);
    return 1;
  }
  File f(b.data(), int(b.size()));
  uint32_t magic = 0;
  f.get(magic);
  uint32_t version = f.getVarUInt();
  ImageHeader h;
  // f.ok comes first, so a file too short for the magic and version is refused before the header
  // is read.
  if (!f.ok || (magic != ImageFileMagic && magic != GfxFileMagic) || !ReadImageHeader(f, h)) {
    fprintf(stderr, "ovimg: %s is not an image file\n", path);
    return 1;
  }
  printf("%s: %s version %u\n", path, magic == ImageFileMagic ? "IMG" : "GFX", version);
  // The type number comes straight from the file, so it is checked before it indexes the table.
  printf("  size %dx%dx%d, type %d (%s), mode %d, mips %d\n", h.x, h.y, h.z, h.type,
         ImageTypeKnown(h.type) ? ImageTypes[h.type].name : "unknown", h.mode, h.mips);
  // Has to come straight after ReadImageHeader, while f stands at the end of the header.
  printf("  %lld bytes of data after the header\n", (long long)f.left());
  Image img;
  // A second File over the same bytes, since f has already moved past the header and load needs
  // the start. A "no" here doesn't change the exit code.
  File again(b.data(), int(b.size()));
  printf("  loads: %s\n", img.load(again) ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (HelpAsked(argc, argv)) return PrintHelp(UsageText);
  if (argc < 2) return Usage("no command");
  std::string cmd = argv[1], why;
  Options o;
  // A command runs only with enough arguments. Otherwise control falls to the end of main, which
  // tells a known command with wrong arguments from an unknown one.
  if (cmd == "info" && argc == 3) return Info(argv[2]);
  if (cmd == "from-ppm" && argc >= 4) {
    if (!ParseOptions(argc, argv, 4, o, why)) return Usage(why);
    std::vector<uint8_t> b;
    int w, h;
    size_t at;
    // The order matters: ParsePPM works on the bytes ReadFile has just filled in, and sets w, h
    // and at for the call below.
    if (!ReadFile(argv[2], b) || !ParsePPM(b, w, h, at)) {
      fprintf(stderr, "ovimg: %s is not a binary PPM with 8-bit samples\n", argv[2]);
      return 1;
    }
    return FromPixels(b.data() + at, w, h, 3, argv[3], o);
  }
  if (cmd == "from-raw" && argc >= 6) {
    if (!ParseOptions(argc, argv, 6, o, why)) return Usage(why);
    int w = atoi(argv[3]), h = atoi(argv[4]);
    std::vector<uint8_t> b;
    // Raw data has no header to check against, so the size must match exactly: 2 x 2 pixels need
    // 16 bytes. atoi gives 0 for text that isn't a number, which the first two tests refuse.
    if (w <= 0 || h <= 0 || !ReadFile(argv[2], b) || b.size() != size_t(w) * h * 4) {
      fprintf(stderr, "ovimg: %s does not hold %s x %s RGBA pixels\n", argv[2], argv[3], argv[4]);
      return 1;
    }
    return FromPixels(b.data(), w, h, 4, argv[5], o);
  }
  if ((cmd == "to-ppm" || cmd == "to-raw") && argc >= 4) {
    if (!ParseOptions(argc, argv, 4, o, why)) return Usage(why);
    return ToPixels(argv[2], argv[3], o, cmd == "to-ppm");
  }
  static const char* const commands[] = {"info", "from-ppm", "from-raw", "to-ppm", "to-raw"};
  for (const char* known : commands)
    if (cmd == known) return Usage("wrong arguments for " + cmd);
  return Usage("unknown command " + cmd);
}
