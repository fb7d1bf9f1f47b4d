/*
 * Finds catalog files under the state's folder and reads the index of a packed bundle.
 * ReadBundleIndex measures the file, checks the header, then walks the entries in order, testing
 * each length and range against the measured size before using it. It reads no member data;
 * LoadCatalog does that later and checks the ranges again. The path functions look at the disk on
 * each call and keep nothing.
 */
#include "launcher/i18n/bundle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "launcher/common/regular_file.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

namespace fs = std::filesystem;

// An empty folder would give a path relative to the current directory, so LoadCatalog returns
// before calling this when no folder is known.
std::string BundlePath(const std::string& code) {
  return (fs::path(GetState().folder) / code / "catalog.bundle").string();
}

// --- Index ---
namespace {

// Starts at the last byte, the most significant: 34 12 gives 0x1234. At most 8 bytes fit the
// result.
uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Gives false so that a caller can report and return in one statement; error may be null.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

bool ReadBundleIndex(const std::string& path, std::vector<BundleMember>& members, std::string* error) {
  members.clear();
  std::unique_ptr<FILE, FileCloser> file(openRegularStream(path));
  if (!file) return Fail(error, "cannot read " + path);
  FILE* f = file.get();
  // Stays 0 when the size cannot be found, and then the first entry is refused as truncated or out
  // of range.
  uint64_t fileSize = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    if (end > 0) fileSize = uint64_t(end);
  }
  std::fseek(f, 0, SEEK_SET);

  unsigned char header[12];
  if (std::fread(header, 1, sizeof header, f) != sizeof header || std::memcmp(header, BundleMagic, 8) != 0)
    return Fail(error, path + " is not an i18n bundle");
  uint64_t count = LittleEndian(header + 8, 4);
  if (count > BundleMaxMembers) return Fail(error, path + ": too many members");

  uint64_t consumed = sizeof header;
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char length[2];
    if (std::fread(length, 1, 2, f) != 2) return Fail(error, path + ": truncated index");
    consumed += 2;
    // The min keeps the subtraction from wrapping when more bytes were consumed than the measured
    // size.
    uint64_t nameLength = LittleEndian(length, 2);
    // Never allocate more than the file still holds.
    if (nameLength > fileSize - std::min(consumed, fileSize)) return Fail(error, path + ": truncated index");
    std::string name(nameLength, '\0');
    if (nameLength && std::fread(name.data(), 1, nameLength, f) != nameLength)
      return Fail(error, path + ": truncated index");
    consumed += nameLength;
    unsigned char place[16];
    if (std::fread(place, 1, sizeof place, f) != sizeof place) return Fail(error, path + ": truncated index");
    consumed += sizeof place;
    // Names are single file names, never paths.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
      return Fail(error, path + ": a member has a bad name");
    uint64_t offset = LittleEndian(place, 8);
    uint64_t size = LittleEndian(place + 8, 8);
    // Subtracting avoids the overflow that offset + size could have. In a 100-byte file, offset 90
    // with size 20 is refused because only 10 bytes remain.
    if (offset > fileSize || size > fileSize - offset) return Fail(error, path + ": " + name + " runs past the end");
    // Repeated names and overlapping ranges are kept here; in LoadCatalog the last member of a
    // name wins.
    members.push_back({std::move(name), offset, size});
  }
  return true;
}

// --- Folder files ---
bool HasCatalog(const Language& language) {
  const std::string& folder = GetState().folder;
  if (folder.empty()) return false;
  std::error_code ec;
  fs::path dir = fs::path(folder) / language.code;
  if (!fs::is_directory(dir, ec)) return false;
  if (fs::is_regular_file(dir / "catalog.bundle", ec)) return true;
  // With an error code the iteration throws nothing: a folder that cannot be listed counts as
  // having no loose files.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().extension() == ".json") return true;
  }
  return false;
}

std::string CatalogFile(const char* sub, const char* name) {
  const std::string& folder = GetState().folder;
  if (folder.empty() || !sub || !*sub || !name || !*name) return std::string();
  fs::path path = fs::path(folder) / sub / name;
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? path.string() : std::string();
}

}  // namespace ivn::i18n
