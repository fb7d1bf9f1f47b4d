// Dump: the file's magic picks the reader. With a folder, skins and panels
// load what they refer to from it (without a device: pictures stored for the
// GPU are read soft), and every reference that could not be loaded is said.
#include <algorithm>
#include <vector>

#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

bool DumpFont(const Bytes& file, std::string& out, std::string& error);
bool DumpPanelImage(const Bytes& file, std::string& out, std::string& error);
bool DumpPanel(const Bytes& file, std::string& out, std::string& error, bool load);
bool DumpTextStyle(const Bytes& file, std::string& out, std::string& error);
bool DumpSkin(const Bytes& file, std::string& out, std::string& error, bool load);

namespace {

std::vector<std::string> NotLoaded;

// The data path the folder and the log's "can't load" lines gathered, while
// a reader loads what the file refers to.
struct LoadingFrom {
  const OV::Str savedPath = OV::DataPath();
  void (*const savedLog)(const OV::Str&) = OV::LogCallback;
  explicit LoadingFrom(const std::string& folder) {
    NotLoaded.clear();
    OV::SetDataPath(OV::Str((folder.empty() ? std::string(".") : folder).c_str()));
    OV::LogCallback = [](const OV::Str& line) {
      OV::Str8 text(line);
      std::string s = text.text();
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (s.find("can't load") != std::string::npos) NotLoaded.push_back(s);
    };
  }
  ~LoadingFrom() {
    OV::LogCallback = savedLog;
    OV::SetDataPath(savedPath);
  }
};

}  // namespace

bool Dump(const Bytes& file, std::string& out, std::string& error, const std::string* folder) {
  const std::string magic(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 4)));
  if (magic == "FONT") return DumpFont(file, out, error);
  if (magic == "PIMG") return DumpPanelImage(file, out, error);
  if (magic == "TXDS") return DumpTextStyle(file, out, error);
  if (magic == "GSTL" || magic == "GSKN") {
    if (!folder) return magic == "GSTL" ? DumpPanel(file, out, error, false) : DumpSkin(file, out, error, false);
    LoadingFrom from(*folder);
    const bool ok = magic == "GSTL" ? DumpPanel(file, out, error, true) : DumpSkin(file, out, error, true);
    for (const std::string& line : NotLoaded) out += "not loaded: " + line + "\n";
    return ok;
  }
  error = "not a FONT, PIMG, GSTL, TXDS or GSKN file";
  return false;
}

}  // namespace ov_gui_writer
