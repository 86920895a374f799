// A certificate authority and server certificates made at run time with OpenSSL, for the
// loopback HTTPS server. Nothing here is stored in the repository.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace sarnovel::online_testing {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct CertifiedKey {
  X509Ptr certificate;
  KeyPtr key;
};

class TestCa {
 public:
  // A self-signed CA (P-256) valid for a day; check ok() before use.
  TestCa();
  bool ok() const { return ca_.certificate && ca_.key; }

  // A server certificate signed by this CA, with the given DNS names and IP addresses as its
  // subject alternative names. Empty members on failure.
  CertifiedKey Issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses) const;

  // The CA certificate as PEM.
  std::string CertificatePem() const;
  // Writes the PEM to `path`; false on failure.
  bool WriteCertificate(const std::string& path) const;

 private:
  CertifiedKey ca_;
};

}  // namespace sarnovel::online_testing
