// The certificates every TLS connection of the process trusts: the system's CA bundle and
// folder, plus the test CA in a test-hooks build. Parsing the system bundle costs tens of
// milliseconds of CPU, so it is parsed once and every connection verifies against one store.
#pragma once
#include <openssl/types.h>

#include <memory>

namespace orvelle {

using TrustStore = std::shared_ptr<X509_STORE>;

// The process's store, built at the first call; a test-hooks build makes a new one when the
// test CA file's content changed since.
TrustStore shared_trust_store();

}  // namespace orvelle
