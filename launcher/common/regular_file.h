// Opening a file of the data root (or the install) for reading: without
// waiting, since a FIFO with no writer would hold the caller until it is
// killed, and only when it is a regular file. Anything else is refused with
// one log line; a missing file is refused silently.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace ivn {

enum class LinkRule { Follow, Refuse };

// A descriptor (blocking again, close-on-exec) or -1.
int openRegularFile(const std::string& path, LinkRule links = LinkRule::Follow);

// The same as a stdio stream ("rb"), or null.
FILE* openRegularStream(const std::string& path, LinkRule links = LinkRule::Follow);

enum class FileRead { Read, Refused, TooLarge, Failed };

// The whole file when it is at most cap bytes (also while it is read, for a
// file that grows); out is left as it was unless Read.
FileRead readRegularFile(const std::string& path, size_t cap, std::string& out, LinkRule links = LinkRule::Follow);

}  // namespace ivn
