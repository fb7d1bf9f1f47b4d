// --- Text --- entities, "#{key}" translation
// --- Reader --- tags, attributes, the open-element stack and its repairs
// --- Head --- title, style sheets inline and linked
#include "rml/rml_reader.h"

#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/element_form_control_input.h"
#include "rml/file_interface.h"
#include "rml/log.h"
#include "rml/string_utilities.h"
#include "rml/style_sheet.h"
#include "rml/system_interface.h"

#include <algorithm>
#include <functional>

namespace Rml {

// Compares exactly, so the name must already be in lower case; the reader's ReadName sees to that.
// A name listed here is never pushed on the open-element stack, and its closing tag is passed over
// without a warning.
bool IsVoidTag(StringView tag) {
  static constexpr StringView kVoid[] = {"br", "input", "img", "link", "meta", "hr", "col"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

namespace {

// --- Text ---

struct NamedEntity {
  // Written without the '&' and ';' and matched exactly, so "&AMP;" is not found and stays as
  // text.
  const char* name;
  char32_t value;
};
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},        {"lt", '<'},          {"gt", '>'},          {"quot", '"'},        {"apos", '\''},
    {"nbsp", 0xA0},      {"copy", 0xA9},       {"reg", 0xAE},        {"trade", 0x2122},    {"hellip", 0x2026},
    {"mdash", 0x2014},   {"ndash", 0x2013},    {"middot", 0xB7},     {"bull", 0x2022},     {"laquo", 0xAB},
    {"raquo", 0xBB},     {"times", 0xD7},      {"lsquo", 0x2018},    {"rsquo", 0x2019},    {"ldquo", 0x201C},
    {"rdquo", 0x201D},   {"euro", 0x20AC},     {"deg", 0xB0},
};

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Turns raw text into the text an element holds. It keeps nothing between calls but the warning
// callback, so one decoder serves both text and attribute values.
class TextDecoder {
public:
  using Warn = std::function<void(const String&)>;
  explicit TextDecoder(Warn warn) : warn_(std::move(warn)) {}

  // Entities decoded; with translate, every "#{key}" handed to the system
  // interface. Text that comes back from translation is not read again, and a
  // brace written as a reference never starts a key.
  String Decode(StringView raw, bool translate) const {
    String out;
    out.reserve(raw.size());
    // Each branch moves i past what it consumed and appends its result to out. Output is never
    // scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    size_t i = 0;
    while (i < raw.size()) {
      if (raw[i] == '&') {
        i = DecodeEntity(raw, i, out);
        continue;
      }
      // At the last byte substr gives one character, so a '#' ending the text falls through to the
      // plain copy.
      if (translate && raw.substr(i, 2) == "#{") {
        i = Translate(raw, i, out);
        continue;
      }
      out += raw[i++];
    }
    return out;
  }

private:
  // Returns the offset to go on from and appends to out what the reference stands for. Whatever
  // cannot be decoded is copied as written, so no text is lost.
  size_t DecodeEntity(StringView raw, size_t at, String& out) const {
    const size_t semicolon = raw.find(';', at);
    constexpr size_t kLongestEntity = 32;
    // A ';' too far away belongs to later text, not to this '&'. With the limit at 32 a body has
    // at most 31 characters; an empty body then takes the bare ampersand path below.
    StringView body = semicolon == StringView::npos || semicolon - at > kLongestEntity
                          ? StringView()
                          : raw.substr(at + 1, semicolon - at - 1);
    // In "a & b; c" the body is " b"; its space fails this test, so the '&' is plain text and
    // reading goes on right after it.
    if (body.empty() || !std::all_of(body.begin(), body.end(), [](char c) { return IsAsciiAlnum(c) || c == '#'; })) {
      out += '&';  // a bare ampersand stands for itself
      return at + 1;
    }
    const size_t next = semicolon + 1;
    if (body.front() == '#') {
      AppendNumericEntity(body.substr(1), raw.substr(at, next - at), out);
      return next;
    }
    for (const NamedEntity& e : kEntities) {
      if (body != e.name) continue;
      out += StringUtilities::ToUTF8(Character(e.value));
      return next;
    }
    warn_("unknown entity '&" + String(body) + ";' kept as text");
    out.append(raw.substr(at, next - at));
    return next;
  }

  // Takes the digits after '#', decimal or with a leading x for hexadecimal: "x41" gives 4 * 16 +
  // 1 = 65, which is 'A'. The whole reference comes along so that it can be kept as text when a
  // digit is bad.
  void AppendNumericEntity(StringView digits, StringView whole, String& out) const {
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    uint64_t value = 0;
    // Checked after the x is removed, so both "&#;" and "&#x;" count as having no digits.
    bool valid = !digits.empty();
    for (char c : digits) {
      int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) {
        valid = false;
        break;
      }
      // Holds the value at 0x110000, one past the last code point, so a long run of digits cannot
      // overflow. Once there it stays there, since a further digit only makes the product larger,
      // and the range check below turns it into U+FFFD.
      value = std::min<uint64_t>(value * uint64_t(base) + uint64_t(d), 0x110000);
    }
    if (!valid) {
      warn_("character reference '" + String(whole) + "' has no digits, kept as text");
      out.append(whole);
      return;
    }
    // Zero, surrogates and values past U+10FFFF are no characters to put in a text, so they are
    // replaced before ToUTF8 sees them.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      warn_("character reference '" + String(whole) + "' is no character, read as U+FFFD");
      value = 0xFFFD;
    }
    out += StringUtilities::ToUTF8(Character(char32_t(value)));
  }

