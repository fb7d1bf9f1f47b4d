/*
 * Keeps held reports as plain files in one folder, with no index beside them: each call takes the
 * folder, and the listing is the only state. listReports sweeps out strays and sorts what is left,
 * and capReports and settleClaims both work from that result. The sending mark acts as a lock made
 * of a file, taken by claimReport and ended by releaseReport or by removal of the whole report.
 * settleClaims clears marks without asking who holds them, so it has to run before uploads start.
 */
#include "launcher/diagnostics/crash_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "launcher/common/private_folders.h"
#include "launcher/common/regular_file.h"
#include "launcher/diagnostics/log_tail.h"

namespace fs = std::filesystem;

namespace ivn {
namespace {

constexpr size_t kMaxEventBytes = 1 << 20;
constexpr size_t kMaxTailBytes = 1 << 20;

// Exactly 32 lowercase hex digits. An uppercase or dashed id fails, and listReports then deletes
// its files as strays.
bool isEventId(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

bool readBoundedFile(const std::string& path, size_t max, std::string& out) {
  return readRegularFile(path, max, out) == FileRead::Read;
}

bool storeReport(const std::string& folder, const HeldReport& report) {
  if (!makePrivateFolders(folder)) return false;
  fs::path base = fs::path(folder) / report.id;
  // If the event write below fails, this tail is left alone and the next listReports sweeps it up.
  if (!report.tail.empty() && !writeFileAtomically(base.string() + ".tail", report.tail)) return false;
  return writeFileAtomically(base.string() + ".json", report.event);
}

std::vector<std::string> listReports(const std::string& folder, std::vector<std::string>* dropped) {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::vector<fs::path> stray;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    fs::path name = entry.path().filename();
    std::string stem = name.stem().string(), ext = name.extension().string();
    if (ext == ".json" && isEventId(stem) && entry.is_regular_file(error)) {
      found.emplace_back(entry.last_write_time(error), stem);
      continue;
    }
    // A tail or mark stays only as a file beside an event file: a folder of
    // either name is a stray (a mark folder would hold its report off for good).
    if ((ext == ".tail" || ext == ".sending") && isEventId(stem) && entry.is_regular_file(error) &&
        fs::is_regular_file(fs::path(folder) / (stem + ".json"), error))
      continue;
    stray.push_back(entry.path());
  }
  // Strays go only after the walk, so the folder does not change under its iterator. One may be a
  // folder, hence remove_all.
  for (const fs::path& path : stray) {
    fs::remove_all(path, error);
    if (dropped) dropped->push_back(path.filename().string());
  }
  // Pairs sort by write time first, and equal times fall back to the id, which keeps the order
  // stable between calls.
  std::sort(found.begin(), found.end());
  std::vector<std::string> ids;
  for (auto& [time, id] : found) ids.push_back(id);
  return ids;
}

bool loadReport(const std::string& folder, const std::string& id, HeldReport& out) {
  fs::path base = fs::path(folder) / id;
  HeldReport report;
  report.id = id;
  // Only the size and the outer braces are checked, not the JSON itself. A bare "{}" has size 2
  // and counts as damaged.
  bool whole = readBoundedFile(base.string() + ".json", kMaxEventBytes, report.event) && report.event.size() > 2 &&
               report.event.front() == '{' && report.event.back() == '}';
  std::error_code error;
  // A missing tail is normal, but one that exists and cannot be read within the limit condemns the
  // whole report.
  if (whole && fs::exists(base.string() + ".tail", error))
    whole = readBoundedFile(base.string() + ".tail", kMaxTailBytes, report.tail);
  if (!whole) {
    removeReport(folder, id);
    return false;
  }
  out = std::move(report);
  return true;
}

void removeReport(const std::string& folder, const std::string& id) {
  std::error_code error;
  fs::path base = fs::path(folder) / id;
  // The event goes first: if the process stops here, the leftovers are strays for listReports, not
  // a report that lost its tail.
  fs::remove(base.string() + ".json", error);
  fs::remove(base.string() + ".tail", error);
  fs::remove(base.string() + ".sending", error);
}

int capReports(const std::string& folder, size_t max) {
  std::vector<std::string> ids = listReports(folder, nullptr);
  int removed = 0;
  // Written as a sum because ids.size() - max would wrap when there are fewer reports than max.
  // With 5 ids and max 3, indexes 0 and 1 go, the two oldest.
  for (size_t i = 0; i + max < ids.size(); ++i, ++removed) removeReport(folder, ids[i]);
  return removed;
}

// --- Reports being sent ---

namespace {
std::string markPath(const std::string& folder, const std::string& id) {
  return (fs::path(folder) / (id + ".sending")).string();
}
}  // namespace

bool claimReport(const std::string& folder, const std::string& id) {
  // O_EXCL makes the check and the creation one step, so two uploads cannot both win. Other
  // failures, such as a missing folder, also read as not claimed.
  const int fd = ::open(markPath(folder, id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void markReportAnswered(const std::string& folder, const std::string& id) {
  writeFileAtomically(markPath(folder, id), "answered\n");
}

void releaseReport(const std::string& folder, const std::string& id) {
  std::error_code error;
  fs::remove(markPath(folder, id), error);
}

std::vector<std::string> settleClaims(const std::string& folder) {
  std::vector<std::string> answered;
  for (const std::string& id : listReports(folder, nullptr)) {
    // Only a mark that says so is an answer; one that cannot be read (too
    // long, damaged) goes like an unanswered one, or it would hold the report
    // off every later upload.
    std::string mark;
    if (readBoundedFile(markPath(folder, id), 64, mark) && mark.rfind("answered", 0) == 0) {
      removeReport(folder, id);
      answered.push_back(id);
      continue;
    }
    releaseReport(folder, id);
  }
  return answered;
}

}  // namespace ivn
