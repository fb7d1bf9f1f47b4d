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
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/usage.h"
#include "tools/gui/gui_show.h"
#include "tools/gui/gui_writer.h"

using namespace ov_gui_writer;

namespace {

// Runs one command of the GUI file tool: it checks the arguments, reads input files into memory,
// hands them to a writer or to Dump, then saves or prints the result. main matches the command's
// name together with its argument count, while font and show go to functions that parse their own
// options. The writers called here fill a byte buffer and report failure through a bool and an
// error text. The output path is opened only after they succeed, so a refused input leaves an
// existing output file as it was. Bad arguments go through Usage, failed work through Fail.
constexpr char UsageText[] =
    "usage: ov_gui font <face> <out.font> [--height PX] [--range FIRST-LAST]... [--page PX] [--shadow PX] [--gpu]\n"
    "       ov_gui pimg <settings.txt> <image.img> <out.pimg>\n"
    "       ov_gui panel <panel.txt> <out.gstl>\n"
    "       ov_gui style <style.txt> <out.txds>\n"
    "       ov_gui skin <skin.txt> <out.gskn>\n"
    "       ov_gui draw <shape> <size> <R> <G> <B> <A> <out.img> [--gpu]\n"
    "       ov_gui dump <file> [--load]\n"
    "       ov_gui show <scene.gtre> [--screenshot <out.png>]\n"
    "font: --height line height in pixels, 0-255 (default 32; 0: a bitmap face's own size);\n"
    "      --range hexadecimal code points (default 20-7E and A0-FF; the first --range replaces them);\n"
    "      --page atlas page side in pixels, 16-4096 (default 512); --shadow shadow growth in pixels,\n"
    "      0-8 (default 1); --gpu pages stored for the GPU (default: soft pages).\n"
    "draw: shape frame, shadow, spot, arrow_x, arrow_y, arrow_ru or arrow_rd; size in pixels,\n"
    "      4-1024; R G B A 0-255.\n"
    "dump: --load also loads what a skin or panel refers to, from the file's folder.\n"
    "show: draws a stored scene with the default skin in a window, or offscreen into the\n"
    "      PNG given by --screenshot.\n";

// The result goes back through main as the exit status, so a caller ends the command with "return
// Usage(...)".
int Usage(const std::string& reason) { return OV::RefuseArguments("ov_gui", reason.c_str(), UsageText); }

// Regular files only: a folder or a pipe is refused, not read.
bool Read(const char* path, Bytes& out) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Stream buffer iterators deliver the raw bytes without skipping white space. An empty file
  // gives an empty buffer and still counts as read.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool Write(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Accepts the text if strtol used up the whole of it and the value lies in lo to hi, ends
// included. An empty string fails because end stays at text, and "12px" fails because end stops at
// the p. A number too large for a long is clamped by strtol and then fails the ranges used here.
// out is written even when the answer is false, so it counts only after true.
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
  if (argc < 4) return Usage("font needs a face and an output path");
  FontOptions o;
  o.face = argv[2];
  bool ranges = false;
  // Options begin after the program, the command, the face and the output path. At the last
  // argument next is null, which the options that take a value test before reading it.
  for (int i = 4; i < argc; i++) {
    long v = 0, w = 0;
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(argv[i], "--gpu")) {
      o.gpuPages = true;
    } else if (!strcmp(argv[i], "--height") && next && Number(next, 10, 0, 255, v)) {
      // The extra i++ steps over the value just used, so the loop does not take it for an option.
      // A value out of range makes the condition false instead and ends in the refusal below.
      o.pixelHeight = int(v), i++;
    } else if (!strcmp(argv[i], "--page") && next && Number(next, 10, 16, 4096, v)) {
      o.pageSize = int(v), i++;
    } else if (!strcmp(argv[i], "--shadow") && next && Number(next, 10, 0, 8, v)) {
      o.shadow = int(v), i++;
    } else if (!strcmp(argv[i], "--range") && next && strchr(next, '-')) {
      std::string r = next;
      size_t dash = r.find('-');
      // The first number is the lower limit of the second: 20-7E gives v = 32 and w = 126, while
      // 7E-20 is refused because 32 is below 126. A missing side is an empty string, which Number
      // refuses.
      if (!Number(r.substr(0, dash).c_str(), 16, 0, 0xFFFF, v) || !Number(r.substr(dash + 1).c_str(), 16, v, 0xFFFF, w))
        return Usage(std::string("bad range ") + next);
      // Cleared once, at the first good range, so that later ranges add to it.
      if (!ranges) o.ranges.clear(), ranges = true;
      o.ranges.push_back({char32_t(v), char32_t(w)});
      i++;
    } else {
      return Usage(std::string(next ? "bad option or value " : "option without a value ") + argv[i]);
    }
  }
  Bytes out;
  std::string error;
  if (!WriteFont(o, out, error)) return Fail(error);
  return Write(argv[3], out) ? 0 : Fail(std::string("cannot write ") + argv[3]);
}

}  // namespace

int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(UsageText);
  // argv[1] is read only once argc shows that it exists.
  if (argc < 3) return Usage(argc < 2 ? "no command" : std::string(argv[1]) + " needs its arguments");
  const std::string command = argv[1];
  std::string error;
  Bytes out;
  if (command == "font") return FontCommand(argc, argv);
  if (command == "show") return ShowCommand(argc, argv);
  // The count includes the program and the command, so three paths make 5. With another count the
  // command drops through to the table at the end.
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
      if (!Number(argv[4 + i], 10, 0, 255, c[i])) return Usage(std::string("colour out of 0-255: ") + argv[4 + i]);
    if (!Number(argv[3], 10, 4, 1024, size)) return Usage(std::string("size out of 4-1024: ") + argv[3]);
    const uint8_t colour[4] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    // A tenth argument got this far only as --gpu, so the count alone serves as the flag. The
    // colour and size were narrowed after Number had checked their ranges.
    if (!DrawImage(argv[2], int(size), colour, argc == 10, out, error)) return Fail(error);
    return Write(argv[8], out) ? 0 : Fail(std::string("cannot write ") + argv[8]);
  }
  if (command == "dump" && (argc == 3 || (argc == 4 && !strcmp(argv[3], "--load")))) {
    Bytes file;
    std::string words;
    if (!Read(argv[2], file)) return Fail(std::string("cannot read ") + argv[2]);
    // The folder is the path up to its last slash: skins/dark.gskn gives skins, and a bare
    // dark.gskn gives the current folder.
    const std::string path = argv[2], folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    if (!Dump(file, words, error, argc == 4 ? &folder : nullptr)) return Fail(error);
    fputs(words.c_str(), stdout);
    return 0;
  }
  // Reached when no branch above took the command, so a name found here came with the wrong
  // arguments. show is not listed because ShowCommand has already returned.
  static const char* const commands[] = {"font", "pimg", "panel", "style", "skin", "draw", "dump"};
  for (const char* known : commands)
    if (command == known) return Usage("wrong arguments for " + command);
  return Usage("unknown command " + command);
}
