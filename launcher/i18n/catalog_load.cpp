// The load, in its order: catalog folder, language list, default record,
// requested language, chain, activation. Then one language's catalog files,
// and MatchLanguage.
#include "launcher/i18n/catalog_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/base/env.h"
#include "engine/misc/language.h"
#include "launcher/common/log_stamped.h"
#include "launcher/i18n/bundle.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/language_list.h"
#include "launcher/i18n/lookup.h"
#include "platform/process_info.h"

namespace ivn::i18n {

namespace fs = std::filesystem;

namespace {

void Log(const std::string& text) { logStamped("[i18n] " + text); }

// Tried in order beside the executable (never from the current folder, whose
// own i18n/ would otherwise feed its texts and markup into the interface).
constexpr const char* FolderCandidates[] = {
    "i18n", "assets/i18n", "../assets/i18n", "../../assets/i18n", "../../../assets/i18n", "../../../../assets/i18n",
    "../client/i18n",
};

const char* NonEmptyEnv(const char* name) {
  const char* value = OV::EnvGet(name);
  return value && *value ? value : nullptr;
}

std::string FindFolder() {
  if (const char* dir = NonEmptyEnv("IVN_I18N_DIR")) return dir;
  std::string exe = platform::ProcessExecutablePath(uint32_t(getpid()));
  if (exe.empty()) return std::string();
  fs::path base = fs::path(exe).parent_path();
  for (const char* candidate : FolderCandidates) {
    fs::path folder = base / candidate;
    std::error_code ec;
    (void)fs::status(folder / "languages.json", ec);
    if (!ec) return folder.lexically_normal().string();
  }
  return std::string();
}

void ReadLanguages(State& state) {
  state.languages.clear();
  if (state.folder.empty()) {
    Log("no catalog directory (i18n/languages.json); every key will show as [key]");
    return;
  }
  std::string text, error;
  std::string path = (fs::path(state.folder) / "languages.json").string();
  if (!ReadWholeFile(path, text) || !ReadLanguageList(text, state.languages, state.defaultLanguage, &error))
    Log("languages.json: " + error);
}

void AddDefaultRecord(State& state) {
  if (FindLanguage(state.defaultLanguage)) return;
  Language language;
  language.code = state.defaultLanguage;
  language.name = "English";
  state.languages.push_back(language);
}

// The OS's language as a catalog code: the engine names Norwegian Bokmål "no",
// the catalog folders use "nb".
std::string OsLanguageCode() {
  const char* code = OV::LanguageCode(OV::SystemLanguage());
  if (!code) return std::string();
  return std::string(code) == "no" ? "nb" : code;
}

// "C", "POSIX" and their codeset or modifier forms ("C.UTF-8") name no language.
bool IsCLocale(std::string_view value) {
  const std::string_view name = value.substr(0, value.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

std::string RequestedCode(const std::string& requested, const std::string& defaultLanguage) {
  std::string code = MatchLanguage(requested);
  if (!code.empty()) return code;
  if (const char* lang = OV::EnvGet("IVN_LANG")) {
    code = MatchLanguage(lang);
    if (!code.empty()) return code;
  }
  bool localeSet = false;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = NonEmptyEnv(name);
    if (!value || IsCLocale(value)) continue;
    localeSet = true;
    code = MatchLanguage(value);
    break;
  }
  if (!localeSet) code = MatchLanguage(OsLanguageCode());
  return code.empty() ? defaultLanguage : code;
}

std::vector<Catalog> BuildChain(const State& state, const std::string& requested) {
  std::vector<Catalog> chain;
  std::vector<std::string> visited;
  std::string code = requested;
  while (!code.empty()) {
    if (std::find(visited.begin(), visited.end(), code) != visited.end()) break;
    visited.push_back(code);
    std::optional<Language> record = FindLanguage(code);
    if (!record || !record->pseudo) chain.push_back(LoadCatalog(code));
    std::string next = record ? record->fallback : std::string();
    if (next.empty() && code != state.defaultLanguage) next = state.defaultLanguage;
    code = next;
  }
  return chain;
}

}  // namespace

void Load(const std::string& requested) {
  State& state = GetState();
  state.folder = FindFolder();
  ReadLanguages(state);
  AddDefaultRecord(state);
  std::string code = RequestedCode(requested, state.defaultLanguage);
  std::vector<Catalog> chain = BuildChain(state, code);

  Language language = *FindLanguage(code);
  size_t count = 0;
  for (const Catalog& catalog : chain) count += catalog.messages.size();
  std::string name = language.name;
  state.formatter.missingKeyHandler = ReportMissingKey;
  Activate(state.formatter, std::move(language), std::move(chain));
  state.loaded = true;
  Log("language " + code + " (" + name + "), " + std::to_string(count) + " strings from " +
      (state.folder.empty() ? std::string("nowhere") : state.folder));
}

std::optional<Language> FindLanguage(const std::string& code) {
  for (const Language& language : GetState().languages) {
    if (language.code == code) return language;
  }
  return std::nullopt;
}

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes) {
  out.clear();
  // Non-blocking, so that opening a FIFO cannot wait for a writer; only regular
  // files are read (a link to /dev/zero would never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= maxBytes;
  if (ok) out.reserve(size_t(info.st_size));
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    ok = out.size() + size_t(n) <= maxBytes;  // a file that grows while it is read
    out.append(buffer, size_t(n));
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

std::string EscapeControls(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls (U+0080-U+009F) are C2 80 to C2 9F in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c1) {
      const auto second = static_cast<unsigned char>(text[++i]);
      out += {'\\', 'u', '0', '0', Hex[second >> 4], Hex[second & 15]};
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
      out += char(byte);
      continue;
    }
    switch (byte) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += {'\\', 'x', Hex[byte >> 4], Hex[byte & 15]};
    }
  }
  return out;
}

