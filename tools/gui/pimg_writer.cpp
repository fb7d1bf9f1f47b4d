// PIMG 1 from settings as text and an image file, and the words of any PIMG
// file as the engine reads it; one table of the settings in file order.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file/file.h"
#include "engine/gui/panel_image.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;
using Settings = PanelImage::Settings;

namespace {

// Packs a panel image from settings text and a picture, and prints the settings of a packed one.
// The Fields table drives both directions: Set parses a value into Settings, WritePanelImage
// stores the members in table order, and Words prints them under the same keys. The file is the
// magic, a version byte, the settings and then the whole image file. Both directions pass the
// picture through SoftImageCopy before the engine loads it, so a picture stored for the GPU can be
// read without a device.
struct Field {
  const char* name;
  uint8_t Settings::*u8 = nullptr;
  float Settings::*f32 = nullptr;
  // Points to a whole array of four floats. Each table row sets one of the three member pointers,
  // and the null ones tell which kind it is not.
  float (Settings::*f32x4)[4] = nullptr;
};

// The row order is the byte order of the file: 4 single bytes, 20 floats and two groups of four
// floats, 4 + 80 + 32 = 116 bytes. A moved row would shift what the engine reads.
const Field Fields[] = {
    {"uniformColumns", &Settings::uniformColumns},
    {"extend", &Settings::extend},
    {"extendXRelative", &Settings::extendXRelative},
    {"extendYRelative", &Settings::extendYRelative},
    {"topLeftWidth", nullptr, &Settings::topLeftWidth},
    {"topRightWidth", nullptr, &Settings::topRightWidth},
    {"middleLeftWidth", nullptr, &Settings::middleLeftWidth},
    {"middleRightWidth", nullptr, &Settings::middleRightWidth},
    {"bottomLeftWidth", nullptr, &Settings::bottomLeftWidth},
    {"bottomRightWidth", nullptr, &Settings::bottomRightWidth},
    {"topHeight", nullptr, &Settings::topHeight},
    {"bottomHeight", nullptr, &Settings::bottomHeight},
    {"topLeftU", nullptr, &Settings::topLeftU},
    {"topRightU", nullptr, &Settings::topRightU},
    {"middleLeftU", nullptr, &Settings::middleLeftU},
    {"middleRightU", nullptr, &Settings::middleRightU},
    {"bottomLeftU", nullptr, &Settings::bottomLeftU},
    {"bottomRightU", nullptr, &Settings::bottomRightU},
    {"topV", nullptr, &Settings::topV},
    {"bottomV", nullptr, &Settings::bottomV},
    {"minimumWidth", nullptr, &Settings::minimumWidth},
    {"minimumHeight", nullptr, &Settings::minimumHeight},
    {"extensionX", nullptr, &Settings::extensionX},
    {"extensionY", nullptr, &Settings::extensionY},
    {"spare", nullptr, nullptr, &Settings::spare},
    {"padding", nullptr, nullptr, &Settings::padding},
};

int Values(const Field& f) { return f.f32x4 ? 4 : 1; }

// The count is checked first, so the indexing below stays within v and within the member. A
// refused value may leave a float member changed, but the caller then drops the settings.
bool Set(Settings& s, const Field& f, const std::vector<std::string>& v) {
  if (int(v.size()) != Values(f)) return false;
  char* end = nullptr;
  if (f.u8) {
    long n = strtol(v[0].c_str(), &end, 10);
    if (*end || end == v[0].c_str() || n < 0 || n > 255) return false;
    s.*f.u8 = uint8_t(n);
    return true;
  }
  // Points at the single float or at the first of the four, so one loop fills either kind.
  float* into = f.f32 ? &(s.*f.f32) : s.*f.f32x4;
  for (size_t i = 0; i < v.size(); i++) {
    into[i] = strtof(v[i].c_str(), &end);
    if (*end || end == v[i].c_str()) return false;
  }
  return true;
}

void PutF32(Bytes& out, float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

std::string Words(const Settings& s, const Field& f) {
  char text[128];
  // A row has 1 byte, 1 float or 4 floats, and %.9g keeps a float exact through text and back.
  if (f.u8) snprintf(text, sizeof text, "%d", s.*f.u8);
  else if (f.f32) snprintf(text, sizeof text, "%.9g", double(s.*f.f32));
  else {
    const float* v = s.*f.f32x4;
    snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
  }
  return text;
}

}  // namespace

bool WritePanelImage(const std::string& settings, const Bytes& imageFile, Bytes& out, std::string& error) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  if (!ParseLines(settings, lines, error)) return false;
  // The braces give each setting a defined start, its own default or zero, so a key left out does
  // not write stray memory.
  Settings s{};
  for (const auto& [key, values] : lines) {
    const Field* field = nullptr;
    // The names in the table differ, so at most one row matches; field stays null for an unknown
    // key.
    for (const Field& f : Fields)
      if (key == f.name) field = &f;
    if (!field) {
      error = "unknown key \"" + key + "\"";
      return false;
    }
    if (!Set(s, *field, values)) {
      error = "\"" + key + "\" takes " + std::to_string(Values(*field)) + " number(s)";
      return false;
    }
  }
  // The image must be one the engine reads (a device picture read as soft).
  Image check;
  // The soft copy serves the check alone. It has to outlive the File that reads from its memory.
  const Bytes soft = SoftImageCopy(imageFile);
  File f(soft.data(), int(soft.size()));
  if (!check.load(f)) {
    error = "the image is not one the engine reads";
    return false;
  }
  // out is replaced only once the settings and the picture have both passed.
  out = {'P', 'I', 'M', 'G', 1};
  for (const Field& field : Fields) {
    if (field.u8) out.push_back(s.*field.u8);
    else if (field.f32) PutF32(out, s.*field.f32);
    else
      for (float v : s.*field.f32x4) PutF32(out, v);
  }
  // The picture goes in as it was given, not as the soft copy, so one stored for the GPU stays so.
  out.insert(out.end(), imageFile.begin(), imageFile.end());
  return true;
}

bool DumpPanelImage(const Bytes& file, std::string& out, std::string& error) {
  // The picture follows the magic, the one-byte version and the settings
  // (version 0's stop before the padding).
  const size_t settings = file.size() > 4 && file[4] == 0 ? sizeof(Settings) - sizeof(Settings::padding)
                                                          : sizeof(Settings);
  // The offset tells where the picture starts: 5 + 116 = 121 for the bytes WritePanelImage writes,
  // and 105 for version 0, which lacks the 16 bytes of padding. This relies on Settings having the
  // same size in memory as in the file.
  const Bytes soft = SoftImageCopy(file, 5 + settings);
  PanelImage p;
  File f(soft.data(), int(soft.size()));
  if (!p.load(f)) {
    error = "not a panel image the engine reads";
    return false;
  }
  out += "PIMG panel image " + std::to_string(p.image.w()) + " x " + std::to_string(p.image.h()) + "\n";
  // Apart from the heading, the lines use the keys that WritePanelImage accepts.
  for (const Field& field : Fields) out += std::string(field.name) + " " + Words(p.settings, field) + "\n";
  return true;
}

}  // namespace ov_gui_writer
