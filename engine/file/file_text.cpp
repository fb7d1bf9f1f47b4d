// FileText: opening with byte-order marks, writing units in the file's
// encoding (surrogate pairs joined into 4-byte UTF-8), and reading them back.
//
// Map: opening | writing | reading | saving
#include "engine/file/file_text.h"

#include <algorithm>
#include <array>

#include "engine/base/char_table.h"

namespace OV {
namespace {

// One entry of Marks: only the first length bytes are written, so the encodings without a mark
// have length 0 and putMark adds nothing for them.
struct ByteOrderMark {
  uint8_t bytes[3];
  int length;
};
// Indexed by encoding.
constexpr std::array<ByteOrderMark, 4> Marks = {{
    {{0, 0, 0}, 0},
    {{0xFF, 0xFE, 0}, 2},
    {{0xEF, 0xBB, 0xBF}, 3},
    {{0, 0, 0}, 0},
}};

// The two halves of a UTF-16 pair have separate ranges, so one unit alone tells whether it opens
// or ends a pair.
inline bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 of one code point below 0x110000; returns the byte count.
int EncodeUTF8(uint8_t* out, uint32_t c) {
  // Each branch takes the shortest form that holds c: the lead byte carries the top bits and each
  // further byte six more under 10xxxxxx. U+20AC takes the third branch and gives E2 82 AC. The
  // caller's buffer must have room for the bytes of the form chosen.
  if (c < 0x80) {
    out[0] = uint8_t(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = uint8_t(0xC0 | (c >> 6));
    out[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = uint8_t(0xE0 | (c >> 12));
    out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = uint8_t(0xF0 | (c >> 18));
  out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
  out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
  out[3] = uint8_t(0x80 | (c & 0x3F));
  return 4;
}

// Each half carries ten bits of the code point above 0x10000. D83D and DE00 give 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600. Valid only for a true high and low, in that order.
inline uint32_t JoinSurrogates(char16_t high, char16_t low) {
  return 0x10000 + (uint32_t(high - 0xD800) << 10) + uint32_t(low - 0xDC00);
}

}  // namespace

// --- Opening ---

void FileText::resetState() {
  // Every open and close comes through here, so half a pair left over from one file cannot leak
  // into the next.
  depth = 0;
  indent_mode = 1;
  encoding = TEXT_ANSI;
  pending_read = pending_write = 0;
}

void FileText::putMark() {
  // The encoding must be set before this runs; the mask keeps any value inside the four-entry
  // table.
  const ByteOrderMark& mark = Marks[encoding & 3];
  file.put(mark.bytes, mark.length);
}

FileText& FileText::close() {
  file.close();
  resetState();
  return *this;
}

bool FileText::openWrite(const Str& name, int enc, Cipher* cipher) {
  file.close();
  resetState();
  // The encoding is taken over only once the file is open, so a failed open leaves the reset
  // state, TEXT_ANSI.
  if (!file.openWrite(name, cipher)) return false;
  encoding = uint8_t(enc);
  putMark();
  return true;
}

bool FileText::openAppend(const Str& name, int enc, Cipher* cipher, bool detect) {
  file.close();
  resetState();
  // Detection reads the existing content first and overrides enc with what it finds. If the file
  // cannot be read or is empty, the caller's enc stands.
  if (detect && file.openReadOS(name, cipher)) {
    uint8_t head[3] = {};
    int64_t length = file.size();
    // One byte is too short for any mark, so the file continues as TEXT_ANSI.
    if (length == 1) {
      enc = TEXT_ANSI;
    } else if (length >= 2) {
      int got = file.getSome(head, 3);
      if (head[0] == 0xFF && head[1] == 0xFE) enc = TEXT_UTF16;
      else if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) enc = TEXT_UTF8;
      else enc = TEXT_ANSI;
    }
    // The same File is opened again below for appending, so the reading side is closed first.
    file.close();
  }
  if (!file.openAppend(name, cipher)) return false;
  encoding = uint8_t(enc);
  // A mark belongs only at the very start, so a file that already has content gets none.
  if (file.size() == 0) putMark();
  return true;
}

bool FileText::openWriteMem(int enc, Cipher* cipher) {
  file.close();
  resetState();
  if (!file.openWriteMemBlocks(65536, cipher)) return false;
  encoding = uint8_t(enc);
  putMark();
  return true;
}

bool FileText::openMem(const void* data, int size, int default_encoding, Cipher* cipher) {
  file.close();
  resetState();
  if (!file.openMem(data, size, cipher)) return false;
  uint8_t head[3] = {};
  // Three bytes cover the longest mark. After a UTF-8 mark the position is already at the text;
  // after the two-byte UTF-16 mark one byte too many was read, hence the move to 2; without a mark
  // reading restarts at 0.
  int got = file.getSome(head, 3);
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    encoding = TEXT_UTF16;
    file.pos(2);
    return true;
  }
  if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    encoding = TEXT_UTF8;
    return true;
  }
  // A negative default becomes TEXT_ANSI.
  encoding = uint8_t(std::max(default_encoding, 0));
  file.pos(0);
  return true;
}

// --- Writing ---

FileText& FileText::indent() {
  if (indent_mode == 0 || depth <= 0) return *this;
  if (indent_mode != 1) {
    for (int i = 0; i < depth; i++) putText(u"   ");
    return *this;
  }
  // The tabs bypass putChar, so a waiting high surrogate is dropped here; otherwise it would join
  // a low half that arrives after the tabs.
  if (utf8()) pending_write = 0;
  for (int i = 0; i < depth; i++) {
    if (encoding == TEXT_UTF16) file.put(char16_t('\t'));
    else file.put(uint8_t('\t'));
  }
  return *this;
}

FileText& FileText::putChar(char c) {
  // The cast keeps bytes from 0x80 up from being sign-extended. Each byte is taken as the code
  // point of the same number, so in UTF-8 two bytes are enough: 0xE9 becomes C3 A9.
  uint8_t b = uint8_t(c);
  if (utf8()) {
    pending_write = 0;
    uint8_t bytes[2];
    file.put(bytes, EncodeUTF8(bytes, b));
  } else if (encoding == TEXT_UTF16) {
    file.put(char16_t(b));
  } else {
    file.put(b);
  }
  return *this;
}

FileText& FileText::putChar(char16_t u) {
  if (encoding == TEXT_UTF16) {
    file.put(u);
    return *this;
  }
  if (!utf8()) {
    file.put(uint8_t(u));
    return *this;
  }
  uint8_t bytes[4];
  // A pair may arrive in two calls: the high half is stored below without output, and the low half
  // here writes all four bytes at once.
  if (pending_write && IsLow(u)) {
    file.put(bytes, EncodeUTF8(bytes, JoinSurrogates(pending_write, u)));
    pending_write = 0;
    return *this;
  }
  // A high surrogate not followed by its low half is dropped.
  pending_write = 0;
  if (IsHigh(u)) {
    pending_write = u;
    return *this;
  }
  file.put(bytes, EncodeUTF8(bytes, u));
  return *this;
}

FileText& FileText::putText(const Str& text) {
  const char16_t* units = text.data();
  int n = text.length();
  if (!n) return *this;
  if (encoding == TEXT_UTF16) {
    file.put(units, n * 2);
    return *this;
  }
  if (!utf8()) {
    // One byte per unit, its low one: 0x20AC is written as AC. The chunk limits stack use for a
    // text of any length.
    uint8_t chunk[4096];
    for (int i = 0; i < n;) {
      int take = std::min(n - i, int(sizeof(chunk)));
      for (int k = 0; k < take; k++) chunk[k] = uint8_t(units[i + k]);
      file.put(chunk, take);
      i += take;
    }
    return *this;
  }
  int i = 0;
  // The first unit settles a high surrogate left by an earlier call: putChar either joins the two
  // or drops the old one.
  if (pending_write) putChar(units[i++]);
  // Flushed when past 65,532 bytes, so one more 4-byte sequence always fits.
  constexpr int BufferSize = 65536;
  // Shared by all FileText objects of a thread and kept off the stack; it is emptied into the file
  // before returning, so nothing carries over between calls.
  static thread_local uint8_t buffer[BufferSize];
  int used = 0;
  for (; i < n; i++) {
    char16_t u = units[i];
    if (IsHigh(u)) {
      if (i + 1 < n && IsLow(units[i + 1])) {
        used += EncodeUTF8(buffer + used, JoinSurrogates(u, units[i + 1]));
        i++;
      } else if (i + 1 == n) {
        pending_write = u;  // its low half may come with the next text
      }
      // A high surrogate followed by anything else is dropped.
    } else if (IsLow(u)) {
      // A lone low surrogate is dropped: it has no character to stand for.
    } else {
      used += EncodeUTF8(buffer + used, u);
    }
    if (used > BufferSize - 4) {
      file.put(buffer, used);
      used = 0;
    }
  }
  file.put(buffer, used);
  return *this;
}

FileText& FileText::putLine(const Str& text) {
  indent();
  putText(text);
  // The line feed goes through putChar(char), which also drops a high surrogate left at the end of
  // the text, so pairs never join across lines.
  return putChar('\n');
}

// --- Reading ---

char16_t FileText::getChar() {
  switch (encoding) {
    case TEXT_ANSI: {
      uint8_t b = 0;
      file.get(&b, 1);
      return char16_t(b);
    }
    case TEXT_UTF16: {
      char16_t u = 0;
      file.get(&u, 2);
      return u;
    }
    case TEXT_UTF8:
    case TEXT_UTF8_NO_BOM:
      break;
    default:
      return 0;
  }
  // The second half of a character above 0xFFFF, decoded by the previous call; no byte is read for
  // it. end() counts it as well, so a loop on end() does not lose it.
  if (pending_read) {
    char16_t low = pending_read;
    pending_read = 0;
    return low;
  }
  uint8_t b = 0;
  file.get(&b, 1);
  if (b < 0x80) return b;
  if ((b & 0xC0) == 0x80) return 0;  // a continuation byte cannot start a character
  // The lead byte gives the number of continuation bytes and, through the mask, its own payload
  // bits: E2 means two more bytes and payload 2.
  int follow = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
  uint32_t c = b & (follow == 1 ? 0x1F : follow == 2 ? 0x0F : 0x07);
  for (int i = 0; i < follow; i++) {
    uint8_t next = 0;
    file.get(&next, 1);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if ((b & 0xF8) == 0xF8) return '?';  // no character has a lead byte this long
  if (c < 0x10000) return char16_t(c);
  if (c > 0x10FFFF) return '?';
  // The reverse of JoinSurrogates: 0x1F600 leaves 0xF600, which splits into D83D, returned now,
  // and DE00, kept for the next call.
  c -= 0x10000;
  pending_read = uint16_t(0xDC00 + (c & 0x3FF));
  return char16_t(0xD800 + (c >> 10));
}

FileText& FileText::getLine(Str8& line) {
  // Reads up to a line feed, which is consumed but not stored. Leading white space and units that
  // fail IsTextChar are skipped, and the rest is narrowed to one byte each. An empty line and an
  // end without text both give an empty result, so callers need end() to tell them apart.
  line.clear();
  while (!end()) {
    char16_t c = getChar();
    if (c == '\n') break;
    if (!IsTextChar(c)) continue;
    if (!line.is() && IsWhite(c)) continue;
    line += char(c);
  }
  return *this;
}

// --- Saving ---

bool FileText::copyToFile(const Str& name, const DateTime* modify_time, Cipher* cipher,
                          const Str& temp_suffix, ReadWriteLock* lock) {
  // The copy has to start at the beginning, mark included, so the position is moved there and put
  // back afterwards, whether or not the copy succeeded.
  int64_t saved = file.pos();
  if (!file.pos(0)) return false;
  bool done = file.copyToFile(name, modify_time, cipher, temp_suffix, lock);
  file.pos(saved);
  return done;
}

}  // namespace OV