// Keys can be made from outside text: escaped, one can never end the log line
// and forge the next.
void ReportMissingKey(const std::string& key) { Log("missing key: " + EscapeControls(key)); }

// --- One language's catalog ---
namespace {

bool IsCatalogName(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name != "lore.json" &&
         name != "help.json";
}

struct CatalogFileText {
  std::string label;  // shown in log lines
  std::string_view content;  // inside the bundle's bytes or a loose file's text
  bool inBundle = false;
};
using CatalogFiles = std::map<std::string, CatalogFileText>;  // byte order of names

// The bytes the views of CatalogFiles point into: the bundle read once (its
// members may overlap, each is a view, never a copy) and the loose files.
struct CatalogBytes {
  std::string bundle;
  std::list<std::string> loose;
};

void ReadBundleMembers(const std::string& path, CatalogFiles& files, CatalogBytes& bytes) {
  std::vector<BundleMember> members;
  std::string error;
  if (!ReadBundleIndex(path, members, &error)) {
    Log(error);
    return;
  }
  const bool read = ReadWholeFile(path, bytes.bundle, BundleMaxBytes);
  for (const BundleMember& member : members) {
    if (!IsCatalogName(member.name)) continue;
    // The index was checked against the file as it was then; the bytes read now may be shorter.
    const uint64_t size = bytes.bundle.size();
    if (member.size && (!read || member.offset > size || member.size > size - member.offset)) {
      Log(path + ": cannot read " + EscapeControls(member.name));
      return;
    }
    std::string_view content;
    if (member.size) content = std::string_view(bytes.bundle).substr(size_t(member.offset), size_t(member.size));
    files[member.name] = {path + " (" + EscapeControls(member.name) + ")", content, true};
  }
}

// The lines about single files of one catalog's load, up to a cap; one more
// line counts those left out.
class FileLines {
 public:
  explicit FileLines(const std::string& code) : code_(code) {}
  ~FileLines() {
    if (left_ > 0) Log(code_ + ": " + std::to_string(left_) + " more line(s) about its catalog files left out");
  }
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;

  void add(const std::string& text) {
    if (written_ < CatalogFileLinesPerLoad) {
      ++written_;
      Log(text);
    } else {
      ++left_;
    }
  }

