// Voice packs and voice languages. A file named "vlang_" + code + "_" +
// digits + ".pak" is a voice pack of that language; the interface language's
// voice is always kept, under the code its packs use.
#pragma once
#include <string>
#include <vector>

namespace clientpacks {

// "Bin/packs/vlang_de_3.pak" gives "de", "vlang_pt_BR_12.pak" gives "pt_BR";
// anything that is not a voice pack gives "".
std::string LanguagePakLanguage(const std::string& path);

}  // namespace clientpacks

namespace ivn {

// The languages of the voice packs among paths, each once, in byte order.
std::vector<std::string> voicePackLanguages(const std::vector<std::string>& paths);

// The voice code for an interface language ("es-419" speaks "es", "zh-Hant"
// "zh-Hans"); other codes map to themselves.
std::string voiceLanguageForUi(const std::string& lang);

// Appends the voice of uiLang ("en" when it is empty) unless it is already
// listed or is not a plausible code (1 to 16 letters, digits or '-').
std::vector<std::string> addUiVoiceLanguage(std::vector<std::string> langs, const std::string& uiLang);

// The interface language of the loaded catalogs, or "" when none is loaded.
// The localisation lives above this library, so it registers itself here.
using UiLanguageSource = std::string (*)();
void setUiLanguageSource(UiLanguageSource source);
std::string defaultUiLanguage();

}  // namespace ivn