  // Hands over the marker with its "#{" and "}", exactly as it stands in the markup; references
  // inside it are not decoded first. A result of zero or less from TranslateString leaves the
  // marker in the text.
  size_t Translate(StringView raw, size_t at, String& out) const {
    const size_t close = raw.find('}', at + 2);
    if (close == StringView::npos) {
      warn_("'#{' without '}' kept as text");
      out += "#{";
      // Steps past the two characters only, so the rest of the text is still decoded.
      return at + 2;
    }
    const String marker(raw.substr(at, close + 1 - at));
    String translated;
    if (GetSystemInterface()->TranslateString(translated, marker) > 0)
      out += translated;
    else
      out += marker;
    return close + 1;
  }

  Warn warn_;
};

// --- Reader ---

bool IsNameChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '_' || c == ':' || c == '.'; }

// Reads the markup in one forward pass, with pos_ as the cursor that the Read methods move on.
// Text gathers in pending_text_ until a tag flushes it into the element on top of stack_. A Reader
// is made for one Run.
class Reader {
public:
  // Repaired gets the source parameter, not source_, because text_ is declared first and so is
  // initialized before source_. The decoder's callback holds this, so a Reader must stay where it
  // was made.
  Reader(StringView rml, const String& source, Element& root, ElementDocument* document)
      : text_(Repaired(rml, source)), source_(source), decoder_([this](const String& w) { Warn(w); }),
        document_(document) {
    // The root sits at the bottom and is never popped, so stack_.back() is valid for the whole
    // run.
    stack_.push_back(&root);
  }

  void Run() {
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        ReadText();
        continue;
      }
      // The longer openings are tested first, as "<!--" and "<![CDATA[" would also match the "<!"
      // of a declaration. Comments and declarations do not flush, so "a<!-- x -->b" becomes one
      // text element "ab".
      if (StartsWith("<!--")) {
        SkipPast("-->", "comment");
      } else if (StartsWith("<![CDATA[")) {
        ReadCdata();
      } else if (StartsWith("<!") || StartsWith("<?")) {
        SkipPast(">", "declaration");
      } else if (StartsWith("</")) {
        ReadCloseTag();
      } else if (pos_ + 1 < text_.size() && IsAsciiAlnum(text_[pos_ + 1])) {
        ReadOpenTag();
      } else {
        Warn("a '<' that opens no tag is read as text");
        // Joins the text around it, so "a < b" still ends up as a single text element.
        pending_text_ += '<';
        ++pos_;
      }
    }
    // Text after the last tag has no tag to flush it. It goes to whatever element is still open,
    // or to the root.
    FlushText();
    if (stack_.size() > 1) Warn("<" + stack_.back()->GetTagName() + "> not closed at the end");
    if (warnings_ > kMostWarnings)
      Log::Message(Log::LT_WARNING, "%s: %d more warnings not shown", source_.c_str(), warnings_ - kMostWarnings);
  }

