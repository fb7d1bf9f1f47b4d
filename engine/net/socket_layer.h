// Start and end of the transport layer, called by the application frame in
// its platform pre-create and delete steps.
#pragma once

namespace OV {

bool InitSocket();  // always true
void ShutSocket();  // stops the IP checker and frees the TLS configuration

}  // namespace OV
