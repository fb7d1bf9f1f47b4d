// Dump: the file's magic picks the reader.
#include <algorithm>

#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

bool DumpFont(const Bytes& file, std::string& out, std::string& error);
bool DumpPanelImage(const Bytes& file, std::string& out, std::string& error);
bool DumpPanel(const Bytes& file, std::string& out, std::string& error);
bool DumpTextStyle(const Bytes& file, std::string& out, std::string& error);
bool DumpSkin(const Bytes& file, std::string& out, std::string& error);

bool Dump(const Bytes& file, std::string& out, std::string& error) {
  const std::string magic(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 4)));
  if (magic == "FONT") return DumpFont(file, out, error);
  if (magic == "PIMG") return DumpPanelImage(file, out, error);
  if (magic == "GSTL") return DumpPanel(file, out, error);
  if (magic == "TXDS") return DumpTextStyle(file, out, error);
  if (magic == "GSKN") return DumpSkin(file, out, error);
  error = "not a FONT, PIMG, GSTL, TXDS or GSKN file";
  return false;
}

}  // namespace ov_gui_writer
