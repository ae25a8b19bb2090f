#pragma once

// The environment variables that set up the HTTP client, apart from libcurl: tests set them.

namespace vh::net {

// Set VARNHOLT_EXTRA_CA_FILE to a PEM file to trust its certificate authorities in addition to
// the system's (the tests' and the demo's own authority). Verification is never turned off.
inline constexpr char kExtraCaFileVariable[] = "VARNHOLT_EXTRA_CA_FILE";

#ifdef VH_TEST_BUILD
// Test builds only: VARNHOLT_TEST_CONNECT_TO, comma-separated "host:port:connect-host:connect-port"
// entries, sends connections for host:port to the other address while URLs, TLS names and
// certificate checks stay those of the original host (the tests' local services).
inline constexpr char kTestConnectToVariable[] = "VARNHOLT_TEST_CONNECT_TO";
#endif

}  // namespace vh::net
