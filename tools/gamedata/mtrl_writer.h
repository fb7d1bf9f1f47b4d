// Material files as the engine reads them: "MTRL", version 18.
#pragma once
#include <string>

#include "engine/render/material_file.h"

namespace OV {

class File;

bool WriteMaterialFile(File& f, const MaterialFileData& data);
bool WriteMaterialFile(const Str& path, const MaterialFileData& data);

// One "key=value" setting of a material, as ov_gamedata takes them: cull,
// lod_detail, technique; color (4 numbers), emissive (3), emissive_glow,
// rough_mul, rough_add, reflect_mul, reflect_add, glow, normal, bump,
// detail_power, texture_scale, uv_scale, extra (10); color_map, normal_map,
// extra_map, detail_map, emissive_map (names). Numbers are separated by commas.
// False with the reason in error.
bool SetMaterialField(MaterialFileData& data, const std::string& setting, std::string& error);

}  // namespace OV