 private:
  const std::string& code_;
  size_t written_ = 0, left_ = 0;
};

// What reading a bundle member's bytes gave, for members that list them again.
struct RangeRead {
  std::string label;  // of the member first read
  std::string error;
  size_t keys = 0;    // the texts it held, each a duplicate when read again
};

// Names already in files came from the bundle: those loose files are left by an older release.
void ReadLooseFiles(const std::string& code, const fs::path& dir, CatalogFiles& files, CatalogBytes& bytes) {
  std::error_code ec;
  size_t shadowed = 0;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsCatalogName(name)) continue;
    if (files.count(name)) {
      ++shadowed;
      continue;
    }
    std::string path = it->path().string(), content;
    if (!ReadWholeFile(path, content)) {
      Log("cannot read " + path);
      continue;
    }
    files[name] = {path, bytes.loose.emplace_back(std::move(content))};
  }
  if (shadowed)
    Log(code + ": " + std::to_string(shadowed) + " loose catalog file(s) beside the bundle ignored (left by an older release)");
}

}  // namespace

Catalog LoadCatalog(const std::string& code) {
  Catalog catalog;
  catalog.language = code;
  const std::string& folder = GetState().folder;
  if (folder.empty()) return catalog;
  CatalogFiles files;
  CatalogBytes bytes;
  std::string bundle = BundlePath(code);
  std::error_code ec;
  if (fs::is_regular_file(bundle, ec)) ReadBundleMembers(bundle, files, bytes);
  ReadLooseFiles(code, fs::path(folder) / code, files, bytes);
  FileLines lines(code);
  // Members may share their bytes: each range is read once, and the ranges
  // read in all may not exceed the bundle, which members that never overlap
  // cannot reach.
  std::map<std::pair<const char*, size_t>, RangeRead> ranges;
  uint64_t bundleBytesLeft = bytes.bundle.size();
  for (const auto& [name, file] : files) {
    const auto range = std::make_pair(file.content.data(), file.content.size());
    if (auto seen = ranges.find(range); file.inBundle && seen != ranges.end()) {
      const RangeRead& first = seen->second;
      if (!first.error.empty()) lines.add(file.label + ": " + first.error);
      if (first.keys > 0)
        lines.add(std::to_string(first.keys) + (first.keys == 1 ? " duplicate key in " : " duplicate keys in ") +
                  file.label + " (the bytes of " + first.label + ")");
      continue;
    }
    if (file.inBundle && file.content.size() > bundleBytesLeft) {
      lines.add(file.label + ": not read (the members overlap by more than the bundle's size)");
      continue;
    }
    if (file.inBundle) bundleBytesLeft -= file.content.size();
    RangeRead read;
    read.label = file.label;
    std::vector<std::string> duplicates;
    const size_t before = catalog.messages.size();
    if (!ReadCatalogJson(catalog, file.content, &read.error, &duplicates)) lines.add(file.label + ": " + read.error);
    read.keys = catalog.messages.size() - before + duplicates.size();
    if (duplicates.size() == 1) lines.add("duplicate key " + EscapeControls(duplicates[0]) + " in " + file.label);
    if (duplicates.size() > 1)
      lines.add(std::to_string(duplicates.size()) + " duplicate keys in " + file.label + ", the first " +
                EscapeControls(duplicates[0]));
    if (file.inBundle) ranges.emplace(range, std::move(read));
  }
  return catalog;
}

// --- Language match ---
namespace {

std::string Normalised(const std::string& code) {
  std::string out = code;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return out;
}

std::string Primary(const std::string& normalised) { return normalised.substr(0, normalised.find('-')); }

}  // namespace

std::string MatchLanguage(const std::string& input) {
  if (input.empty()) return std::string();
  const State& state = GetState();
  std::string text = Normalised(input.substr(0, input.find_first_of(".@")));
  const std::string primary = Primary(text);
  if (primary == "zh" && text.find("hans") == std::string::npos && text.find("hant") == std::string::npos) {
    bool traditional = text == "zh-mo" || text.rfind("zh-tw", 0) == 0 || text.rfind("zh-hk", 0) == 0;
    text = traditional ? "zh-hant" : "zh-hans";
  }
  std::string remembered;
  for (const Language& language : state.languages) {
    std::string code = Normalised(language.code);
    bool offered = language.code == state.defaultLanguage || HasCatalog(language);
    bool candidate = language.pseudo ? code == text : language.partial ? code == text && offered : offered;
    if (!candidate) continue;
    if (code == text) return language.code;
    if (remembered.empty() && primary != "zh" && Primary(code) == primary) remembered = language.code;
  }
  return remembered;
}

}  // namespace ivn::i18n
