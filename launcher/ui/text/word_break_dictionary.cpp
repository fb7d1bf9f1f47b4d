// Dictionary word breaking.
//   parse: the file's lines, trimmed, comments and non-Thai entries skipped,
//   sorted and made unique.
//   segment: per run of Thai letters, the division that covers the most letters
//   with dictionary words and, among those, has the fewest tokens; then long
//   tokens are cut at valid boundaries.
#include "launcher/ui/text/word_break_dictionary.h"

#include <algorithm>
#include <limits>

#include "rml/string_utilities.h"

namespace ivn {
namespace {

// Finds word boundaries in Thai text by a cheapest-path search over a word list. parse fills the
// sorted list and must come before segment, which adds nothing while the list is empty. segment
// decodes UTF-8, gathers consecutive Thai letters into a Run and gives each to a RunSegmenter.
// That fills two cost tables from left to right, walks them back to the token starts and cuts
// tokens above this limit, dictionary words included. Positions are code points inside the
// segmenter and become byte offsets again in segment.
constexpr size_t LongestToken = 20;  // code points; longer tokens are cut

bool IsThai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }

// Following vowels, tone marks and other signs, PAIYANNOI, MAIYAMOK.
bool CannotStartWord(char32_t c) { return (c >= 0x0E2F && c <= 0x0E3A) || (c >= 0x0E45 && c <= 0x0E4E); }
// Leading vowels.
bool CannotEndWord(char32_t c) { return c >= 0x0E40 && c <= 0x0E44; }

// The decoder gives 0 both for a real NUL and for a malformed sequence, so the lead byte tells
// them apart. The length follows from the decoded value: U+0E01 is below 0x10000 and takes 3. p
// must be before end.
char32_t Decode(const char* p, const char* end, size_t& length) {
  const auto c = char32_t(Rml::StringUtilities::ToCharacter(p, end));
  const auto lead = static_cast<unsigned char>(*p);
  if (c == 0 && lead != 0) {
    length = 1;  // malformed: one byte of a non-Thai character
    return 0xFFFD;
  }
  length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return c;
}

// True for an empty entry, so parse tests for that first.
bool IsThaiWord(std::string_view entry) {
  const char* end = entry.data() + entry.size();
  for (const char* p = entry.data(); p < end;) {
    size_t length;
    if (!IsThai(Decode(p, end, length))) return false;
    p += length;
  }
  return true;
}

std::string_view TrimEntry(std::string_view line) {
  constexpr std::string_view Bom = "\xEF\xBB\xBF";
  if (line.substr(0, Bom.size()) == Bom) line.remove_prefix(Bom.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

// --- Segmentation of one run ---

// (unknown code points, tokens), compared in that order.
struct Cost {
  // The maximum marks a position that no division has reached. Any real cost is lower, so the
  // first offer is taken. {0, 3} beats {1, 1}: covering letters counts before saving tokens.
  size_t unknown = std::numeric_limits<size_t>::max();
  size_t tokens = 0;
  bool reachable() const { return unknown != std::numeric_limits<size_t>::max(); }
  bool operator<(const Cost& o) const { return unknown != o.unknown ? unknown < o.unknown : tokens < o.tokens; }
};

enum class Kind : uint8_t { Word, Unknown };

// The best division ending at one position: from is where its last step began, and fromKind names
// the table in which the walk back continues.
struct Node {
  Cost cost;
  size_t from = 0;
  Kind fromKind = Kind::Word;
};

struct Run {
  std::vector<char32_t> chars;
  std::vector<size_t> offsets;  // byte offset of each code point, then of the run's end
};

class RunSegmenter {
 public:
  RunSegmenter(const WordBreakDictionary& dictionary, const char* text, const Run& run)
      : dictionary_(dictionary), text_(text), run_(run), size_(run.chars.size()) {}

  // Code-point positions of the boundaries inside the run, ascending.
  std::vector<size_t> boundaries() {
    divide();
    std::vector<size_t> tokens = tokenStarts();
    std::vector<size_t> out;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const size_t start = tokens[i], end = i + 1 < tokens.size() ? tokens[i + 1] : size_;
      // The run's own start is not reported, only boundaries inside it.
      if (start > 0) out.push_back(start);
      cutLongToken(start, end, out);
    }
    return out;
  }

 private:
  // i must be at least 1, since the letter before it is read. The test for size_ comes first
  // because no letter stands there.
  bool validBoundary(size_t i) const {
    if (i == size_) return true;
    return !CannotStartWord(run_.chars[i]) && !CannotEndWord(run_.chars[i - 1]);
  }

  static void offer(Node& node, Cost cost, size_t from, Kind kind) {
    // On a tie the earlier offer stays. divide visits m in ascending order, so among equal costs
    // the longer last word wins.
    if (!(cost < node.cost)) return;
    node = {cost, from, kind};
  }

  // Dictionary words starting at m, as end positions.
  template <typename Take>
  void wordsFrom(size_t m, Take take) const {
    for (size_t e = m + 1; e <= size_; ++e) {
      const size_t bytes = run_.offsets[e] - run_.offsets[m];
      if (bytes > dictionary_.longestWord()) return;
      const std::string_view key(text_ + run_.offsets[m], bytes);
      const auto& words = dictionary_.words();
      const auto it = std::lower_bound(words.begin(), words.end(), key,
                                       [](const std::string& w, std::string_view k) { return std::string_view(w).compare(k) < 0; });
      // The first word not below key is the only place to look: if it does not begin with key, no
      // word does, and longer keys cannot match either. This relies on the byte order parse sorts
      // by.
      if (it == words.end() || std::string_view(*it).substr(0, bytes) != key) return;
      if (*it == key && validBoundary(e)) take(e);
    }
  }

  // Uncovered text grows to the next valid boundary, so a piece is not split before a vowel sign
  // or after a leading vowel.
  size_t nextBoundary(size_t m) const {
    size_t e = m + 1;
    while (e < size_ && !validBoundary(e)) ++e;
    return e;
  }

  // Steps lead only forward, so costs at m are final when m is visited. Two tables are needed
  // because uncovered text costs a token after a word but none after uncovered text. Take letters
  // abcd, valid boundaries throughout and the one word ab: words_[2] becomes {0, 1}, unknown_[3]
  // {1, 2} and unknown_[4] {2, 2}.
  void divide() {
    words_.assign(size_ + 1, Node{});
    unknown_.assign(size_ + 1, Node{});
    words_[0].cost = {0, 0};
    for (size_t m = 0; m < size_; ++m) {
      const size_t e = nextBoundary(m);
      if (const Cost w = words_[m].cost; w.reachable()) {
        wordsFrom(m, [&](size_t end) { offer(words_[end], {w.unknown, w.tokens + 1}, m, Kind::Word); });
        offer(unknown_[e], {w.unknown + (e - m), w.tokens + 1}, m, Kind::Word);
      }
      if (const Cost u = unknown_[m].cost; u.reachable()) {
        wordsFrom(m, [&](size_t end) { offer(words_[end], {u.unknown, u.tokens + 1}, m, Kind::Unknown); });
        offer(unknown_[e], {u.unknown + (e - m), u.tokens}, m, Kind::Unknown);  // joins the piece before
      }
    }
  }

  std::vector<size_t> tokenStarts() const {
    std::vector<size_t> starts;
    // The end is always reached, since each reachable position offers uncovered text up to the
    // next boundary. In the abcd example the walk starts in unknown_[4], skips 3 as a continued
    // piece, and yields the starts 0 and 2.
    Kind kind = unknown_[size_].cost < words_[size_].cost ? Kind::Unknown : Kind::Word;
    for (size_t pos = size_; pos > 0;) {
      const Node& node = kind == Kind::Word ? words_[pos] : unknown_[pos];
      const bool continuesPiece = kind == Kind::Unknown && node.fromKind == Kind::Unknown;
      if (!continuesPiece) starts.push_back(node.from);
      pos = node.from;
      kind = node.fromKind;
    }
    std::reverse(starts.begin(), starts.end());
    return starts;
  }

  void cutLongToken(size_t start, size_t end, std::vector<size_t>& out) const {
    for (size_t s = start; end - s > LongestToken;) {
      size_t cut = 0;
      // Takes the last valid boundary within the limit, or failing that the first one after it.
      // With every boundary valid, a token of 45 letters is cut at 20 and 40. A cut lies above s,
      // so 0 can stand for none.
      for (size_t i = s + LongestToken; i > s && !cut; --i)
        if (validBoundary(i)) cut = i;
      for (size_t i = s + LongestToken + 1; i < end && !cut; ++i)
        if (validBoundary(i)) cut = i;
      if (!cut) return;
      out.push_back(cut);
      s = cut;
    }
  }

  const WordBreakDictionary& dictionary_;
  const char* text_;
  const Run& run_;
  size_t size_;
  std::vector<Node> words_, unknown_;  // divisions ending with a word / with uncovered text
};

}  // namespace

size_t WordBreakDictionary::parse(const char* text, size_t length) {
  words_.clear();
  longest_ = 0;
  // A null text counts as empty, which leaves an empty dictionary.
  std::string_view rest(text ? text : "", text ? length : 0);
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    const std::string_view line = TrimEntry(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.empty() || line.front() == '#' || !IsThaiWord(line)) continue;
    words_.emplace_back(line);
    // Measured in bytes, as wordsFrom compares it with byte lengths.
    longest_ = std::max(longest_, line.size());
  }
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  return words_.size();
}

