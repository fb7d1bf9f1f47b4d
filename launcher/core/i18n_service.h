// The localisation the launcher core speaks to: catalog loading, the active
// language, message lookup and formatting. Until the catalogs are built in,
// the installed backend is the bracket lookup: every key comes back as
// "[" + key + "]" and numbers are formatted plainly. A real catalog plugs in
// with SetBackend without touching any caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ivn::i18n {

struct Language {
  std::string code;  // "en", "de", "es-419", ...
  std::string name;  // display name
  bool test = false;
  bool pseudo = false;
};

class Message {
 public:
  struct Arg {
    enum Kind { Text, Integer, Key } kind = Text;
    std::string name;
    std::string text;  // the text or the key
    int64_t integer = 0;
  };

  Message() = default;
  explicit Message(const char* key) : key_(key ? key : "") {}
  Message& operator=(const char* key) {
    key_ = key ? key : "";
    return *this;
  }
  Message& text(const char* name, const std::string& value);
  Message& integer(const char* name, int64_t value);
  Message& key(const char* name, const char* key);

  const std::string& keyName() const { return key_; }
  const std::vector<Arg>& args() const { return args_; }

 private:
  std::string key_;
  std::vector<Arg> args_;
};

// --- The pluggable backend ---
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void loadCatalogs(const std::string& code) = 0;
  virtual bool loaded() const = 0;
  virtual Language current() const = 0;
  virtual std::vector<Language> languages(bool withTest) const = 0;
  virtual std::string tr(const char* key) const = 0;
  virtual std::string format(const Message& message) const = 0;
  virtual std::string formatNumber(int decimals, double value) const = 0;
};

// The bracket lookup: one English language, keys in brackets.
class BracketBackend : public Backend {
 public:
  void loadCatalogs(const std::string& code) override;
  bool loaded() const override { return loaded_; }
  Language current() const override;
  std::vector<Language> languages(bool withTest) const override;
  std::string tr(const char* key) const override;
  std::string format(const Message& message) const override;
  std::string formatNumber(int decimals, double value) const override;

 private:
  bool loaded_ = false;
};

// Null restores the bracket lookup.
void SetBackend(Backend* backend);
Backend& CurrentBackend();

// --- What the launcher calls ---
void LoadCatalogs(const std::string& code);
bool Loaded();
Language Current();
std::vector<Language> Languages(bool withTest);
std::string Tr(const char* key);
std::string Format(const Message& message);
std::string FormatNumber(int decimals, double value);

}  // namespace ivn::i18n
