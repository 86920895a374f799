/*
 * Makes a short-lived certificate authority in memory and signs server certificates with it. Both
 * kinds start in NewCertificate, which fills in the common fields, and then get an issuer and
 * extensions; signing comes last because the signature covers all of these. Failures show as empty
 * results, not exceptions.
 */
#include "app/online/testing/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace sarnovel::online_testing {
namespace {

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

// The context names issuer and subject because some values are computed from them: "hash" needs
// the subject's public key already set, and "keyid:always" copies the issuer's key identifier.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// The result has no issuer and no signature yet; the caller must supply both.
X509Ptr NewCertificate(EVP_PKEY* key, const std::string& common_name) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial encodes as a positive integer without an extra leading zero
  // byte: 0xF3 becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour in the past tolerates small clock differences; the whole span is 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  return cert;
}

}  // namespace

// The members are filled only after signing succeeds, so any early return leaves ok() false.
TestCa::TestCa() {
  KeyPtr key = NewKey();
  if (!key) return;
  X509Ptr cert = NewCertificate(key.get(), "Brevalo Test CA");
  if (!cert) return;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  if (!AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return;
  }
  ca_.certificate = std::move(cert);
  ca_.key = std::move(key);
}

CertifiedKey TestCa::Issue(const std::vector<std::string>& dns_names,
                           const std::vector<std::string>& ip_addresses) const {
  if (!ok()) return {};
  KeyPtr key = NewKey();
  if (!key) return {};
  const std::string cn = !dns_names.empty()     ? dns_names.front()
                         : ip_addresses.empty() ? "server"
                                                : ip_addresses.front();
  X509Ptr cert = NewCertificate(key.get(), cn);
  if (!cert) return {};
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_.certificate.get()));
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + d;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  if (!AddExtension(cert.get(), ca_.certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), ca_.certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !AddExtension(cert.get(), ca_.certificate.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), ca_.certificate.get(), NID_authority_key_identifier, "keyid:always") ||
      (!san.empty() && !AddExtension(cert.get(), ca_.certificate.get(), NID_subject_alt_name, san)) ||
      X509_sign(cert.get(), ca_.key.get(), EVP_sha256()) == 0) {
    return {};
  }
  return CertifiedKey{std::move(cert), std::move(key)};
}

std::string TestCa::CertificatePem() const {
  if (!ok()) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  if (PEM_write_bio_X509(bio, ca_.certificate.get()) == 1) {
    char* data = nullptr;
    // The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    if (n > 0) pem.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return pem;
}

bool TestCa::WriteCertificate(const std::string& path) const {
  const std::string pem = CertificatePem();
  if (pem.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << pem;
  // Flushing brings write errors out before the result is read; a failed open shows here too.
  return static_cast<bool>(out.flush());
}

}  // namespace sarnovel::online_testing
