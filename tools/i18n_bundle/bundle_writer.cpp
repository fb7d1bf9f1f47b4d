/*
 * Packs a folder's files into one bundle: the files are read and sorted, laid out in memory as a
 * header, an index and the contents, then written out in one go. WriteBundle runs the other two
 * steps in that order and touches the output path only once both have succeeded. Failures come
 * back as false, with the reason in error if the caller gave one.
 */
#include "tools/i18n_bundle/bundle_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ivntools {

namespace fs = std::filesystem;

namespace {

constexpr size_t MaxMembers = 4096;

// Appends the low bytes of value, lowest first: 300 in two bytes becomes 2C 01.
void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// Returns false so that a caller can set the reason and leave in one statement. A null error is
// allowed.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

bool MakeBundle(const std::vector<BundleFile>& files, std::string& out, std::string* error,
                const BundleFaults& faults) {
  if (files.size() > MaxMembers) return Fail(error, "more than 4096 members");
  // Eight bytes of "IVNI18B1" and four of count. The full index size is needed before writing
  // starts, because offsets count from the start of the file: members "a" and "b" give 12 + 19 +
  // 19 = 50, so the first content begins at byte 50.
  uint64_t indexSize = 12;
  for (const BundleFile& f : files) {
    if (f.name.empty() || f.name.size() > 0xFFFF || f.name.find_first_of("/\\") != std::string::npos)
      return Fail(error, "bad member name '" + f.name + "'");
    indexSize += 2 + f.name.size() + 16;
  }
  out.assign("IVNI18B1");
  PutLittleEndian(out, faults.count.value_or(uint32_t(files.size())), 4);
  uint64_t offset = indexSize;
  for (size_t i = 0; i < files.size(); ++i) {
    const BundleFile& f = files[i];
    PutLittleEndian(out, f.name.size(), 2);
    out += f.name;
    // A fault changes only the number written. offset still advances by the true size below, so
    // the other members' entries stay right. A fault index past the last member matches nothing.
    uint64_t writtenOffset = faults.offset && faults.offset->first == i ? faults.offset->second : offset;
    uint64_t writtenSize = faults.size && faults.size->first == i ? faults.size->second : f.content.size();
    PutLittleEndian(out, writtenOffset, 8);
    PutLittleEndian(out, writtenSize, 8);
    offset += f.content.size();
  }
  for (const BundleFile& f : files) out += f.content;
  return true;
}

bool ReadBundleFolder(const std::string& folder, std::vector<BundleFile>& files, std::string* error) {
  files.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
    // Leaves out a bundle written into the same folder by an earlier run, which would otherwise be
    // packed into the new one.
    if (!it->is_regular_file(ec) || it->path().filename() == "catalog.bundle") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Tests in and not content: streaming an empty file sets the fail bit on content, and an empty
    // file is a valid member.
    if (!in) return Fail(error, "cannot read " + it->path().string());
    files.push_back({it->path().filename().string(), content.str()});
  }
  // Directory order is unspecified, so sorting makes the same folder give the same bundle.
  std::sort(files.begin(), files.end(), [](const BundleFile& a, const BundleFile& b) { return a.name < b.name; });
  return true;
}

bool WriteBundle(const std::string& folder, const std::string& path, std::string* error, const BundleFaults& faults) {
  std::vector<BundleFile> files;
  std::string bytes;
  if (!ReadBundleFolder(folder, files, error) || !MakeBundle(files, bytes, error, faults)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  out.close();
  if (!out) return Fail(error, "cannot write " + path);
  return true;
}

}  // namespace ivntools
