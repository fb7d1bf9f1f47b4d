// ivn-release: makes patch origins.
//   ivn-release keygen <private.pem> <public.pem> [--bits N]
//   ivn-release build <gameDir> <originDir> --key <private.pem> --version V --build B
//                     [--min-launcher V] [--platform P] [--level N] [--no-compress]
//                     [--threads N] [--component PREFIX=NAME]...
//   ivn-release bundle <Name.app> --key <private.pem> [--zip <out.zip>]
// build writes files/<sha256>[.zst] and manifests/v2/latest-macos.json(.sig).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/usage.h"
#include "tools/release/release_bundle.h"
#include "tools/release/release_origin.h"
#include "tools/release/release_signing.h"

namespace {

constexpr char Usage[] =
    "usage: ivn-release keygen <private.pem> <public.pem> [--bits N]\n"
    "       ivn-release build <gameDir> <originDir> --key <private.pem> --version V --build B\n"
    "                   [--min-launcher V] [--platform P] [--level N] [--no-compress]\n"
    "                   [--threads N] [--component PREFIX=NAME]...\n"
    "       ivn-release bundle <Name.app> --key <private.pem> [--zip <out.zip>]\n"
    "  keygen: --bits the RSA key size in bits (default 3072).\n"
    "  build: writes files/<sha256>[.zst] and manifests/v2/latest-macos.json(.sig); --level the zstd\n"
    "         level (default 3; from 20 up the window is capped at the patcher's 8 MiB);\n"
    "         --no-compress stores every object plain; --threads files stored at once (default 0:\n"
    "         one per processor);\n"
    "         --min-launcher the oldest launcher version the release takes (default: none); --platform\n"
    "         the manifest's platform (default macos); --component files whose path begins with PREFIX\n"
    "         belong to component NAME (tried in order before the default rules).\n"
    "  bundle: seals the bundle with the key and, with --zip, packs it for an origin.\n";

// Returns the exit status, so a command can refuse its arguments in a single return statement.
int usage(const std::string& reason) { return OV::RefuseArguments("ivn-release", reason.c_str(), Usage); }

// False means the file could not be opened. An empty file gives true and an empty string.
bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The private key is created owner-only.
bool writeFile(const char* path, const std::string& text, bool secret) {
  // A newly created file gets its mode from open itself, before a byte is written, so a new key
  // file is not briefly readable by others. The umask can only narrow the mode.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "wb");
  // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes both.
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the test so the file is closed even after a short write. Its result
  // counts too, because buffered bytes may reach the disk only here.
  return std::fclose(f) == 0 && ok;
}

// argv[2] and argv[3] are the private and public key paths, so options start at 4.
int keygen(int argc, char** argv) {
  if (argc < 4) return usage("keygen needs the two key paths");
  int bits = 3072;
  for (int i = 4; i < argc; ++i) {
    // A --bits at the very end has no value to take and ends up in the bad option branch.
    if (!std::strcmp(argv[i], "--bits") && i + 1 < argc) bits = std::atoi(argv[++i]);
    else return usage(std::string("bad option ") + argv[i]);
  }
  std::string priv, pub, error;
  // Both keys are made in memory first, so a failed generation leaves existing key files as they
  // were.
  if (!ivnrelease::generateRsaKey(bits, priv, pub, &error)) {
    std::fprintf(stderr, "ivn-release: %s\n", error.c_str());
    return 1;
  }
  // The private key goes first; if it cannot be written, the public one is not attempted.
  if (!writeFile(argv[2], priv, true) || !writeFile(argv[3], pub, false)) {
    std::fprintf(stderr, "ivn-release: cannot write the key files\n");
    return 1;
  }
  return 0;
}

// Collects the options into one ReleaseInput, reads the key and hands the work to buildRelease.
// Bad arguments are refused before the key is read or the origin touched. Options may come in any
// order, and a repeated one takes its last value, except --component, which adds a rule each time.
int build(int argc, char** argv) {
  if (argc < 4) return usage("build needs a game folder and an origin folder");
  ivnrelease::ReleaseInput input;
  input.gameDir = argv[2];
  input.originDir = argv[3];
  const char* keyPath = nullptr;
  for (int i = 4; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    // The one option without a value has to be tested first, or it would be refused as the last
    // argument. The branches after the hasValue test may then read argv[++i] without a check of
    // their own.
    if (!std::strcmp(a, "--no-compress")) input.objects.compress = false;
    else if (!hasValue) return usage(std::string("bad option or no value: ") + a);
    else if (!std::strcmp(a, "--key")) keyPath = argv[++i];
    else if (!std::strcmp(a, "--version")) input.clientVersion = argv[++i];
    else if (!std::strcmp(a, "--build")) input.buildId = argv[++i];
    else if (!std::strcmp(a, "--min-launcher")) input.minLauncherVersion = argv[++i];
    else if (!std::strcmp(a, "--platform")) input.platform = argv[++i];
    else if (!std::strcmp(a, "--level")) input.objects.level = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--threads")) input.threads = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--component")) {
      const std::string rule = argv[++i];
      const size_t eq = rule.find('=');
      // Splits at the first '=': "data/=base" gives prefix "data/" and name "base". An empty
      // prefix is refused, as it would match every path.
      if (eq == std::string::npos || eq == 0) return usage("--component needs PREFIX=NAME, not " + rule);
      input.components.push_back({rule.substr(0, eq), rule.substr(eq + 1)});
    } else {
      return usage(std::string("unknown option ") + a);
    }
  }
  if (keyPath == nullptr || input.buildId.empty()) return usage("build needs --key and --build");
  // The key's text, not its path, goes into input.
  if (!readFile(keyPath, input.privateKeyPem)) {
    std::fprintf(stderr, "ivn-release: cannot read %s\n", keyPath);
    return 1;
  }
  ivnrelease::ReleaseReport report;
  std::string error;
  if (!ivnrelease::buildRelease(input, report, &error)) {
    std::fprintf(stderr, "ivn-release: %s\n", error.c_str());
    return 1;
  }
  // The casts make the counts match %lld whatever integer type the report uses.
  std::printf("%zu files, %lld bytes; objects: %lld new, %lld reused, %lld bytes on the server\n",
              report.manifest.tree.size(), (long long)report.bytes, (long long)report.objectsWritten,
              (long long)report.objectsReused, (long long)report.objectBytes);
  return 0;
}

