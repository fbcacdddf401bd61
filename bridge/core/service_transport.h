#pragma once
// The rules every request carrying the bridge token is sent under, shared by the engine's
// service client and the self-check.

#include <curl/curl.h>

namespace orvane {

// The token goes to the configured service only: no redirects, no protocol but HTTP(S), an
// address without a scheme taken as HTTPS, and the certificate and host name verified.
void restrict_to_service(CURL* curl);

}  // namespace orvane
