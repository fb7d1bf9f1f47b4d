// The reports held on disk. The input is a list of files for a fresh reports
// folder: a byte picks the name from a small table (a report's event, its
// tail, its sending mark, a stray name, a folder), two bytes the length, then
// the content. Listing keeps only whole reports, oldest first, and leaves no
// file of anything else behind; a report that loads has an event in braces
// and the tail on disk; one that does not is gone; settling the claims leaves
// no mark. A report stored from what loaded loads back the same.
#include <filesystem>
#include <fstream>
#include <set>

#include "fuzz_bytes.h"
#include "launcher/diagnostics/crash_reports.h"
#include "scratch.h"
#include "text_checks.h"

namespace fs = std::filesystem;
using namespace ivn;
using ov_fuzz::Require;

namespace {

const char* const kNames[] = {
    "0123456789abcdef0123456789abcdef.json",    "0123456789abcdef0123456789abcdef.tail",
    "0123456789abcdef0123456789abcdef.sending", "fedcba9876543210fedcba9876543210.json",
    "fedcba9876543210fedcba9876543210.tail",    "fedcba9876543210fedcba9876543210.sending",
    "0123456789ABCDEF0123456789ABCDEF.json",    "0123.json",
    "notes.txt",                                "fedcba9876543210fedcba9876543210.json/",
};

void Write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const fs::path folder = fs::path(ov_fuzz::ScratchFolder("held_reports")) / "reports";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder);

  ov_fuzz::Bytes in{data, size};
  while (in.left() > 0) {
    const std::string name = in.pick(kNames);
    const size_t length = std::min<size_t>(in.u16(), in.left());
    const std::string content(reinterpret_cast<const char*>(in.rest()), length);
    in.at += length;
    if (name.back() == '/') {
      fs::create_directories(folder / name, error);
      Write(folder / name / "inner", content);
    } else if (!fs::is_directory(folder / name)) {
      Write(folder / name, content);
    }
  }

  std::vector<std::string> dropped;
  const std::vector<std::string> ids = listReports(folder.string(), &dropped);
  const std::set<std::string> listed(ids.begin(), ids.end());
  Require(listed.size() == ids.size());
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    Require(name.size() > 33 && listed.count(name.substr(0, 32)) && entry.is_regular_file());
  }

  for (const std::string& id : ids) {
    HeldReport report;
    const bool loaded = loadReport(folder.string(), id, report);
    const fs::path event = folder / (id + ".json");
    Require(loaded == fs::exists(event));
    if (!loaded) {
      Require(!fs::exists(folder / (id + ".tail")) && !fs::exists(folder / (id + ".sending")));
      continue;
    }
    Require(report.id == id && report.event.size() > 2 && report.event.front() == '{' && report.event.back() == '}');
    Require(report.tail.empty() || fs::exists(folder / (id + ".tail")));

    const std::string copy = (fs::path(ov_fuzz::ScratchFolder("held_reports")) / "copy").string();
    fs::remove_all(copy, error);
    Require(storeReport(copy, report));
    HeldReport back;
    Require(loadReport(copy, id, back) && back.event == report.event && back.tail == report.tail);
  }

  settleClaims(folder.string());
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    Require(entry.path().extension() != ".sending");
  return 0;
}
