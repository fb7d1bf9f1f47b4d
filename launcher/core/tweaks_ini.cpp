/*
 * Finds, reads and rewrites the language line in the client's settings text. Reading takes the
 * code from the first matching line, while writing drops every matching line, appends a new one
 * and renames a temporary file over the target. The two text functions touch no file, and
 * writeTweaksLanguage uses the path its caller gives it, not tweaksIniPath.
 */
#include "launcher/core/tweaks_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/common/regular_file.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/mac_layout.h"

namespace ivn {
namespace {

constexpr const char* TweaksRelative = "/Bin/Data/tweaks.ini";

bool isCodeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool startsWithPrefix(const std::string& text, size_t lineStart) {
  // compare stops at the end of text, so a short last line just does not match. lineStart must not
  // exceed text.size(), or compare throws.
  return text.compare(lineStart, std::strlen(TweaksLanguagePrefix), TweaksLanguagePrefix) == 0;
}

// The folder part of a path: up to, not including, its last separator.
std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

}  // namespace

std::string tweaksIniPath() {
  if (macLayoutReady()) return macDataRoot() + TweaksRelative;
  // A client that was found decides before the install folder does; installDir() is used only when
  // both are empty.
  std::string client = playActions().findClientExecutable();
  if (!client.empty()) return folderOf(client) + TweaksRelative;
  std::string folder = playActions().installFolderPath();
  return (folder.empty() ? installDir() : folder) + TweaksRelative;
}

bool readWholeFile(const std::string& path, std::string& out) {
  FILE* file = openRegularStream(path);
  if (!file) return false;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    bytes.append(chunk, n);
  }
  std::fclose(file);
  out.swap(bytes);
  return true;
}

std::string tweaksLanguageIn(const std::string& text) {
  size_t prefixLength = std::strlen(TweaksLanguagePrefix);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!startsWithPrefix(text, start)) {
      start = end + 1;
      continue;
    }
    // "tweaks.language=de" followed by a carriage return gives "de". Only the end is trimmed: a
    // space before the code fails the character check below.
    std::string value = text.substr(start + prefixLength, end - start - prefixLength);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    // The first language line settles the result; a bad value there gives empty even when a later
    // line holds a good one.
    if (value.empty() || value.size() > TweaksLanguageMaxLength) return {};
    for (char c : value)
      if (!isCodeChar(c)) return {};
    return value;
  }
  return {};
}

std::string readTweaksLanguage() {
  std::string text;
  readWholeFile(tweaksIniPath(), text);
  return tweaksLanguageIn(text);
}

std::string tweaksWithLanguage(const std::string& text, const std::string& code) {
  std::string out;
  // Leaves room for the 16-character prefix and at most two added line feeds.
  out.reserve(text.size() + code.size() + 20);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!startsWithPrefix(text, start)) {
      // The line feed is added back by hand, so a last line that lacked one gains it and the
      // language line cannot run into it.
      out.append(text, start, end - start);
      out += '\n';
    }
    start = end + 1;
  }
  out += TweaksLanguagePrefix;
  out += code;
  out += '\n';
  return out;
}

bool writeTweaksLanguage(const std::string& path, const std::string& code) {
  std::string text;
  bool existed = readWholeFile(path, text);
  std::string updated = tweaksWithLanguage(text, code);

  std::string parent = folderOf(path);
  // mkdir makes one level at a time, so the outer folder goes first. The results are ignored
  // because an existing folder also fails; a folder that is really missing shows up when open
  // fails.
  mkdir(folderOf(parent).c_str(), 0700);
  mkdir(parent.c_str(), 0700);

  // Keep the client's permissions on the file it owns.
  mode_t mode = 0644;
  struct stat info;
  if (existed && stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* data = updated.data();
  size_t left = updated.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the file's name on
  // incomplete content.
  if (ok) ok = fsync(fd) == 0;
  // close can still report a write error, so it too has to succeed before the rename.
  if (close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace ivn
