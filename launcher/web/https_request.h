// How the launcher drives the engine's HTTP client for its blocking
// requests: create, wait in 100 ms steps until the transfer is done, failed,
// cancelled or out of time, log the TLS session, read the reply, stop. Used
// on job threads only; every request verifies the server's certificate.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/net/http_param.h"

namespace OV {
class Download;
}

namespace ivn {

// The wait is given up once more than this has passed; it ends at most one
// 100 ms step later.
inline constexpr std::chrono::nanoseconds kPreflightLimit{8'999'999'999};
inline constexpr std::chrono::nanoseconds kPostFormLimit{9'999'999'999};
inline constexpr int kTransferWaitMs = 100;

// Waits for a created transfer; one given up on (cancel or limit) is stopped
// and its worker waited for, so its fields can be read. Then logs its TLS
// session (ivn_tls::LogOnce) for url. Returns the state the transfer had
// reached when the wait ended.
uint8_t awaitTransfer(OV::Download& download, const OV::Str& url, const std::atomic<bool>& cancel,
                   std::chrono::nanoseconds limit);

// A form field (sent as UTF-8, in the order given).
OV::HttpParam formField(const char* name, const std::string& value);

// One POST. True only for a complete 2xx reply: status holds it and body the
// reply bytes (untouched for an empty reply). Otherwise status is the code of
// an error reply, or 0 when none arrived in time or the wait was cancelled;
// one log line names the URL and the outcome, never a field.
bool postForm(const OV::Str& url, const std::vector<OV::HttpParam>& fields, std::string& body, int& status,
              const std::atomic<bool>& cancel);

}  // namespace ivn
