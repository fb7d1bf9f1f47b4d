// One log line per https host about the TLS session of the first finished
// transfer to it: version, cipher suite and whether the certificate went
// unverified. Callable from any thread.
#pragma once
#include <string>

namespace OV {
class Download;
}

namespace ivn_tls {

// After a transfer has ended. Nothing for plain http or a failed handshake.
void LogOnce(const OV::Download& download, const std::string& url);

// The host part of an "https://" URL (port and user part kept, case kept);
// empty for any other URL.
std::string HttpsHost(const std::string& url);

}  // namespace ivn_tls