// Seals the bundle with the key and, with --zip, packs it for an origin.
int bundle(int argc, char** argv) {
  // argv[2] is the bundle, so options start at 3.
  if (argc < 3) return usage("bundle needs the bundle's path");
  const char* keyPath = nullptr;
  const char* zipPath = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--key") && i + 1 < argc) keyPath = argv[++i];
    else if (!std::strcmp(argv[i], "--zip") && i + 1 < argc) zipPath = argv[++i];
    else return usage(std::string("bad option or no value: ") + argv[i]);
  }
  std::string key, error;
  if (keyPath == nullptr) return usage("bundle needs --key");
  if (!readFile(keyPath, key)) {
    std::fprintf(stderr, "ivn-release: cannot read %s\n", keyPath);
    return 1;
  }
  // Sealing runs first so the zip contains the new seal. Without --zip the second half is skipped;
  // if packing fails, the bundle on disk stays sealed.
  if (!ivnrelease::sealBundle(argv[2], key, &error) || (zipPath && !ivnrelease::packBundleZip(argv[2], zipPath, &error))) {
    std::fprintf(stderr, "ivn-release: %s\n", error.c_str());
    return 1;
  }
  std::printf("sealed %s%s%s\n", argv[2], zipPath ? ", packed as " : "", zipPath ? zipPath : "");
  return 0;
}

}  // namespace

// Help is answered before a command is looked for. The commands get the full argv, which is why
// their own arguments start at index 2.
int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(Usage);
  if (argc >= 2 && !std::strcmp(argv[1], "keygen")) return keygen(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "build")) return build(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "bundle")) return bundle(argc, argv);
  return usage(argc < 2 ? "no command" : std::string("unknown command ") + argv[1]);
}
