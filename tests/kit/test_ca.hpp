// A throw-away certificate authority made at test start (EC P-256) and a server
// certificate it signs for localhost and 127.0.0.1.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace orvelle::testkit {

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct TestCa {
  X509Ptr ca_certificate;
  PkeyPtr ca_key;
  X509Ptr server_certificate;  // subjectAltName DNS:localhost, IP:127.0.0.1
  PkeyPtr server_key;

  std::string ca_pem() const;
};

// Throws std::runtime_error when OpenSSL fails (a broken test machine, not a test outcome).
TestCa generate_test_ca();

}  // namespace orvelle::testkit
