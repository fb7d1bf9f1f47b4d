/*
 * Builds altered copies of DejaVu Sans in memory, for cases that need a font with named instances
 * or without a family name. Both builders find tables through the font's directory; one splices in
 * new tables with AddTables, the other patches name records in place. Numbers in the font are
 * big-endian, hence the read and put helpers. A source file shorter than the 12-byte header yields
 * an empty vector.
 */
#include "font_test_support.h"

#include <algorithm>
#include <utility>

namespace fonttest {
namespace {

// The top byte is widened before the shift, because a plain int would run into its sign bit for
// bytes from 0x80 up.
uint32_t Read32(const Rml::byte* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Read16(const Rml::byte* p) { return uint16_t(p[0] << 8 | p[1]); }
void Put32(Rml::Vector<Rml::byte>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(Rml::byte(v >> shift));
}
void Put16(Rml::Vector<Rml::byte>& out, uint16_t v) {
  out.push_back(Rml::byte(v >> 8));
  out.push_back(Rml::byte(v));
}
// Signed 16.16 fixed point: 0.5 becomes 0x8000 and 100 becomes 0x640000.
uint32_t Fixed(float v) { return uint32_t(int32_t(v * 65536.f)); }

size_t FindTable(const Rml::Vector<Rml::byte>& font, uint32_t tag) {
  const uint16_t count = Read16(&font[4]);
  for (uint16_t i = 0; i < count; i++)
    if (Read32(&font[12 + 16 * size_t(i)]) == tag) return Read32(&font[12 + 16 * size_t(i) + 8]);
  // Zero can mean "not found" because the header occupies that offset.
  return 0;
}

// The font with new tables: a table directory with them in tag order, every
// old table moved down by their records, the new tables at the end.
Rml::Vector<Rml::byte> AddTables(const Rml::Vector<Rml::byte>& font,
                                 const Rml::Vector<std::pair<uint32_t, Rml::Vector<Rml::byte>>>& tables) {
  const uint16_t count = Read16(&font[4]);
  const uint32_t shift = 16 * uint32_t(tables.size());
  struct Record {
    uint32_t tag, checksum, offset, length;
  };
  Rml::Vector<Record> records;
  for (uint16_t i = 0; i < count; i++) {
    const Rml::byte* r = &font[12 + 16 * size_t(i)];
    records.push_back({Read32(r), Read32(r + 4), Read32(r + 8) + shift, Read32(r + 12)});
  }
  Rml::Vector<Rml::byte> tail(font.begin() + 12 + 16 * size_t(count), font.end());
  // The file offset where the next table will start. It must grow in step with tail, padding
  // included, or the new records would point at the wrong bytes.
  uint32_t end = uint32_t(font.size()) + shift;
  for (const auto& [tag, bytes] : tables) {
    while (end % 4) end++, tail.push_back(0);
    records.push_back({tag, 0, end, uint32_t(bytes.size())});
    tail.insert(tail.end(), bytes.begin(), bytes.end());
    end += uint32_t(bytes.size());
  }
  // Only the records are reordered; the table data stays put, as each record carries its own
  // offset.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.tag < b.tag; });
  Rml::Vector<Rml::byte> out(font.begin(), font.begin() + 12);
  out[4] = Rml::byte(records.size() >> 8), out[5] = Rml::byte(records.size());
  for (const Record& r : records) Put32(out, r.tag), Put32(out, r.checksum), Put32(out, r.offset), Put32(out, r.length);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

Rml::Vector<Rml::byte> MakeVariableFont(const Rml::Vector<NamedInstance>& instances) {
  const Rml::Vector<Rml::byte> font = ReadFile(kDejaVuSans);
  if (font.size() < 12) return {};

  Rml::Vector<Rml::byte> fvar;
  Put16(fvar, 1), Put16(fvar, 0), Put16(fvar, 16), Put16(fvar, 2);
  // An instance record is 12 bytes: two 16-bit fields and one 4-byte coordinate for each of the
  // two axes.
  Put16(fvar, 2), Put16(fvar, 20), Put16(fvar, uint16_t(instances.size())), Put16(fvar, 4 + 4 * 2);
  Put32(fvar, 0x77676874), Put32(fvar, Fixed(100)), Put32(fvar, Fixed(400)), Put32(fvar, Fixed(900)), Put16(fvar, 0),
      Put16(fvar, 2);
  Put32(fvar, 0x77647468), Put32(fvar, Fixed(0.5f)), Put32(fvar, Fixed(100)), Put32(fvar, Fixed(200)), Put16(fvar, 0),
      Put16(fvar, 2);
  for (const NamedInstance& instance : instances) {
    Put16(fvar, 2), Put16(fvar, 0), Put32(fvar, Fixed(instance.weight)), Put32(fvar, Fixed(instance.width));
  }

  // A gvar without variation data: FreeType takes a TrueType font for variable
  // only with both tables.
  const uint16_t glyph_count = Read16(&font[FindTable(font, 0x6D617870) + 4]);
  Rml::Vector<Rml::byte> gvar;
  // A 20-byte header and one 2-byte offset per glyph plus a closing one: 3 glyphs would give 20 +
  // 2 * 4 = 28.
  const uint32_t data_offset = 20 + 2 * (uint32_t(glyph_count) + 1);
  Put16(gvar, 1), Put16(gvar, 0), Put16(gvar, 2), Put16(gvar, 0), Put32(gvar, data_offset), Put16(gvar, glyph_count),
      Put16(gvar, 0), Put32(gvar, data_offset);
  // The zero fill makes neighbouring offsets equal, which marks a glyph as having no variation
  // data.
  gvar.resize(data_offset + 4, 0);
  return AddTables(font, {{0x66766172, fvar}, {0x67766172, gvar}});
}

Rml::Vector<Rml::byte> MakeFontWithoutFamily() {
  Rml::Vector<Rml::byte> font = ReadFile(kDejaVuSans);
  if (font.size() < 12) return {};
  const size_t name = FindTable(font, 0x6E616D65);
  const uint16_t count = Read16(&font[name + 2]);
  for (uint16_t i = 0; i < count; i++) {
    Rml::byte* id = &font[name + 6 + 12 * size_t(i) + 6];
    const uint16_t name_id = Read16(id);
    // Only the ids change, so the strings and all table sizes and offsets stay valid.
    if (name_id == 1 || name_id == 16) id[0] = 0x7F, id[1] = 0xFF;
  }
  return font;
}

}  // namespace fonttest
