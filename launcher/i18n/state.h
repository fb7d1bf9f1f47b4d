// The one process-wide localisation state: the chosen catalog folder, the
// offered languages, the default language and the formatter that every lookup
// receives. Created on first use and never destroyed: other threads may still
// read the current language while the process ends.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/i18n/language.h"

namespace ivn::i18n {

struct Catalog {
  std::string language;
  std::unordered_map<std::string, std::string> messages;
};

// A chat command and its names: those of the last catalog of the chain, and
// the active chain's own names that are valid and not among them.
struct ChatCommand {
  std::string id;
  std::vector<std::string> aliases;
  std::vector<std::string> localAliases;
};

struct ChatCommandArg {
  std::string command;
  std::string arg;
  std::vector<std::string> aliases;
  std::vector<std::string> localAliases;
};

using MissingKeyHandler = void (*)(const std::string& key);

struct Formatter {
  MissingKeyHandler missingKeyHandler = nullptr;
  Language current;
  std::vector<Catalog> catalogs;  // lookup order: chosen language, fallbacks, default
  std::vector<ChatCommand> commands;
  std::vector<ChatCommandArg> commandArgs;
  std::vector<std::string> reportedMissing;  // since the last activation
};

struct State {
  bool loaded = false;
  std::string folder;
  std::vector<Language> languages;
  std::string defaultLanguage = "en";
  Formatter formatter;
};

State& GetState();

}  // namespace ivn::i18n