void WordBreakDictionary::segment(const char* text, size_t length, std::vector<int32_t>& offsets) const {
  if (words_.empty() || !text) return;
  const char* end = text + length;
  Run run;
  auto flush = [&] {
    if (run.chars.size() >= 2) {
      // Adds the run's end, which boundary lookups and word lengths need. Thai letters take three
      // bytes each: letters at 5 and 8 give an end of 11.
      run.offsets.push_back(run.offsets.back() + 3);
      for (size_t b : RunSegmenter(*this, text, run).boundaries()) offsets.push_back(int32_t(run.offsets[b]));
    }
    run.chars.clear();
    run.offsets.clear();
  };
  for (const char* p = text; p < end;) {
    size_t n;
    const char32_t c = Decode(p, end, n);
    if (IsThai(c)) {
      run.chars.push_back(c);
      run.offsets.push_back(size_t(p - text));
    } else {
      flush();
    }
    p += n;
  }
  // A run that reaches the end of the text has no following character to flush it.
  flush();
}

// Created empty on the first call; until parse fills it, the callback below adds no offsets.
WordBreakDictionary& sharedWordBreakDictionary() {
  static WordBreakDictionary dictionary;
  return dictionary;
}

void wordBreakCallback(const char* text, size_t length, std::vector<int32_t>& offsets) {
  sharedWordBreakDictionary().segment(text, length, offsets);
}

}  // namespace ivn
