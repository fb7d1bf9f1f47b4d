// Markup recognition shared by the styles, then the three styles and the
// choice between them.
#include "launcher/i18n/pseudo.h"

#include "launcher/web/json.h"

namespace ivn::i18n {

// --- Markup ---
namespace {

// Finds the markup that starts at a byte: an entity ("&" with ";" at most 10
// bytes on), a tag ("<" to the next ">") or a placeholder ("{" to the next
// "}"). The next ">" and "}" are remembered, so a text full of unclosed "<"
// is scanned once, not once per "<".
class Markup {
 public:
  explicit Markup(std::string_view text) : text_(text) {}

  // Length of the markup at i, 0 when none starts there.
  size_t lengthAt(size_t i) {
    switch (text_[i]) {
      case '&': {
        size_t semicolon = text_.substr(i + 1, 10).find(';');
        return semicolon == std::string_view::npos ? 0 : semicolon + 2;
      }
      case '<': return closing(i, '>', nextTagEnd_);
      case '{': return closing(i, '}', nextBraceEnd_);
      default: return 0;
    }
  }

 private:
  size_t closing(size_t i, char close, size_t& cached) {
    if (cached == Unknown || (cached != std::string_view::npos && cached <= i)) cached = text_.find(close, i + 1);
    return cached == std::string_view::npos ? 0 : cached - i + 1;
  }

  static constexpr size_t Unknown = size_t(-2);
  std::string_view text_;
  size_t nextTagEnd_ = Unknown;
  size_t nextBraceEnd_ = Unknown;
};

// Copies the markup at i to out and moves past it; false when none starts there.
bool CopyMarkup(Markup& markup, std::string_view text, size_t& i, std::string& out) {
  const size_t length = markup.lengthAt(i);
  if (!length) return false;
  out.append(text, i, length);
  i += length;
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// --- Styles ---

std::string PseudoCjk(std::string_view text) {
  std::string out = "\xE3\x80\x90";  // 【
  Markup markup(text);
  for (size_t i = 0; i < text.size();) {
    if (CopyMarkup(markup, text, i, out)) continue;
    const char c = text[i++];
    if (IsAsciiLetter(c) || IsAsciiDigit(c))
      appendUtf8(out, uint32_t(c) + 0xFEE0);  // fullwidth form
    else if (c == ' ')
      out += "\xE3\x80\x80";  // ideographic space
    else
      out += c;
  }
  out += "\xE3\x83\xBB\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x91";  // ・漢字かな】
  return out;
}

std::string PseudoRtl(std::string_view text) {
  constexpr const char* Rlo = "\xE2\x80\xAE";
  constexpr const char* Pdf = "\xE2\x80\xAC";
  std::string out = "\xE2\x80\x8F";  // RLM
  Markup markup(text);
  bool inRun = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (IsAsciiLetter(c)) {
      if (!inRun) out += Rlo;
      inRun = true;
      out += c;
      ++i;
      continue;
    }
    if (inRun) out += Pdf;
    inRun = false;
    if (!CopyMarkup(markup, text, i, out)) out += text[i++];
  }
  if (inRun) out += Pdf;
  return out;
}

namespace {

// The accented forms of a, c, e, i, n, o, u, y; other letters stay.
const char* Accented(char c) {
  switch (c) {
    case 'a': return "\xC3\xA1";
    case 'c': return "\xC3\xA7";
    case 'e': return "\xC3\xA9";
    case 'i': return "\xC3\xAD";
    case 'n': return "\xC3\xB1";
    case 'o': return "\xC3\xB6";
    case 'u': return "\xC3\xBC";
    case 'y': return "\xC3\xBD";
    case 'A': return "\xC3\x81";
    case 'C': return "\xC3\x87";
    case 'E': return "\xC3\x89";
    case 'I': return "\xC3\x8D";
    case 'N': return "\xC3\x91";
    case 'O': return "\xC3\x96";
    case 'U': return "\xC3\x9C";
    case 'Y': return "\xC3\x9D";
    default: return nullptr;
  }
}

}  // namespace

std::string PseudoAccented(std::string_view text) {
  std::string out = "[";
  Markup markup(text);
  size_t letters = 0;
  for (size_t i = 0; i < text.size();) {
    if (CopyMarkup(markup, text, i, out)) continue;
    const char c = text[i++];
    if (!IsAsciiLetter(c)) {
      out += c;
      continue;
    }
    ++letters;
    const char* accented = Accented(c);
    if (accented)
      out += accented;
    else
      out += c;
  }
  // About 30 % longer, as translations tend to be.
  if (letters) out += " " + std::string((3 * letters + 9) / 10, '~');
  out += "]";
  return out;
}

std::string PseudoLocalise(const Formatter& formatter, const std::string& text) {
  const Language& language = formatter.current;
  if (!language.pseudo) return text;
  if (language.pseudo_style == "cjk") return PseudoCjk(text);
  if (language.pseudo_style == "rtl") return PseudoRtl(text);
  return PseudoAccented(text);
}

}  // namespace ivn::i18n
