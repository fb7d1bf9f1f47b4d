// The compact heightfield's raw form, its checks, its compressed form and the
// removal of unwalkable spans.
//
// Map: arrays | raw form | checks | compressed form | null-span removal
#include "engine/world/compact_heightfield.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/base/exit.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"

namespace OV {
namespace {

// LoadChf accepts this value alone, so changing the field order or widths written by SaveChf calls
// for a new number here.
constexpr uint32_t ChfVersion = 0;
// Stored bytes per record, which LoadChf uses for its size check: a cell is one packed 32-bit
// word, a span is y (2), reg (2) and the packed con and h (4). Areas are counted apart, at one
// byte a span.
constexpr int CellBytes = 4, SpanBytes = 8;

// Null stands both for a count of zero and for a failed allocation, so callers must test the count
// as well. The memory comes from rcAlloc because FreeChf releases it with rcFree.
template <typename T> T* AllocArray(int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<T*>(rcAlloc(size_t(n) * sizeof(T), RC_ALLOC_PERM));
}

// The index takes the low 24 bits and the count the top 8: index 5 with count 2 gives 0x02000005.
// LoadChf splits the word with the same mask and shift, so the two must change together.
uint32_t PackCell(const rcCompactCell& c) { return uint32_t(c.index) | uint32_t(c.count) << 24; }
// The con field holds four links of 6 bits, one per direction, which fill exactly the 24 bits
// below h.
uint32_t PackSpan(const rcCompactSpan& s) { return uint32_t(s.con) | uint32_t(s.h) << 24; }

}  // namespace

// --- Arrays ---
void FreeChf(rcCompactHeightfield& chf) {
  // The pointers must be null or come from rcAlloc. LoadChf calls this before reading, so the same
  // holds for a heightfield handed to it.
  rcFree(chf.cells);
  rcFree(chf.spans);
  rcFree(chf.dist);
  rcFree(chf.areas);
  chf.cells = nullptr;
  chf.spans = nullptr;
  chf.dist = nullptr;
  chf.areas = nullptr;
  // The counts go to zero together with the pointers, so an emptied heightfield still passes
  // ChfValid and is skipped by RemoveNullSpans.
  chf.width = chf.height = chf.spanCount = 0;
  chf.walkableHeight = chf.walkableClimb = chf.borderSize = 0;
  chf.maxDistance = chf.maxRegions = 0;
  std::fill(chf.bmin, chf.bmin + 3, 0.0f);
  std::fill(chf.bmax, chf.bmax + 3, 0.0f);
  chf.cs = chf.ch = 0;
}

// --- Raw form ---
bool SaveChf(const rcCompactHeightfield& chf, File& f) {
  f.putVarUInt(ChfVersion);
  // LoadChf reads these six back into v[0] to v[5] by position, so the order here is part of the
  // format.
  for (int v : {chf.width, chf.height, chf.spanCount, chf.walkableHeight, chf.walkableClimb, chf.borderSize})
    f.putVarUInt(uint32_t(v));
  f.putVarUInt(chf.maxDistance).putVarUInt(chf.maxRegions);
  f.put(chf.bmin);
  f.put(chf.bmax);
  f.put(chf.cs);
  f.put(chf.ch);
  int64_t cells = int64_t(chf.width) * chf.height;
  for (int64_t i = 0; i < cells; i++) f.put(PackCell(chf.cells[i]));
  for (int i = 0; i < chf.spanCount; i++) {
    const rcCompactSpan& s = chf.spans[i];
    f.put(uint16_t(s.y));
    f.put(uint16_t(s.reg));
    f.put(PackSpan(s));
  }
  if (chf.spanCount > 0) f.put(chf.areas, chf.spanCount);
  // The flag byte is written even without distances, because LoadChf reads it in every case. With
  // no spans it is 0 even if dist is set.
  uint8_t has_dist = chf.dist != nullptr && chf.spanCount > 0;
  f.put(has_dist);
  if (has_dist) f.put(chf.dist, chf.spanCount * int(sizeof(uint16_t)));
  return f.ok;
}

bool LoadChf(rcCompactHeightfield& chf, File& f) {
  FreeChf(chf);
  uint32_t version = 0, v[6] = {}, max_dist = 0, max_regions = 0;
  f.getVarUInt(version);
  for (uint32_t& x : v) f.getVarUInt(x);
  f.getVarUInt(max_dist).getVarUInt(max_regions);
  // The reads above are not tested one by one: ok is looked at once here, before any of the values
  // is used.
  if (!f.ok || version != ChfVersion) return false;
  constexpr uint32_t IntMax = uint32_t(std::numeric_limits<int32_t>::max());
  // The bounds match the destination fields: the six sizes become int and must not turn negative,
  // and the last two become 16-bit values that would otherwise be cut short.
  if (std::any_of(v, v + 6, [](uint32_t x) { return x > IntMax; }) || max_dist > 0xFFFF || max_regions > 0xFFFF)
    return false;
  // Every array is held against the bytes left before it is allocated (the
  // products cannot overflow: each factor is below 2^31).
  int64_t cells = int64_t(v[0]) * int64_t(v[1]), spans = v[2];
  if (cells > f.left() / CellBytes) return false;  // before the product below can overflow
  // The 32 bytes are bmin and bmax (12 each) plus cs and ch (4 each), and the final 1 is the
  // distance flag. A grid of 2 x 2 cells with 3 spans needs 32 + 16 + 27 + 1 = 76 bytes.
  int64_t need = 32 + cells * CellBytes + spans * (SpanBytes + 1) + 1;
  if (need > f.left()) return false;

  chf.width = int(v[0]);
  chf.height = int(v[1]);
  chf.spanCount = int(v[2]);
  chf.walkableHeight = int(v[3]);
  chf.walkableClimb = int(v[4]);
  chf.borderSize = int(v[5]);
  chf.maxDistance = uint16_t(max_dist);
  chf.maxRegions = uint16_t(max_regions);
  f.get(chf.bmin);
  f.get(chf.bmax);
  f.get(chf.cs);
  f.get(chf.ch);
  chf.cells = AllocArray<rcCompactCell>(cells);
  chf.spans = AllocArray<rcCompactSpan>(spans);
  chf.areas = AllocArray<unsigned char>(spans);
  // A null array is a failure only where its count is not zero, since AllocArray gives null for an
  // empty one too.
  if ((cells && !chf.cells) || (spans && (!chf.spans || !chf.areas))) {
    FreeChf(chf);
    return false;
  }
  for (int64_t i = 0; i < cells; i++) {
    uint32_t c = 0;
    f.get(c);
    chf.cells[i].index = c & 0xFFFFFF;
    chf.cells[i].count = c >> 24;
  }
  for (int64_t i = 0; i < spans; i++) {
    uint16_t y = 0, reg = 0;
    uint32_t packed = 0;
    f.get(y);
    f.get(reg);
    f.get(packed);
    rcCompactSpan& s = chf.spans[i];
    s.y = y;
    s.reg = reg;
    s.con = packed & 0xFFFFFF;
    s.h = packed >> 24;
  }
  if (spans) f.get(chf.areas, int(spans));
  uint8_t has_dist = 0;
  f.get(has_dist);
  if (has_dist == 1 && f.ok) {
    // The size check above counted only the flag, as the distances are optional. Their two bytes a
    // span are therefore held against the remaining bytes here, before the allocation.
    if (spans * 2 > f.left()) f.ok = 0;
    else if (spans) {
      chf.dist = AllocArray<unsigned short>(spans);
      if (!chf.dist) f.ok = 0;
      else f.get(chf.dist, int(spans * 2));
    }
  }
  // The check comes last because it walks the filled cells and spans. Every failure past this
  // point of the read ends in FreeChf, so the caller never sees half a heightfield.
  if (!f.ok || !ChfValid(chf)) {
    FreeChf(chf);
    return false;
  }
  return true;
}

// --- Checks ---
bool ChfValid(const rcCompactHeightfield& chf) {
  if (chf.width < 0 || chf.height < 0 || chf.spanCount < 0) return false;
  int64_t cells = int64_t(chf.width) * chf.height;
  if (cells > 0 && !chf.cells) return false;
  if (chf.spanCount > 0 && (!chf.spans || !chf.areas)) return false;
  if (cells == 0) return true;  // a side of 0 with a long other side: nothing to walk
  // Cell ranges lie inside the span array, in order and apart from each other
  // (as Recast lays them out), so every span belongs to one cell at most.
  int64_t end = 0;
  // This pass must finish before the next one, which indexes spans by these ranges without testing
  // them again. Empty cells are skipped, so their index may hold anything.
  for (int64_t i = 0; i < cells; i++) {
    const rcCompactCell& c = chf.cells[i];
    if (!c.count) continue;
    if (c.index < end || int64_t(c.index) + c.count > chf.spanCount) return false;
    end = int64_t(c.index) + c.count;
  }
  for (int y = 0; y < chf.height; y++)
    for (int x = 0; x < chf.width; x++) {
      const rcCompactCell& c = chf.cells[x + int64_t(y) * chf.width];
      for (unsigned i = c.index, end = c.index + c.count; i < end; i++)
        for (int dir = 0; dir < 4; dir++) {
          int con = rcGetCon(chf.spans[i], dir);
          if (con == RC_NOT_CONNECTED) continue;
          int nx = x + rcGetDirOffsetX(dir), ny = y + rcGetDirOffsetY(dir);
          if (nx < 0 || ny < 0 || nx >= chf.width || ny >= chf.height) return false;
          // A link is a position within the neighbour's own range, not an index into the whole
          // span array: with a count of 3 there, only links 0, 1 and 2 pass.
          if (unsigned(con) >= chf.cells[nx + int64_t(ny) * chf.width].count) return false;
        }
    }
  return true;
}

// --- Compressed form ---
void SetChfCompressed(const rcCompactHeightfield& chf, Mems<uint8_t>& out) {
  File raw, packed;
  raw.openWriteMemBlocks(65536);
  packed.openWriteMemBlocks(65536);
  // Both files are rewound after writing, so that Compress reads the raw form from its start and
  // the copy below reads the packed form from its start. The chain stops at the first step that
  // fails.
  bool ok = SaveChf(chf, raw) && raw.pos(0) && Compress(raw, packed, COMPRESS_LZMA, 9, false) && packed.pos(0);
  if (!ok) Exit(u"SetChfCompressed");
  out.setNumDiscard(int(packed.size()));
  if (out.elms() && !packed.get(out.data(), out.elms())) Exit(u"SetChfCompressed");
}

// --- Null-span removal ---
void RemoveNullSpans(rcCompactHeightfield& chf) {
  if (int64_t(chf.width) * chf.height == 0) return;
  // Only spans that belong to a cell are counted, and the copy below visits the same ones, so kept
  // is the exact size of the new arrays.
  int kept = 0, dropped = 0;
  for (int i = 0, cells = chf.width * chf.height; i < cells; i++) {
    const rcCompactCell& c = chf.cells[i];
    for (unsigned j = c.index, end = c.index + c.count; j < end; j++) (chf.areas[j] == RC_NULL_AREA ? dropped : kept)++;
  }
  if (!dropped) return;
  rcCompactSpan* new_spans = AllocArray<rcCompactSpan>(kept);
  unsigned char* new_areas = AllocArray<unsigned char>(kept);
  unsigned short* new_dist = chf.dist ? AllocArray<unsigned short>(kept) : nullptr;
  if (kept && (!new_spans || !new_areas || (chf.dist && !new_dist))) Exit(u"Out of memory");

  auto connects = [&](const rcCompactSpan& a, const rcCompactSpan& b) {
    // The open space shared by two spans runs from the higher floor to the lower ceiling. With y
    // 10, h 20 and y 12, h 30 that is 12 to 30, a gap of 18, and the floors differ by 2.
    int bot = std::max(int(a.y), int(b.y)), top = std::min(int(a.y) + int(a.h), int(b.y) + int(b.h));
    return top - bot >= chf.walkableHeight && std::abs(int(a.y) - int(b.y)) <= chf.walkableClimb;
  };
  int next = 0;
  for (int y = 0; y < chf.height; y++)
    for (int x = 0; x < chf.width; x++) {
      const rcCompactCell& c = chf.cells[x + y * chf.width];
      for (unsigned i = c.index, end = c.index + c.count; i < end; i++) {
        if (chf.areas[i] == RC_NULL_AREA) continue;
        rcCompactSpan s = chf.spans[i];
        for (int dir = 0; dir < 4; dir++) {
          // Only links that existed before are looked up again, so removal never joins spans that
          // were apart.
          if (rcGetCon(chf.spans[i], dir) == RC_NOT_CONNECTED) continue;
          int link = RC_NOT_CONNECTED;
          int nx = x + rcGetDirOffsetX(dir), ny = y + rcGetDirOffsetY(dir);
          if (nx >= 0 && ny >= 0 && nx < chf.width && ny < chf.height) {
            const rcCompactCell& nc = chf.cells[nx + ny * chf.width];
            // k counts the kept spans of the neighbour, which is the position a span will have
            // after removal. If the neighbour's first span is dropped and its third is the one
            // that connects, the old link 2 becomes 1.
            int k = 0;
            for (unsigned j = nc.index, nend = nc.index + nc.count; j < nend; j++) {
              if (chf.areas[j] == RC_NULL_AREA) continue;
              if (connects(chf.spans[i], chf.spans[j])) {
                if (k < RC_NOT_CONNECTED) link = k;
                break;
              }
              k++;
            }
          }
          rcSetCon(s, dir, link);
        }
        new_spans[next] = s;
        new_areas[next] = chf.areas[i];
        if (new_dist) new_dist[next] = chf.dist[i];
        next++;
      }
    }
  // The links above read the neighbours' old ranges, so the cells take their
  // new ranges only now, numbered in the same order as the copy.
  next = 0;
  for (int i = 0, cells = chf.width * chf.height; i < cells; i++) {
    rcCompactCell& c = chf.cells[i];
    int count = 0;
    for (unsigned j = c.index, end = c.index + c.count; j < end; j++) count += chf.areas[j] != RC_NULL_AREA;
    // A cell left without spans gets index 0. ChfValid ignores the index of an empty cell, so this
    // does not break the ascending order.
    c.index = count ? next : 0;
    c.count = count;
    next += count;
  }
  // The old arrays can go only now: the recount above still reads the old areas.
  rcFree(chf.spans);
  rcFree(chf.areas);
  rcFree(chf.dist);
  chf.spans = new_spans;
  chf.areas = new_areas;
  chf.dist = new_dist;
  chf.spanCount = kept;
}

}  // namespace OV
