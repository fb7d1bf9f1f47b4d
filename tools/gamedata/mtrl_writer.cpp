/*
 * Turns KEY=VALUE settings into a material and stores it in binary form. SetMaterialField matches
 * a key against three tables in turn (floats, bytes, map names) and writes straight into the
 * caller's MaterialFileData. The path overload of WriteMaterialFile opens the file and hands it to
 * the File overload, which fixes the field order.
 */
#include "tools/gamedata/mtrl_writer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/file/file.h"

namespace OV {

bool WriteMaterialFile(File& f, const MaterialFileData& d) {
  f.put(MaterialMagic);
  f.putVarUInt(MaterialVersion);
  f.put(d.cull);
  f.put(d.lodDetail);
  f.put(d.technique);
  // These 18 floats go out as one block, so their order here is the file layout: emissiveGlow
  // follows the three emissive numbers, and textureScale comes before uvScale.
  const float block[18] = {d.color.x,   d.color.y,      d.color.z,    d.color.w,      d.emissive.x, d.emissive.y,
                           d.emissive.z, d.emissiveGlow, d.roughMul,   d.roughAdd,     d.reflectMul, d.reflectAdd,
                           d.glow,       d.normal,       d.bump,       d.detailPower,  d.textureScale, d.uvScale};
  f.put(block, int(sizeof(block)));
  for (const Str& name : d.maps) f.putStr(name);
  f.put(d.extraParams, int(sizeof(d.extraParams)));
  return f.ok;
}

bool WriteMaterialFile(const Str& path, const MaterialFileData& data) {
  File f;
  // The flush is part of the result, so true also means that it succeeded.
  return f.openWrite(path) && WriteMaterialFile(f, data) && f.flush();
}

namespace {

// Reads exactly count comma-separated floats: for count 3, "1,2,3" passes, while "1,2" and
// "1,2,3,4" fail. Values are stored as they are read, so a failure can leave the first ones
// already replaced.
bool Numbers(const std::string& text, float* out, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count; i++) {
    char* end = nullptr;
    out[i] = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
    if (i + 1 < count) {
      if (*p != ',') return false;
      p++;
    }
  }
  return *p == 0;
}

}  // namespace

bool SetMaterialField(MaterialFileData& d, const std::string& setting, std::string& error) {
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) {
    error = "'" + setting + "' is not key=value";
    return false;
  }
  // The split is at the first '=', so a value may itself contain one.
  const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
  struct Field {
    const char* key;
    float* values;
    int count;
  };
  const Field floats[] = {
      {"color", &d.color.x, 4},         {"emissive", &d.emissive.x, 3},     {"emissive_glow", &d.emissiveGlow, 1},
      {"rough_mul", &d.roughMul, 1},    {"rough_add", &d.roughAdd, 1},      {"reflect_mul", &d.reflectMul, 1},
      {"reflect_add", &d.reflectAdd, 1}, {"glow", &d.glow, 1},              {"normal", &d.normal, 1},
      {"bump", &d.bump, 1},             {"detail_power", &d.detailPower, 1}, {"texture_scale", &d.textureScale, 1},
      {"uv_scale", &d.uvScale, 1},      {"extra", d.extraParams, 10},
  };
  for (const Field& f : floats) {
    if (key != f.key) continue;
    if (Numbers(value, f.values, f.count)) return true;
    error = key + " takes " + std::to_string(f.count) + " number(s)";
    return false;
  }
  struct Byte {
    const char* key;
    uint8_t* value;
    int max;
  };
  // The last number is the largest value accepted, and also the one the error message quotes.
  const Byte bytes[] = {{"cull", &d.cull, 1}, {"lod_detail", &d.lodDetail, 1}, {"technique", &d.technique, 255}};
  for (const Byte& b : bytes) {
    if (key != b.key) continue;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The empty test is needed because strtol on "" yields 0 with nothing left over. The range is
    // checked before the cast, which would otherwise turn technique=256 into 0.
    if (value.empty() || *end || v < 0 || v > b.max) {
      error = key + " takes 0.." + std::to_string(b.max);
      return false;
    }
    *b.value = uint8_t(v);
    return true;
  }
  const char* maps[MaterialMapCount] = {"color_map", "normal_map", "extra_map", "detail_map", "emissive_map"};
  for (int i = 0; i < MaterialMapCount; i++) {
    if (key != maps[i]) continue;
    // Length is counted in bytes, and a name of exactly MaterialNameMax is accepted.
    if (value.size() > size_t(MaterialNameMax)) {
      error = key + " is longer than " + std::to_string(MaterialNameMax) + " characters";
      return false;
    }
    d.maps[i] = Str(value.c_str());
    return true;
  }
  error = "unknown key '" + key + "'";
  return false;
}

}  // namespace OV
