#include "launcher/diagnostics/recent_lines.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ivn::recent_lines {
namespace {

// A slot is a seqlock: its number is 0 while it is written, the line's
// number once the bytes are in. The bytes are stored with release and read
// with acquire (no separate fences): a reader that sees any byte of a later
// write then sees that write's 0 in the number.
struct Slot {
  std::atomic<uint64_t> seq{0};
  std::atomic<uint32_t> size{0};
  std::atomic<uint64_t> words[kSlotBytes / 8];
};
constexpr int kWords = kSlotBytes / 8;

Slot ring[kSlots];
std::atomic<uint64_t> newest{0};
std::atomic<uint64_t> tailSeq{0};

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

}  // namespace

void add(uint64_t seq, const char* text, size_t size) {
  if (seq == 0) return;
  if (size > 0 && text[size - 1] == '\n') --size;
  if (size > kSlotBytes) {
    text += size - kSlotBytes;
    size = kSlotBytes;
  }
  Slot& slot = ring[seq % kSlots];
  slot.seq.store(0, std::memory_order_relaxed);
  uint64_t words[kWords];
  if (size > 0) words[(size - 1) / 8] = 0;  // the last word's spare bytes
  std::memcpy(words, text, size);
  slot.size.store(uint32_t(size), std::memory_order_release);
  for (size_t i = 0; i < (size + 7) / 8; ++i) slot.words[i].store(words[i], std::memory_order_release);
  slot.seq.store(seq, std::memory_order_release);
  uint64_t seen = newest.load(std::memory_order_relaxed);
  while (seen < seq && !newest.compare_exchange_weak(seen, seq, std::memory_order_release)) {
  }
}

void tailedThrough(uint64_t seq) { tailSeq.store(seq, std::memory_order_release); }
uint64_t tailed() { return tailSeq.load(std::memory_order_acquire); }

namespace {

// Hands each untailed line (with its "\n") to sink(bytes, size), oldest first.
template <typename Sink> int forEachUntailed(Sink&& sink) {
  uint64_t last = newest.load(std::memory_order_acquire);
  uint64_t first = tailSeq.load(std::memory_order_acquire) + 1;
  if (last >= kSlots && first < last - kSlots + 1) first = last - kSlots + 1;
  int written = 0;
  uint64_t words[kWords + 1];
  char* line = reinterpret_cast<char*>(words);
  for (uint64_t seq = first; seq <= last; ++seq) {
    const Slot& slot = ring[seq % kSlots];
    if (slot.seq.load(std::memory_order_acquire) != seq) continue;
    uint32_t size = slot.size.load(std::memory_order_acquire);
    if (size > kSlotBytes) continue;
    for (uint32_t i = 0; i < (size + 7) / 8; ++i) words[i] = slot.words[i].load(std::memory_order_acquire);
    if (slot.seq.load(std::memory_order_relaxed) != seq) continue;  // overwritten while read
    line[size] = '\n';
    sink(line, size + 1);
    ++written;
  }
  return written;
}

}  // namespace

int writeUntailed(int fd) {
  return forEachUntailed([fd](const char* bytes, size_t size) { writeAll(fd, bytes, size); });
}

std::string untailedText() {
  std::string text;
  forEachUntailed([&text](const char* bytes, size_t size) { text.append(bytes, size); });
  return text;
}

void resetForTest() {
  for (Slot& slot : ring) slot.seq.store(0);
  newest.store(0);
  tailSeq.store(0);
}

}  // namespace ivn::recent_lines
