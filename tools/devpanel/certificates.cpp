/*
 * Creates a fresh P-256 certificate authority and a server certificate signed by it, then writes
 * both certificates and the server's key as PEM files. The authority has to be finished first,
 * because the server certificate takes its issuer name, key identifier and signature from it. The
 * authority's own key is never written and is gone when makeCertificates returns, so nothing more
 * can be signed under that authority. Steps that go through check end in an exception, and the
 * smart pointers free the OpenSSL objects on the way out.
 */
#include "certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace devpanel {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension.
// The context lets "hash" read the certificate's own public key and "keyid" the issuer's
// identifier, so both must be set before. X509_add_ext stores a copy, hence the free.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A null issuer makes the certificate sign itself with its own key. The hosts are used only when
// authority is false.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                           EVP_PKEY* issuerKey, bool authority,
                           const std::vector<std::string>& hosts) {
  Certificate certificate(X509_new(), X509_free);
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within 16 bytes when encoded; a first byte of 0xff, now
  // 0x7f, would otherwise need a zero byte before it to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Starting an hour in the past lets clients with a slightly slow clock accept the certificate at
  // once.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tarvolo development"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // For the authority the signer is the certificate itself, so its subject must be complete before
  // it is copied as issuer.
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  if (authority) {
    // pathlen:0 lets this authority sign server certificates but no further authorities.
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string names;
    for (const std::string& host : hosts) {
      unsigned char buffer[16];
      const bool ip = inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
                      inet_pton(AF_INET6, host.c_str(), buffer) == 1;
      names += (names.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + host;
    }
    addExtension(certificate.get(), signer, NID_subject_alt_name, names);
  }
  // Reads the signer's subject key identifier, which for the authority was added just above; this
  // must stay after it.
  addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
  // The signature covers everything set so far, so it comes last. X509_sign returns the
  // signature's size, not 1.
  check(X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

// Writes the certificate when one is given, otherwise the key, unencrypted so that the server can
// load it without a password.
void writePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
  const mode_t old = umask(077);  // private keys never readable by others
  FILE* file = std::fopen(path.c_str(), "w");
  umask(old);
  check(file != nullptr, "cannot write a file");
  const bool ok = certificate
                      ? PEM_write_X509(file, certificate) == 1
                      : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "cannot write PEM");
}

}  // namespace

CertificateFiles makeCertificates(const std::string& folder,
                                  const std::vector<std::string>& hosts) {
  Key authorityKey = newKey();
  Certificate authority =
      newCertificate(authorityKey.get(), "Tarvolo development CA", nullptr, nullptr, true, {});
  Key serverKey = newKey();
  Certificate server = newCertificate(serverKey.get(), hosts.empty() ? "localhost" : hosts.front(),
                                      authority.get(), authorityKey.get(), false, hosts);
  CertificateFiles files{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  writePem(files.authority, authority.get(), nullptr);
  writePem(files.certificate, server.get(), nullptr);
  writePem(files.key, nullptr, serverKey.get());
  return files;
}

}  // namespace devpanel
