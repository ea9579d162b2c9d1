#pragma once
// A certificate authority made for one test, and a server certificate it issued for
// 127.0.0.1, written as PEM files into a folder of the test's. Fresh keys every time, so
// nothing secret lives in the source tree. Users link OpenSSL::Crypto.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tw::testing {

class TestCa {
 public:
  // `name` tells two authorities of one test apart in their certificates.
  explicit TestCa(const std::filesystem::path& dir, const std::string& name = "test") {
    std::filesystem::create_directories(dir);
    ca_file = dir / (name + "-ca.pem");
    cert_file = dir / (name + "-server.pem");
    key_file = dir / (name + "-server.key");
    Key ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), name + " test authority", 1);
    extend(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    extend(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    sign(ca.get(), ca_key.get());
    Key server_key = new_key();
    Cert server = new_cert(server_key.get(), "127.0.0.1", 2);
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())));
    extend(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1");
    extend(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    sign(server.get(), ca_key.get());
    write(ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    write(cert_file, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    write(key_file, [&](FILE* f) {
      return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  }

  std::filesystem::path ca_file;    // the authority's certificate: what a client is told to trust
  std::filesystem::path cert_file;  // the server's certificate, for IP address 127.0.0.1
  std::filesystem::path key_file;   // the server's private key

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

  static void check(int ok) {
    if (ok != 1) throw std::runtime_error("making the test certificates failed");
  }
  static Key new_key() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) check(0);
    return key;
  }
  static Cert new_cert(EVP_PKEY* key, const std::string& common_name, long serial) {
    Cert cert(X509_new(), X509_free);
    if (!cert) check(0);
    check(X509_set_version(cert.get(), 2));
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial));
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600))
      check(0);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0));
    check(X509_set_issuer_name(cert.get(), subject));
    check(X509_set_pubkey(cert.get(), key));
    return cert;
  }
  static void extend(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) check(0);
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added);
  }
  static void sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) <= 0) check(0);
  }
  template <class Write>
  static void write(const std::filesystem::path& path, Write body) {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) check(0);
    check(body(f.get()));
  }
};

}  // namespace tw::testing
