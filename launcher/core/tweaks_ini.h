// The client's settings file Bin/Data/tweaks.ini as far as the launcher shares
// it: the interface language line "tweaks.language=<code>". Every other line
// belongs to the client and is written back byte for byte. Also the
// whole-file reader that other parts of the launcher use.
#pragma once
#include <string>

namespace ivn {

inline constexpr const char* TweaksLanguagePrefix = "tweaks.language=";
// The longest language code of the catalogs.
inline constexpr size_t TweaksLanguageMaxLength = 31;

std::string tweaksIniPath();
std::string readTweaksLanguage();
// False (out unchanged) when the file cannot be opened.
bool readWholeFile(const std::string& path, std::string& out);

// The language code of a tweaks.ini text, or empty.
std::string tweaksLanguageIn(const std::string& text);
// The text with every language line dropped and "tweaks.language=" + code as
// its last line; every line ends with a line feed.
std::string tweaksWithLanguage(const std::string& text, const std::string& code);

// Rewrites the file with the language line (creating it and its two parent
// folders when missing). The new text goes to a temporary file beside it that
// is renamed over it, so a failed or interrupted write never leaves the
// client's settings truncated. False when it could not be written.
bool writeTweaksLanguage(const std::string& path, const std::string& code);

}  // namespace ivn
