/*
 * Seals an app bundle by listing its contents, signing the list and writing list and signature
 * into the bundle; also packs a bundle into a zip with libarchive. When both are wanted, sealing
 * has to come first, because the zip takes the files as they stand on disk. Failures return false
 * with a reason in error.
 */
#include "tools/release/release_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "launcher/apps/bundle_seal.h"
#include "tools/release/release_signing.h"

namespace ivnrelease {
namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool writeWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out.flush());
}

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

}  // namespace

bool sealBundle(const std::string& bundle, const std::string& privateKeyPem, std::string* error) {
  std::error_code ec;
  fs::create_directories(fs::path(bundle) / ivn::SealFolder, ec);
  // The old seal goes before the walk, so the new list is taken from a bundle without one. A
  // missing file is no error for fs::remove.
  fs::remove(fs::path(bundle) / ivn::SealListPath, ec);
  fs::remove(fs::path(bundle) / ivn::SealSignaturePath, ec);
  std::vector<ivn::SealEntry> entries;
  std::string reason;
  if (!ivn::walkBundle(bundle, entries, &reason)) return fail(error, "cannot seal " + bundle + ": " + reason);
  const std::string list = ivn::sealText(entries);
  std::string signature;
  if (!signSha256(privateKeyPem, list, signature, error)) return false;
  // An RSA signature is as long as its key: 3072 bits give 384 bytes. Checked before writing, so a
  // key of another size leaves no seal behind.
  if (signature.size() != ivn::SealSignatureBytes)
    return fail(error, "the seal needs a 3072-bit key (signature of " + std::to_string(signature.size()) + " bytes)");
  if (!writeWhole(fs::path(bundle) / ivn::SealListPath, list) ||
      !writeWhole(fs::path(bundle) / ivn::SealSignaturePath, signature))
    return fail(error, "cannot write the seal of " + bundle);
  return true;
}

bool packBundleZip(const std::string& bundle, const std::string& zipPath, std::string* error) {
  const fs::path top = fs::path(bundle).lexically_normal();
  // "out/Name.app/" has an empty last part, so its parent path is taken to get the folder's name
  // without the slash.
  const fs::path base = top.has_filename() ? top : top.parent_path();
  std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
  if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK || archive_write_open_filename(zip.get(), zipPath.c_str()) != ARCHIVE_OK)
    return fail(error, "cannot create " + zipPath);
  std::vector<fs::path> paths{base};
  std::error_code ec;
  // The iterator does not enter linked folders by default, so they are packed as links.
  // increment(ec) reports errors through ec, where ++ would throw.
  for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) paths.push_back(it->path());
  if (ec) return fail(error, "cannot list " + bundle + ": " + ec.message());
  for (const fs::path& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(error, "cannot read " + path.string());
    // Names start with the bundle's own folder. For base itself the relative path is ".", which
    // normalises to "Name.app/"; the slash is stripped here and added back for folders below.
    std::string name = (base.filename() / path.lexically_relative(base)).lexically_normal().string();
    while (!name.empty() && name.back() == '/') name.pop_back();
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_stat(entry.get(), &st);
    archive_entry_set_pathname(entry.get(), S_ISDIR(st.st_mode) ? (name + "/").c_str() : name.c_str());
    std::string body;
    if (S_ISLNK(st.st_mode)) {
      archive_entry_set_symlink(entry.get(), fs::read_symlink(path, ec).c_str());
      archive_entry_set_size(entry.get(), 0);
    } else if (S_ISREG(st.st_mode)) {
      // Read before the header is written, so an unreadable file fails before its entry is begun.
      if (!readWhole(path.string(), body)) return fail(error, "cannot read " + path.string());
    }
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK)
      return fail(error, std::string("cannot pack ") + path.string() + ": " + archive_error_string(zip.get()));
    if (!body.empty() && archive_write_data(zip.get(), body.data(), body.size()) != la_ssize_t(body.size()))
      return fail(error, "cannot pack " + path.string());
  }
  // Closing writes the zip's central directory, so its result must be checked; the smart pointer's
  // free would drop the error.
  if (archive_write_close(zip.get()) != ARCHIVE_OK) return fail(error, "cannot finish " + zipPath);
  return true;
}

}  // namespace ivnrelease
