/*
 * Makes a self-signed root and a server certificate signed with the root's key, all in memory
 * through OpenSSL. new_certificate fills in the version, serial, dates, key and subject;
 * generate_test_ca then adds the issuer and extensions and signs last, because the signature
 * covers everything before it. A failed check ends the work with an exception.
 */
#include "kit/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orvelle::testkit {
namespace {

constexpr long kValiditySeconds = 7L * 24 * 3600;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

PkeyPtr new_p256_key() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  // The context names the certificates that values are derived from: "hash" uses the subject's
  // public key, and "keyid:always" copies the issuer's key identifier. The root must therefore
  // have its own identifier before the leaf is given extensions.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  check(X509_add_ext(cert, ext, -1) == 1, "extension");
  X509_EXTENSION_free(ext);
}

X509Ptr new_certificate(EVP_PKEY* subject_key, const char* common_name) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // ASN.1 integers are signed, so a first byte of 0x9C would need a zero byte in front. Masked to
  // 0x1C, the serial fits in 16 bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr, "serial");
  BN_free(bn);
  // Starting an hour back tolerates a clock that is slightly behind. The end is counted from now,
  // not from this start.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
  check(X509_set_pubkey(cert.get(), subject_key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0) == 1,
        "name");
  return cert;
}

}  // namespace

TestCa generate_test_ca() {
  TestCa ca;
  ca.ca_key = new_p256_key();
  ca.ca_certificate = new_certificate(ca.ca_key.get(), "Orvelle test CA");
  X509* root = ca.ca_certificate.get();
  check(X509_set_issuer_name(root, X509_get_subject_name(root)) == 1, "issuer");
  add_extension(root, root, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(root, root, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(root, root, NID_subject_key_identifier, "hash");
  check(X509_sign(root, ca.ca_key.get(), EVP_sha256()) > 0, "signing the CA");

  ca.server_key = new_p256_key();
  ca.server_certificate = new_certificate(ca.server_key.get(), "localhost");
  X509* leaf = ca.server_certificate.get();
  check(X509_set_issuer_name(leaf, X509_get_subject_name(root)) == 1, "issuer");
  add_extension(leaf, root, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf, root, NID_key_usage, "critical,digitalSignature");
  add_extension(leaf, root, NID_ext_key_usage, "serverAuth");
  // Clients match the host against these entries. An address needs its own IP entry, since
  // DNS:localhost does not cover a connection to 127.0.0.1.
  add_extension(leaf, root, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  add_extension(leaf, root, NID_subject_key_identifier, "hash");
  add_extension(leaf, root, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(leaf, ca.ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");
  return ca;
}

std::string TestCa::ca_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, ca_certificate.get()) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory and has no terminator to rely on, so the text is
  // copied by length before BIO_free releases it.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace orvelle::testkit
