/*
 * Builds the manifest's JSON text by hand with its keys in a fixed order, passing each text value
 * through jsonString, so equal manifests give the same bytes.
 */
#include "tools/release/manifest_text.h"

#include <cstdio>

namespace ivnrelease {

std::string manifestText(const ivninstall::Manifest& m) {
  std::string out = "{\n  \"schemaVersion\": 1,\n";
  out += "  \"buildId\": " + jsonString(m.buildId) + ",\n";
  out += "  \"clientVersion\": " + jsonString(m.clientVersion) + ",\n";
  out += "  \"minLauncherVersion\": " + jsonString(m.minLauncherVersion) + ",\n";
  out += "  \"platform\": " + jsonString(m.platform) + ",\n";
  out += "  \"tree\": [";
  for (size_t i = 0; i < m.tree.size(); ++i) {
    const ivninstall::TreeEntry& e = m.tree[i];
    // The separator goes before an entry, so the last one has no trailing comma, which JSON
    // forbids.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"path\": " + jsonString(e.path) + ", \"sha256\": " + jsonString(e.sha256);
    out += ", \"size\": " + std::to_string(e.size);
    if (e.zsize > 0) out += ", \"zsize\": " + std::to_string(e.zsize);
    if (!e.component.empty()) out += ", \"component\": " + jsonString(e.component);
    if (e.exec) out += ", \"exec\": true";
    out += "}";
  }
  out += m.tree.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace ivnrelease
