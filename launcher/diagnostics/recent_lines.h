// The newest log lines in a preallocated ring, filled on the logging thread.
// The crash log tail gets its lines behind the log writer, batch by batch, so
// at a crash it lacks the lines still queued; the crash handler takes those
// from here. Each line carries the writer's sequence number; the tail's side
// publishes how far it got. Writing and reading take no lock and allocate
// nothing; the reader is async-signal-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ivn::recent_lines {

inline constexpr int kSlots = 256;
inline constexpr int kSlotBytes = 256;  // 64 KiB in all; longer lines keep their end

// Stores line number seq (from 1, rising); text without or with its line end.
void add(uint64_t seq, const char* text, size_t size);
// The tail holds every line up to seq.
void tailedThrough(uint64_t seq);
uint64_t tailed();

// Writes to fd, with write(2) only, the lines after the tail's last one that
// the ring still holds, oldest first, each ended by "\n". Returns the count.
int writeUntailed(int fd);
// The same lines as one text, for callers outside a signal handler.
std::string untailedText();

void resetForTest();

}  // namespace ivn::recent_lines
