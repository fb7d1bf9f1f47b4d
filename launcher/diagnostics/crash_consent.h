// The player's consent to crash reports, kept in a small text file that the
// launcher reads but never writes: the first line (after trimming) that
// starts with "crash_reports=" decides ("send" or "off"; anything else, or no
// such line, is "not asked yet").
#pragma once
#include <string>

namespace ivn {

enum CrashConsent { ConsentNotAsked = 0, ConsentSend = 1, ConsentOff = 2 };

int parseCrashConsent(const std::string& text);
const char* crashConsentName(int consent);  // "send", "off", "not asked yet"

// The first 64 KiB of a file (read in 1 KiB pieces); empty when it cannot be opened.
std::string readSmallFile(const std::string& path);

}  // namespace ivn