private:
  // Static because it runs while the members are still being set up. Everything after it can rely
  // on text_ being valid UTF-8.
  static String Repaired(StringView rml, const String& source) {
    bool repaired = false;
    String text = StringUtilities::RepairUTF8(rml, &repaired);
    if (repaired) Log::Message(Log::LT_WARNING, "%s: malformed UTF-8 read as U+FFFD", source.c_str());
    return text;
  }

  // Broken input can hold a fault every few bytes: past a number of warnings
  // the rest are only counted, and told as one line at the end.
  static constexpr int kMostWarnings = 64;

  void Warn(const String& what) {
    // Returns before counting lines, so warnings past the limit cost next to nothing; the total is
    // still kept for the closing message in Run.
    if (++warnings_ > kMostWarnings) return;
    const size_t at = std::min(pos_, text_.size());
    // counted_to_ marks how far newlines have been counted, so each part of the text is counted
    // once however many warnings there are. This relies on pos_ never moving back.
    if (at > counted_to_) {  // lines counted forward as the reading goes
      line_ += int(std::count(text_.begin() + long(counted_to_), text_.begin() + long(at), '\n'));
      counted_to_ = at;
    }
    Log::Message(Log::LT_WARNING, "%s:%d: %s", source_.c_str(), line_, what.c_str());
  }

  // Needs pos_ to be at most the text's size, as substr throws beyond it. Near the end the piece
  // is shorter than s and simply does not match.
  bool StartsWith(StringView s) const { return StringView(text_).substr(pos_, s.size()) == s; }

  // Searches from pos_ itself, so in "<!-->" the "-->" is found at offset 2 and the comment is
  // complete. Without an end mark the rest of the text is consumed, after the warning, so that it
  // names the line where the search began.
  void SkipPast(StringView end, const char* what) {
    const size_t at = text_.find(end, pos_);
    if (at == String::npos) {
      Warn(String(what) + " not closed");
      pos_ = text_.size();
      return;
    }
    pos_ = at + end.size();
  }

  void SkipWhitespace() {
    while (pos_ < text_.size() && StringUtilities::IsWhitespace(text_[pos_])) ++pos_;
  }

  // Lower case here is what makes "<DIV>" and "</div>" match, since ReadCloseTag compares names
  // exactly. The result is empty when no name character is at pos_.
  String ReadName() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    return StringUtilities::ToLower(StringView(text_).substr(start, pos_ - start));
  }

  void ReadText() {
    // With no '<' left, find gives npos, the largest size_t, and min picks the end of the text.
    const size_t end = std::min(text_.find('<', pos_), text_.size());
    // Decoded one run at a time, so a reference or a "#{key}" cannot reach across a '<'. pos_
    // moves afterwards, which makes a decoder warning name the line where the run starts.
    pending_text_ += decoder_.Decode(StringView(text_).substr(pos_, end - pos_), true);
    pos_ = end;
  }

  void ReadCdata() {
    // Skips the nine characters of "<![CDATA[". The content is added as it is, with no references
    // decoded and no keys translated.
    const size_t start = pos_ + 9;
    const size_t end = text_.find("]]>", start);
    if (end == String::npos) Warn("CDATA section not closed");
    pending_text_ += text_.substr(start, (end == String::npos ? text_.size() : end) - start);
    pos_ = end == String::npos ? text_.size() : end + 3;
  }

  // Indentation between tags is dropped; other text, spaces between inline
  // elements on one line included, becomes a text element.
  void FlushText() {
    String text;
    // Emptied before any return below, so text dropped here cannot turn up later in another
    // element.
    text.swap(pending_text_);
    if (text.empty() || skipped_depth_ > 0 || in_head_) return;
    const bool blank = StringUtilities::StripWhitespace(text).empty();
    if (blank && text.find('\n') != String::npos) return;
    // Added to the element open at this moment, so callers flush before they change stack_,
    // skipped_depth_ or in_head_.
    stack_.back()->AppendChild(ElementPtr(new ElementText(text)));
  }

  using Attributes = Vector<std::pair<String, String>>;

  // Reads attributes up to '>' or '/>'; false when the text ends first.
  bool ReadAttributes(const String& tag, Attributes& out, bool& self_closing) {
    self_closing = false;
    while (true) {
      SkipWhitespace();
      if (pos_ >= text_.size()) {
        Warn("<" + tag + "> cut off by the end of the text");
        return false;
      }
      if (text_[pos_] == '>') {
        ++pos_;
        return true;
      }
      if (StartsWith("/>")) {
        pos_ += 2;
        self_closing = true;
        return true;
      }
      // Ends the tag but leaves pos_ on the '<', so Run reads the next tag as usual. In "<b <i>"
      // both b and i are opened.
      if (text_[pos_] == '<') {
        Warn("<" + tag + "> has no '>'");
        return true;
      }
      const size_t start = pos_;
      while (pos_ < text_.size() && !StringUtilities::IsWhitespace(text_[pos_]) &&
             String("=>/<\"'").find(text_[pos_]) == String::npos)
        ++pos_;
      String name = StringUtilities::ToLower(StringView(text_).substr(start, pos_ - start));
      // Nothing was read because the character is one that ends a name, such as a lone '/' or a
      // quote. Skipping it keeps the loop moving.
      if (name.empty()) {
        Warn(String("stray '") + text_[pos_] + "' in <" + tag + "> skipped");
        ++pos_;
        continue;
      }
      SkipWhitespace();
      // Stays empty for an attribute without '=', so "checked" alone is still passed on.
      String value;
      if (pos_ < text_.size() && text_[pos_] == '=') {
        ++pos_;
        SkipWhitespace();
        value = ReadAttributeValue(tag, name);
      }
      // References in values are decoded, but "#{key}" is not translated here. Attributes keep
      // their order and duplicates are not merged.
      out.emplace_back(std::move(name), decoder_.Decode(value, false));
    }
  }

  // Expects pos_ behind the '=' and any space after it. Returns the raw value; ReadAttributes
  // decodes it.
  String ReadAttributeValue(const String& tag, const String& name) {
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
      const char quote = text_[pos_++];
      const size_t close = text_.find(quote, pos_);
      if (close != String::npos) {
        String value = text_.substr(pos_, close - pos_);
        pos_ = close + 1;
        return value;
      }
      // Reached when the same quote appears nowhere in the rest of the text. pos_ is already past
      // the opening quote, so the value is read as if unquoted, up to the first space or tag end.
      Warn("attribute '" + name + "' of <" + tag + "> has no closing quote");
    }
    const size_t start = pos_;
    // A '/' ends the value only as part of "/>", so src=a/b.png keeps its whole path.
    while (pos_ < text_.size() && !StringUtilities::IsWhitespace(text_[pos_]) && text_[pos_] != '>' && !StartsWith("/>"))
      ++pos_;
    if (pos_ > start) Warn("attribute '" + name + "' of <" + tag + "> has no quotes");
    return text_.substr(start, pos_ - start);
  }

  void ReadOpenTag() {
    ++pos_;
    const String tag = ReadName();
    Attributes attributes;
    bool self_closing;
    // A tag cut off by the end of the text makes no element; the pending text is left for the
    // flush at the end of Run.
    if (!ReadAttributes(tag, attributes, self_closing)) return;
    // Must come before the element is added, so that the text in front of the tag stays in front
    // of it in the parent.
    FlushText();
    const bool has_content = !self_closing && !IsVoidTag(tag);

    // Tested before the skipped and head states because script content is not markup: a '<' in it
    // would be read as a tag. Its closing tag is consumed here too, so it does not enter
    // skipped_depth_.
    if (tag == "script") {
      Warn("<script> is not supported, skipped");
      if (has_content) SkipRawContent(tag);
      return;
    }
    if (skipped_depth_ > 0) {
      // Inside a refused element tags are only counted, one up for each that opens content, so
      // that ReadCloseTag can tell where the refused element ends.
      skipped_depth_ += has_content ? 1 : 0;
      return;
    }
    if (document_ && ReadDocumentTag(tag, attributes, has_content)) return;
    if (in_head_) {
      Warn("<" + tag + "> in the head ignored");
      if (has_content) SkipRawContent(tag);
      return;
    }
    // The root takes one slot, so a size of 257 means 256 elements are open and the next one is
    // refused. An element without content sets no depth, as no closing tag will follow.
    if (int(stack_.size()) > kMaxRmlNestingDepth) {
      Warn("elements nested deeper than " + std::to_string(kMaxRmlNestingDepth) + " refused with their content");
      skipped_depth_ = has_content ? 1 : 0;
      return;
    }
    // The element joins the tree before its attributes are set. stack_ keeps the plain pointer
    // AppendChild returns, so the element must stay in the tree while it is open.
    Element* element = stack_.back()->AppendChild(
        ElementPtr(tag == "input" || tag == "textarea" ? new ElementFormControlInput(tag) : new Element(tag)));
    for (auto& [name, value] : attributes) element->SetAttribute(name, value);
    if (has_content) stack_.push_back(element);
    // A text field is made once its attributes (and a textarea's text) are read.
    if (auto* field = dynamic_cast<ElementFormControlInput*>(element); field && !has_content) field->GetWidget();
  }

  void ReadCloseTag() {
    pos_ += 2;
    const String tag = ReadName();
    SkipPast(">", "closing tag");
    // Before anything is closed, so the text lands in the element being closed and not in its
    // parent.
    FlushText();
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return;
    }
    // These tags were never pushed, so there is nothing to pop. Leaving the head is what lets
    // later text and elements through again.
    if (document_ && (tag == "rml" || tag == "body" || tag == "head")) {
      if (tag == "head") in_head_ = false;
      return;
    }
    if (IsVoidTag(tag)) return;
    // Looks from the innermost element outwards and stops above the root. With root, div, b and i
    // open, "</div>" matches at k = 1, warns once, naming i, and closes all three.
    for (size_t k = stack_.size(); k-- > 1;) {
      if (stack_[k]->GetTagName() != tag) continue;
      if (k != stack_.size() - 1) Warn("<" + stack_.back()->GetTagName() + "> closed by </" + tag + ">");
      // Deepest first: a field drops the elements inside it.
      for (size_t j = stack_.size(); j-- > k;)
        if (auto* field = dynamic_cast<ElementFormControlInput*>(stack_[j])) field->GetWidget();
      stack_.resize(k);
      return;
    }
    Warn("</" + tag + "> closes nothing, ignored");
  }

  // Offset of "</tag" (any case) from pos_ on, or npos.
  size_t FindCloseTag(const String& tag) const {
    for (size_t at = text_.find("</", pos_); at != String::npos; at = text_.find("</", at + 2)) {
      StringView name = StringView(text_).substr(at + 2, tag.size());
      if (name.size() == tag.size() && StringUtilities::ToLower(name) == tag) return at;
    }
    return String::npos;
  }

  // The text up to </tag>, consumed with it.
  String TakeRawContent(const String& tag) {
    const size_t close = FindCloseTag(tag);
    if (close == String::npos) {
      Warn("<" + tag + "> not closed");
      String rest = text_.substr(pos_);
      pos_ = text_.size();
      return rest;
    }
    String content = text_.substr(pos_, close - pos_);
    pos_ = close;
    SkipPast(">", "closing tag");
    return content;
  }

  void SkipRawContent(const String& tag) { TakeRawContent(tag); }

  // --- Head ---

  // Tags with a meaning for the document as a whole; true when handled.
  bool ReadDocumentTag(const String& tag, const Attributes& attributes, bool has_content) {
    if (tag == "rml") return true;
    if (tag == "head") {
      // "<head/>" has no content and no closing tag to come, so it must not switch the head state
      // on.
      in_head_ = has_content;
      return true;
    }
    if (tag == "body") {
      // Also ends a head that was never closed; otherwise the body's content would be dropped with
      // it.
      in_head_ = false;
      for (auto& [name, value] : attributes) document_->SetAttribute(name, value);
      return true;
    }
    if (tag == "title" && has_content) {
      document_->SetTitle(decoder_.Decode(TakeRawContent(tag), true));
      return true;
    }
    if (tag == "style") {
      // Parsed into the document's own sheet at once, so inline and linked sheets are added in the
      // order they stand in the markup.
      if (has_content) document_->GetStyleSheet()->Parse(TakeRawContent(tag), source_);
      document_->DirtyStyle();
      return true;
    }
    if (tag == "link") {
      LoadLinkedStyleSheet(attributes);
      return true;
    }
    if (tag == "meta") return true;
    return false;
  }

  // The last href wins when there are several. The path is joined to source_, and a file that
  // cannot be read costs a warning while the document is read on.
  void LoadLinkedStyleSheet(const Attributes& attributes) {
    String href;
    for (auto& [name, value] : attributes)
      if (name == "href") href = value;
    if (href.empty()) {
      Warn("<link> without href ignored");
      return;
    }
    String path;
    GetSystemInterface()->JoinPath(path, source_, href);
    String sheet;
    FileInterface* files = GetFileInterface();
    if (!files || !files->LoadFile(path, sheet)) {
      Warn("style sheet '" + path + "' cannot be read");
      return;
    }
    document_->GetStyleSheet()->Parse(sheet, path);
    document_->DirtyStyle();
  }

  // Declared before source_ and never changed, so offsets into it hold for the whole run.
  const String text_;
  const String source_;
  TextDecoder decoder_;
  ElementDocument* document_;
  // Open elements, the root first and the innermost last; the pointers are borrowed.
  Vector<Element*> stack_;
  size_t pos_ = 0;
  String pending_text_;
  int skipped_depth_ = 0;  // open elements inside a refused one
  // While set, FlushText drops text and ReadOpenTag makes no elements.
  bool in_head_ = false;
  int warnings_ = 0;
  size_t counted_to_ = 0;
  int line_ = 1;
};

}  // namespace

// The document is both the root that receives elements and the target of title, style, link and
// body attributes.
void ReadDocument(ElementDocument& document, StringView rml, const String& source_url) {
  Reader(rml, source_url, document, &document).Run();
}

// Without a document the tags head, title, style and link have no special meaning and become
// ordinary elements under parent.
void ReadInnerRml(Element& parent, StringView rml, const String& source_name) {
  Reader(rml, source_name, parent, nullptr).Run();
}

}  // namespace Rml
