// The sound bank's lookups, stores and least-recently-used eviction.
#include "engine/sound/sound_bank.h"

#include "engine/file/log.h"
#include "engine/sound/sound_debug.h"
#include "engine/sound/sound_stream.h"

namespace OV {

// Keeps decoded PCM of short sounds in memory and turns a stream into a reader over that memory.
// get() looks the name up and, if storing is enabled, has store() decode a missing one, then
// counts the stream as a reader; release() takes that count back. One lock guards the list, the
// index, the failed names and the running total, except that store() drops it while decoding. Only
// entries with a zero use count can be removed, by evict() or clear().
SoundBankClass SoundBank;

namespace {

// While this is set, get() refuses the thread, so a lookup made inside the open in store() cannot
// start another store of the same name.
thread_local bool DecodingForBank = false;

std::u16string Key(const Str& name) { return std::u16string(name.text(), size_t(name.length())); }

Str Quoted(const Str& name) {
  Str s = "\"";
  s += name;
  s += '"';
  return s;
}

void LogUsage(const char* what, const Str& name, int64_t size, int64_t total) {
  if (!SoundDebug()) return;
  Str line = what;
  line += Quoted(name);
  line += " (";
  line += int64_t(size / 1024);
  line += " KB, usage ";
  line += int64_t(total / 1024);
  line += " KB)";
  LogLine(line);
}

}  // namespace

bool SoundBankClass::get(SoundStream& stream, const Str& name) {
  if (DecodingForBank || !name.is()) return false;
  RecursiveLockGuard guard(lock_);
  SoundBankEntry* entry = nullptr;
  if (auto it = index_.find(Key(name)); it != index_.end()) {
    entry = it->second;
    if (SoundDebug()) {
      Str line = "[Snd] bank hit ";
      line += Quoted(name);
      LogLine(line);
    }
  } else if (enabled_) {
    entry = store(name);
  }
  if (!entry) return false;
  // Counted before the lock is released, because store() returns an entry with no readers that
  // another thread could evict. Each successful get() needs one release().
  entry->use_count++;
  entry->last_use = ++uses_;
  stream.openBank(*entry);
  return true;
}

void SoundBankClass::release(SoundBankEntry* entry) {
  if (!entry) return;
  RecursiveLockGuard guard(lock_);
  if (entry->use_count) entry->use_count--;
}

SoundBankEntry* SoundBankClass::store(const Str& name) {
  std::u16string key = Key(name);
  if (auto it = index_.find(key); it != index_.end()) return it->second;
  // A name that failed once is not decoded again until clear() forgets it.
  if (failed_.count(key)) return nullptr;

  lock_.unlock();  // decode outside the lock: another thread may store the name meanwhile
  SoundBankEntry fresh;
  bool ok = false;
  {
    SoundStream s;
    DecodingForBank = true;
    bool opened = s.open(name);
    DecodingForBank = false;
    // The limit is 2,097,152 bytes, about 11.9 seconds of 16-bit stereo at 44.1 kHz. Longer sounds
    // count as failed, like files that do not open.
    if (opened && s.size() >= 1 && s.size() <= EntryLimit) {
      fresh.data.resize(size_t(s.size()));
      size_t got = 0;
      for (int n; got < fresh.data.size() && (n = s.read(fresh.data.data() + got, int(fresh.data.size() - got))) > 0;)
        got += size_t(n);
      fresh.data.resize(got);
      fresh.data.shrink_to_fit();
      fresh.bytes = uint8_t(s.bytes());
      fresh.channels = uint8_t(s.channels());
      fresh.block = uint8_t(s.block());
      fresh.frequency = uint32_t(s.frequency());
      fresh.bit_rate = uint32_t(s.bitRate());
      fresh.size = int64_t(got);
      ok = got > 0;
    } else if (SoundDebug()) {
      Str line = "[Snd] bank skip ";
      line += Quoted(name);
      line += " (";
      if (opened) {
        line += int64_t(s.size());
        line += " bytes";
      } else {
        line += "open failed";
      }
      line += ")";
      LogLine(line);
    }
  }
  lock_.lock();

  if (!ok) {
    failed_.insert(key);
    return nullptr;
  }
  // If another thread stored the name during the decode, its entry wins and this copy is dropped,
  // so the index and total count the sound once.
  if (auto it = index_.find(key); it != index_.end()) return it->second;
  fresh.name = name;
  SoundBankEntry& e = entries_.emplace_back(std::move(fresh));
  index_[key] = &e;
  total_ += e.size;
  LogUsage("[Snd] bank store ", e.name, e.size, total_);
  e.last_use = ++uses_;
  e.use_count = 1;  // held while evicting
  evict();
  e.use_count = 0;
  return &e;
}

void SoundBankClass::evict() {
  while (total_ > Budget) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->use_count == 0 && (oldest == entries_.end() || it->last_use < oldest->last_use)) oldest = it;
    // The total may stay above the budget here; the next store tries again.
    if (oldest == entries_.end()) return;  // every entry is in use
    total_ -= oldest->size;
    LogUsage("[Snd] bank evict ", oldest->name, oldest->size, total_);
    index_.erase(Key(oldest->name));
    entries_.erase(oldest);
  }
}

void SoundBankClass::enable(bool on) {
  RecursiveLockGuard guard(lock_);
  enabled_ = on;
}

int64_t SoundBankClass::total() const {
  RecursiveLockGuard guard(lock_);
  return total_;
}

bool SoundBankClass::has(const Str& name) const {
  RecursiveLockGuard guard(lock_);
  return index_.count(Key(name)) != 0;
}

bool SoundBankClass::failed(const Str& name) const {
  RecursiveLockGuard guard(lock_);
  return failed_.count(Key(name)) != 0;
}

void SoundBankClass::clear() {
  RecursiveLockGuard guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Entries in use stay indexed and counted in the total, as streams still read their memory.
    if (it->use_count) {
      ++it;
      continue;
    }
    total_ -= it->size;
    index_.erase(Key(it->name));
    it = entries_.erase(it);
  }
  failed_.clear();
}

}  // namespace OV
