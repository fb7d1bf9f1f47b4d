// The machine's memory figures for the allocation-failure report. They come from
// /proc/meminfo (physical) and sysinfo (swap); the virtual figure is physical plus
// swap, and the paged figure is the same as the virtual one, so the report carries
// its physical and virtual lines only. Runs on the failure path: no allocation.
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/alloc.h"

namespace OV {

namespace {

// /proc/meminfo is about 1.5 KiB; the two fields used sit in its first lines.
constexpr int MemInfoBytes = 8192;

// Reads the value in KiB of "<key>:" from /proc/meminfo text; -1 when missing.
int64_t MemInfoKiB(const char* text, const char* key) {
  size_t key_len = std::strlen(key);
  for (const char* line = text; *line;) {
    if (!std::strncmp(line, key, key_len) && line[key_len] == ':') {
      const char* p = line + key_len + 1;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p < '0' || *p > '9') return -1;
      int64_t value = 0;
      for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
      return value;
    }
    const char* next = std::strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  return -1;
}

// Fills text (zero-terminated) with /proc/meminfo; false when it cannot be read.
bool ReadMemInfo(char (&text)[MemInfoBytes]) {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t total = 0;
  while (total < MemInfoBytes - 1) {
    ssize_t n = read(fd, text + total, size_t(MemInfoBytes - 1 - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  close(fd);
  text[total] = 0;
  return total > 0;
}

}  // namespace

bool GetMemStats(MemStats& stats) {
  stats = MemStats{};
  struct sysinfo info;
  if (sysinfo(&info) != 0) return false;
  int64_t unit = info.mem_unit ? int64_t(info.mem_unit) : 1;

  // MemAvailable counts the page cache the kernel can give back; sysinfo's freeram
  // does not, and stands in only on kernels without the field.
  int64_t avail_phys = int64_t(info.freeram) * unit;
  int64_t total_phys = int64_t(info.totalram) * unit;
  char text[MemInfoBytes];
  if (ReadMemInfo(text)) {
    int64_t avail = MemInfoKiB(text, "MemAvailable");
    int64_t total = MemInfoKiB(text, "MemTotal");
    if (avail >= 0) avail_phys = avail * 1024;
    if (total > 0) total_phys = total * 1024;
  }

  stats.avail_phys = avail_phys;
  stats.total_phys = total_phys;
  stats.avail_virt = avail_phys + int64_t(info.freeswap) * unit;
  stats.total_virt = total_phys + int64_t(info.totalswap) * unit;
  stats.avail_page = stats.avail_virt;
  stats.total_page = stats.total_virt;
  if (stats.total_virt)
    stats.usage = int32_t((stats.total_virt - stats.avail_virt) * 100 / stats.total_virt);
  return true;
}

}  // namespace OV
