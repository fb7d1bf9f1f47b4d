// Loading: the catalog folder, the language list, the language choice, the
// chain of catalogs (chosen language, fallbacks, default) and each language's
// catalog files from its bundle and loose JSON files. Every problem is one
// "[i18n] " log line (those about single catalog files up to a cap); the load
// never fails as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/i18n/language.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// requested: the language stored in the settings, may be empty.
void Load(const std::string& requested);

// The code of an offered language for a language or locale text, or empty.
std::string MatchLanguage(const std::string& text);
std::optional<Language> FindLanguage(const std::string& code);
// Far above any real catalog file or bundle, far below what would hurt the start.
inline constexpr uint64_t CatalogFileMaxBytes = uint64_t(16) << 20;
inline constexpr uint64_t BundleMaxBytes = uint64_t(64) << 20;
// Lines about single catalog files (bad files, duplicate keys) one language's
// load writes; the rest are counted in one line.
inline constexpr size_t CatalogFileLinesPerLoad = 20;

// The whole of a regular file of at most maxBytes; false (out empty) for
// anything else: missing, unreadable, a directory, device or FIFO, too large.
bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes = CatalogFileMaxBytes);
// Logs "[i18n] missing key: " + the key with its control characters escaped.
void ReportMissingKey(const std::string& key);
// Control characters (C0, DEL, C1) and backslashes as backslash escapes.
std::string EscapeControls(std::string_view text);

// One language's catalog as the load reads it (folder empty: an empty catalog).
Catalog LoadCatalog(const std::string& code);

}  // namespace ivn::i18n
