// ov_gui_writer: the files of the engine GUI written from their sources, and
// read back into words.
//   WriteFont       a face rasterised with FreeType at a pixel height into
//                   two-channel pages (red coverage, green shadow): FONT 6
//   WritePanelImage settings as text and an image file: PIMG 1
//   WritePanel      fields and image ids as text: GSTL 9
//   WriteTextStyle  fields as text: TXDS 4
//   WriteSkin       record fields as text: GSKN 2
//   DrawImage       the default skin's pictures (frame, shadow, spot, arrows): IMG
//   Dump            any of the five, through the engine's own readers
//   WriteGuiTree    GUI objects in their stored forms with their parents: GTRE
// Texts are lines of "key value..." ('#' starts a comment); a key left out
// keeps its default.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OV {
class File;
class GuiObj;
}  // namespace OV

namespace ov_gui_writer {

using Bytes = std::vector<uint8_t>;

struct FontOptions {
  std::string face;  // a file FreeType opens (TrueType, OpenType, PCF, also gzipped)
  int faceIndex = 0;
  int pixelHeight = 32;  // the line height; 0 for a bitmap face: its own size
  std::vector<std::pair<char32_t, char32_t>> ranges = {{0x20, 0x7E}, {0xA0, 0xFF}};  // inclusive
  int pageSize = 512;
  int shadow = 1;        // the shadow mask: coverage grown by this many pixels, moved right and down by it
  bool gpuPages = false; // pages stored for the GPU (mode 0) rather than soft
};

bool WriteFont(const FontOptions& options, Bytes& out, std::string& error);
bool WritePanelImage(const std::string& settings, const Bytes& imageFile, Bytes& out, std::string& error);
bool WritePanel(const std::string& text, Bytes& out, std::string& error);
bool WriteTextStyle(const std::string& text, Bytes& out, std::string& error);
bool WriteSkin(const std::string& text, Bytes& out, std::string& error);
bool DrawImage(const std::string& shape, int size, const uint8_t (&colour)[4], bool gpu, Bytes& out,
               std::string& error);
// folder: skins and panels load their references from it, and the words end
// with a "not loaded: ..." line for each that could not be loaded.
bool Dump(const Bytes& file, std::string& out, std::string& error, const std::string* folder = nullptr);

// A scene of GUI objects read from a GTRE file: buttons, tabs, texts and
// windows, each on the desktop or in a window read before it.
struct GuiTree {
  std::vector<std::unique_ptr<OV::GuiObj>> objects;
  std::vector<int> parents;  // index into objects; -1: the desktop
  GuiTree() = default;
  GuiTree(const GuiTree&) = delete;
  GuiTree& operator=(const GuiTree&) = delete;
  ~GuiTree();
  void clear();
  void place(OV::GuiObj& desktop);  // each object into its parent's child list
};
// objects: each with the index of its parent before it (-1: the desktop).
bool WriteGuiTree(const std::vector<std::pair<const OV::GuiObj*, int>>& objects, Bytes& out, std::string& error);
bool ReadGuiTree(OV::File& f, GuiTree& tree, std::string& error);

// The IMG file starting at byte `at` of file, marked soft when it is stored
// for the GPU (2D, 3D or cube): the same texels, read without a device.
// Anything else comes back as it was.
Bytes SoftImageCopy(const Bytes& file, size_t at = 0);

// "key value..." lines without comments and blank lines; false (error set)
// when a line has no value.
bool ParseLines(const std::string& text, std::vector<std::pair<std::string, std::vector<std::string>>>& lines,
                std::string& error);

}  // namespace ov_gui_writer
