// Reading "MTRL" files. Each version is a row of steps (bytes, floats, names
// and the roughness rules some versions apply between their names), read in
// order; the rules that span several versions follow the row.
//
// Map: steps | the version table | reading a name | the reader | name checks
#include "engine/render/material_file.h"

#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/math/srgb.h"
#include "engine/misc/path.h"

namespace OV {

namespace {

// --- Steps ---
enum Step : uint8_t {
  END,
  CULL, LOD, TECH, TECH_OLD, SKIP_BYTE,  // bytes
  COLOR, COLOR_LIN, EMISSIVE, EM_GLOW, ROUGH_MUL, ROUGH_ADD, REFLECT_MUL, REFLECT_ADD, GLOW, NORMAL, BUMP,
  DETAIL, TEX_SCALE, UV_SCALE, A, B, C,  // floats
  EXTRA1, EXTRA7, EXTRA10,
  N_COLOR, N_NORMAL, N_EXTRA, N_DETAIL, N_EMISSIVE, N_SKIP, N_SKIP_RAW8,  // names
  RULE9,   // after the normal name: roughness from A and that name; no extra map
  RULE10,  // after the extra name: roughness and reflectance from A, B and that name
  RULE11,  // after the extra name: roughness from A and that name
};

enum NameForm : uint8_t { STR, STR_PREV, STR32, RAW8, FIXED80 };

struct VersionRow {
  NameForm names;
  Step steps[32];
};

#define BLOCK18 COLOR, EMISSIVE, EM_GLOW, ROUGH_MUL, ROUGH_ADD, REFLECT_MUL, REFLECT_ADD, GLOW, NORMAL, BUMP, DETAIL, \
                TEX_SCALE, UV_SCALE
#define NAMES5 N_COLOR, N_NORMAL, N_EXTRA, N_DETAIL, N_EMISSIVE
#define NAMES14 N_COLOR, N_NORMAL, N_EXTRA, N_DETAIL, N_SKIP, N_EMISSIVE
#define FLOATS9 COLOR_LIN, EMISSIVE, A, C, GLOW, NORMAL, BUMP, UV_SCALE, TEX_SCALE, DETAIL, B

// --- The version table ---
constexpr VersionRow Versions[MaterialVersion + 1] = {
    /* 0 */ {FIXED80, {SKIP_BYTE, COLOR_LIN, A, GLOW, NORMAL, BUMP, TEX_SCALE, DETAIL, B, CULL, TECH_OLD, N_COLOR,
                       N_NORMAL, RULE9, N_DETAIL, N_SKIP}},
    /* 1 */ {RAW8, {SKIP_BYTE, COLOR_LIN, A, GLOW, NORMAL, BUMP, TEX_SCALE, DETAIL, B, CULL, TECH, N_COLOR, N_NORMAL,
                    RULE9, N_DETAIL, N_SKIP}},
    /* 2 */ {RAW8, {SKIP_BYTE, COLOR_LIN, A, C, GLOW, NORMAL, BUMP, TEX_SCALE, DETAIL, B, CULL, TECH, N_COLOR,
                    N_NORMAL, RULE9, N_DETAIL, N_SKIP}},
    /* 3 */ {RAW8, {COLOR_LIN, EMISSIVE, A, C, GLOW, NORMAL, BUMP, TEX_SCALE, DETAIL, B, CULL, TECH, N_COLOR, N_NORMAL,
                    RULE9, N_DETAIL, N_SKIP, N_EMISSIVE}},
    /* 4 */ {STR32, {FLOATS9, CULL, TECH, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_EMISSIVE}},
    /* 5 */ {STR32, {FLOATS9, CULL, TECH, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_EMISSIVE, N_SKIP_RAW8}},
    /* 6 */ {STR32, {FLOATS9, CULL, TECH, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_SKIP, N_EMISSIVE,
                     N_SKIP_RAW8}},
    /* 7 */ {STR32, {FLOATS9, CULL, TECH, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_SKIP, N_EMISSIVE, N_SKIP,
                     N_SKIP}},
    /* 8 */ {STR_PREV, {CULL, TECH, FLOATS9, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_SKIP, N_EMISSIVE, N_SKIP,
                        N_SKIP}},
    /* 9 */ {STR, {CULL, TECH, FLOATS9, N_COLOR, N_NORMAL, RULE9, N_DETAIL, N_SKIP, N_SKIP, N_EMISSIVE, N_SKIP,
                   N_SKIP}},
    /* 10 */ {STR, {CULL, TECH, COLOR, EMISSIVE, A, B, GLOW, NORMAL, BUMP, DETAIL, TEX_SCALE, UV_SCALE, N_COLOR,
                    N_NORMAL, N_EXTRA, RULE10, N_DETAIL, N_SKIP, N_EMISSIVE}},
    /* 11 */ {STR, {CULL, TECH, COLOR, EMISSIVE, A, REFLECT_MUL, REFLECT_ADD, GLOW, NORMAL, BUMP, DETAIL, TEX_SCALE,
                    UV_SCALE, N_COLOR, N_NORMAL, N_EXTRA, RULE11, N_DETAIL, N_SKIP, N_EMISSIVE}},
    /* 12 */ {STR, {CULL, TECH, COLOR, EMISSIVE, ROUGH_MUL, ROUGH_ADD, REFLECT_MUL, REFLECT_ADD, GLOW, NORMAL, BUMP,
                    DETAIL, TEX_SCALE, UV_SCALE, NAMES14}},
    /* 13 */ {STR, {CULL, TECH, BLOCK18, NAMES14}},
    /* 14 */ {STR, {CULL, LOD, TECH, BLOCK18, NAMES14}},
    /* 15 */ {STR, {CULL, LOD, TECH, BLOCK18, NAMES5}},
    /* 16 */ {STR, {CULL, LOD, TECH, BLOCK18, NAMES5, EXTRA1}},
    /* 17 */ {STR, {CULL, LOD, TECH, BLOCK18, NAMES5, EXTRA7}},
    /* 18 */ {STR, {CULL, LOD, TECH, BLOCK18, NAMES5, EXTRA10}},
};

#undef BLOCK18
#undef NAMES5
#undef NAMES14
#undef FLOATS9

// --- Reading a name ---
// False when the name is longer than a material keeps; the file's ok flag
// tells a short read.
bool ReadName(File& f, NameForm form, Str& out) {
  out.clear();
  switch (form) {
    case STR: f.getStr(out); break;
    case STR_PREV: f.getStrPrev(out); break;
    case STR32: {
      // The reader cuts a length the file cannot hold; a material fails instead.
      const int64_t at = f.pos();
      uint32_t header = 0;
      if (!f.get(header)) return true;
      const int64_t units = header & 0x7FFFFFFFu, bytes = header & 0x80000000u ? units * 2 : units;
      if (bytes > f.left()) {
        f.ok = 0;
        return true;
      }
      f.pos(at);
      f.getStr32(out);
      break;
    }
    case RAW8: out = Str(f.getStr8Raw32()); break;
    case FIXED80: {
      char field[80];
      if (!f.get(field, 80)) return true;
      // A fixed field ends at its first zero, or fills all 80 bytes.
      char16_t units[81];
      const int n = int(strnlen(field, 80));
      for (int i = 0; i < n; i++) units[i] = char16_t(uint8_t(field[i]));
      units[n] = 0;
      out = Str(units);
      break;
    }
  }
  return out.length() <= MaterialNameMax;
}

int OldTechnique(uint8_t t) {
  switch (t) {
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return 0;
  }
}

}  // namespace

// --- The reader ---
bool ReadMaterialFile(File& f, MaterialFileData& m) {
  uint32_t magic = 0;
  if (!f.get(magic) || magic != MaterialMagic) return false;
  const uint32_t version = f.getVarUInt();
  if (!f.ok || version > MaterialVersion) return false;
  const VersionRow& row = Versions[version];
  float a = 0, b = 0, c = 0;
  for (Step step : row.steps) {
    if (step == END || !f.ok) break;
    switch (step) {
      case END: break;
      case CULL: m.cull = f.getT<uint8_t>(); break;
      case LOD: m.lodDetail = f.getT<uint8_t>(); break;
      case TECH: m.technique = f.getT<uint8_t>(); break;
      case TECH_OLD: m.technique = uint8_t(OldTechnique(f.getT<uint8_t>())); break;
      case SKIP_BYTE: f.getT<uint8_t>(); break;
      case COLOR: f.get(&m.color, 16); break;
      case COLOR_LIN:
        f.get(&m.color, 16);
        m.color = SRGBToLinear(m.color);
        break;
      case EMISSIVE: f.get(&m.emissive, 12); break;
      case EM_GLOW: f.get(m.emissiveGlow); break;
      case ROUGH_MUL: f.get(m.roughMul); break;
      case ROUGH_ADD: f.get(m.roughAdd); break;
      case REFLECT_MUL: f.get(m.reflectMul); break;
      case REFLECT_ADD: f.get(m.reflectAdd); break;
      case GLOW: f.get(m.glow); break;
      case NORMAL: f.get(m.normal); break;
      case BUMP: f.get(m.bump); break;
      case DETAIL: f.get(m.detailPower); break;
      case TEX_SCALE: f.get(m.textureScale); break;
      case UV_SCALE: f.get(m.uvScale); break;
      case A: f.get(a); break;
      case B: f.get(b); break;
      case C: f.get(c); break;
      case EXTRA1: f.get(m.extraParams, 4); break;
      case EXTRA7: f.get(m.extraParams, 28); break;
      case EXTRA10: f.get(m.extraParams, 40); break;
      case N_COLOR: case N_NORMAL: case N_EXTRA: case N_DETAIL: case N_EMISSIVE:
        if (!ReadName(f, row.names, m.maps[step - N_COLOR])) return false;
        break;
      case N_SKIP: {
        Str skipped;
        if (!ReadName(f, row.names, skipped)) return false;
        break;
      }
      case N_SKIP_RAW8: f.getStr8Raw32(); break;
      case RULE9:
        m.roughMul = 0;
        m.roughAdd = m.maps[MAP_NORMAL].is() ? 1 : 1 - a;
        m.maps[MAP_EXTRA].clear();
        break;
      case RULE10: {
        const bool empty = !m.maps[MAP_EXTRA].is();
        m.roughMul = 0;
        m.reflectMul = 0;
        m.roughAdd = empty ? 1 - a : 1;
        m.reflectAdd = empty ? b : 0.04f;
        break;
      }
      case RULE11:
        if (!m.maps[MAP_EXTRA].is()) {
          m.roughMul = 0;
          m.roughAdd = 1 - a;
        } else {
          m.roughMul = -a;
          m.roughAdd = 1;
        }
        break;
    }
  }
  (void)c;  // read by versions 2 to 9, used by none
  if (version <= 12) m.emissiveGlow = 0, m.lodDetail = 0;
  if (version <= 9) m.reflectMul = 0, m.reflectAdd = 0.04f, m.normal = 0;
  if (version <= 2 && m.technique == 2) {
    m.detailPower = m.color.w;
    m.color.w = 1;
  }
  return f.ok;
}

// --- Name checks ---
namespace {

// How many folders deep a relative path reaches at its deepest climb: -1 once
// a ".." leaves the root.
bool StaysInside(const char16_t* path, int& depth) {
  const char16_t* p = path;
  while (*p) {
    const char16_t* start = p;
    while (*p && !IsSeparator(*p)) p++;
    const int n = int(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && start[0] == '.')) {
      depth++;
    }
    while (*p && IsSeparator(*p)) p++;
  }
  return true;
}

}  // namespace

bool MaterialTextureNameAllowed(const Str& folder, const Str& name) {
  if (!name.is() || IsAbsolutePath(name.text())) return false;
  // An absolute folder counts from the data root when it lies below it.
  const char16_t* base = folder.text();
  if (folder.is() && DataPath().is())
    if (const char16_t* below = PathBelowFolder(base, DataPath().text())) base = below;
  int depth = 0;
  if (!StaysInside(base, depth)) return false;
  return StaysInside(name.text(), depth);
}

}  // namespace OV
