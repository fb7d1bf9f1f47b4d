// SoundBank: fully decoded copies of short sounds, keyed by file name, so a
// sound played again does not decode its file again. Lookups always run;
// storing on a miss is off until enabled. Entries of 1 byte to 2 MiB of PCM,
// evicted least recently used above 64 MiB, never while a stream reads one.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/str.h"
#include "engine/misc/lock.h"

namespace OV {

class SoundStream;

struct SoundBankEntry {
  Str name;
  std::vector<uint8_t> data;  // PCM
  uint8_t bytes = 0, channels = 0, block = 0;
  uint32_t frequency = 0, bit_rate = 0;
  int64_t size = 0;
  uint32_t use_count = 0;  // streams reading this entry
  uint32_t last_use = 0;   // the use counter at the last hit or store
};

class SoundBankClass {
 public:
  static constexpr int64_t Budget = 64 << 20;
  static constexpr int64_t EntryLimit = 2 << 20;

  // On a hit turns the stream into raw PCM over the entry's memory; on a miss
  // stores the name first when enabled. False for the calling thread while it
  // decodes for the bank.
  bool get(SoundStream& stream, const Str& name);
  void release(SoundBankEntry* entry);  // a stream stopped reading it

  void enable(bool on);
  bool enabled() const { return enabled_; }
  int64_t total() const;
  bool has(const Str& name) const;
  bool failed(const Str& name) const;
  // Drops every entry no stream reads and forgets the failed names.
  void clear();

 private:
  SoundBankEntry* store(const Str& name);  // bank lock held; released while decoding
  void evict();

  mutable RecursiveLock lock_;
  std::list<SoundBankEntry> entries_;  // addresses stay fixed
  std::unordered_map<std::u16string, SoundBankEntry*> index_;
  std::unordered_set<std::u16string> failed_;
  int64_t total_ = 0;
  uint32_t uses_ = 0;
  bool enabled_ = false;
};
extern SoundBankClass SoundBank;

}  // namespace OV
