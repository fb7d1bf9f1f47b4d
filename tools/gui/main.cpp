// ov_gui: the engine GUI's files from their sources, and their words back.
//   ov_gui font <face> <out.font> [--height PX] [--range FIRST-LAST]... [--page PX] [--shadow PX] [--gpu]
//   ov_gui pimg <settings.txt> <image.img> <out.pimg>
//   ov_gui panel <panel.txt> <out.gstl>
//   ov_gui style <style.txt> <out.txds>
//   ov_gui skin <skin.txt> <out.gskn>
//   ov_gui draw <shape> <size> <R> <G> <B> <A> <out.img> [--gpu]
//   ov_gui dump <file> [--load]
//   ov_gui show <scene.gtre> [--screenshot <out.png>]
// Ranges are hexadecimal code points (20-7E); the first --range replaces the
// default set (20-7E and A0-FF). dump --load reads what a skin or panel refers
// to from the file's folder and names what it could not load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/gui/gui_show.h"
#include "tools/gui/gui_writer.h"

using namespace ov_gui_writer;

namespace {

int Usage() {
  fprintf(stderr,
          "usage: ov_gui font <face> <out.font> [--height PX] [--range FIRST-LAST]... [--page PX] [--shadow PX] [--gpu]\n"
          "       ov_gui pimg <settings.txt> <image.img> <out.pimg>\n"
          "       ov_gui panel <panel.txt> <out.gstl>\n"
          "       ov_gui style <style.txt> <out.txds>\n"
          "       ov_gui skin <skin.txt> <out.gskn>\n"
          "       ov_gui draw <shape> <size> <R> <G> <B> <A> <out.img> [--gpu]\n"
          "       ov_gui dump <file> [--load]\n"
          "       ov_gui show <scene.gtre> [--screenshot <out.png>]\n");
  return 2;
}

bool Read(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool Write(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool Number(const char* text, int base, long lo, long hi, long& out) {
  char* end = nullptr;
  out = strtol(text, &end, base);
  return end != text && !*end && out >= lo && out <= hi;
}

int Fail(const std::string& what) {
  fprintf(stderr, "ov_gui: %s\n", what.c_str());
  return 1;
}

int FontCommand(int argc, char** argv) {
  if (argc < 4) return Usage();
  FontOptions o;
  o.face = argv[2];
  bool ranges = false;
  for (int i = 4; i < argc; i++) {
    long v = 0, w = 0;
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(argv[i], "--gpu")) {
      o.gpuPages = true;
    } else if (!strcmp(argv[i], "--height") && next && Number(next, 10, 0, 255, v)) {
      o.pixelHeight = int(v), i++;
    } else if (!strcmp(argv[i], "--page") && next && Number(next, 10, 16, 4096, v)) {
      o.pageSize = int(v), i++;
    } else if (!strcmp(argv[i], "--shadow") && next && Number(next, 10, 0, 8, v)) {
      o.shadow = int(v), i++;
    } else if (!strcmp(argv[i], "--range") && next && strchr(next, '-')) {
      std::string r = next;
      size_t dash = r.find('-');
      if (!Number(r.substr(0, dash).c_str(), 16, 0, 0xFFFF, v) || !Number(r.substr(dash + 1).c_str(), 16, v, 0xFFFF, w))
        return Usage();
      if (!ranges) o.ranges.clear(), ranges = true;
      o.ranges.push_back({char32_t(v), char32_t(w)});
      i++;
    } else {
      return Usage();
    }
  }
  Bytes out;
  std::string error;
  if (!WriteFont(o, out, error)) return Fail(error);
  return Write(argv[3], out) ? 0 : Fail(std::string("cannot write ") + argv[3]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::string error;
  Bytes out;
  if (command == "font") return FontCommand(argc, argv);
  if (command == "show") return ShowCommand(argc, argv);
  if (command == "pimg" && argc == 5) {
    Bytes settings, image;
    if (!Read(argv[2], settings) || !Read(argv[3], image)) return Fail("cannot read the settings or the image");
    if (!WritePanelImage(std::string(settings.begin(), settings.end()), image, out, error)) return Fail(error);
    return Write(argv[4], out) ? 0 : Fail(std::string("cannot write ") + argv[4]);
  }
  if (command == "panel" && argc == 4) {
    Bytes text;
    if (!Read(argv[2], text)) return Fail(std::string("cannot read ") + argv[2]);
    if (!WritePanel(std::string(text.begin(), text.end()), out, error)) return Fail(error);
    return Write(argv[3], out) ? 0 : Fail(std::string("cannot write ") + argv[3]);
  }
  if ((command == "style" || command == "skin") && argc == 4) {
    Bytes text;
    if (!Read(argv[2], text)) return Fail(std::string("cannot read ") + argv[2]);
    const std::string words(text.begin(), text.end());
    if (!(command == "style" ? WriteTextStyle(words, out, error) : WriteSkin(words, out, error))) return Fail(error);
    return Write(argv[3], out) ? 0 : Fail(std::string("cannot write ") + argv[3]);
  }
  if (command == "draw" && (argc == 9 || (argc == 10 && !strcmp(argv[9], "--gpu")))) {
    long size = 0, c[4] = {};
    for (int i = 0; i < 4; i++)
      if (!Number(argv[4 + i], 10, 0, 255, c[i])) return Usage();
    if (!Number(argv[3], 10, 4, 1024, size)) return Usage();
    const uint8_t colour[4] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    if (!DrawImage(argv[2], int(size), colour, argc == 10, out, error)) return Fail(error);
    return Write(argv[8], out) ? 0 : Fail(std::string("cannot write ") + argv[8]);
  }
  if (command == "dump" && (argc == 3 || (argc == 4 && !strcmp(argv[3], "--load")))) {
    Bytes file;
    std::string words;
    if (!Read(argv[2], file)) return Fail(std::string("cannot read ") + argv[2]);
    const std::string path = argv[2], folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    if (!Dump(file, words, error, argc == 4 ? &folder : nullptr)) return Fail(error);
    fputs(words.c_str(), stdout);
    return 0;
  }
  return Usage();
}
