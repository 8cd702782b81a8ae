/*
 * Makes P-256 certificates in memory and writes each one with its private key to PEM files.
 * make_test_pki drives the work: issue fills an issued, signing with an earlier one's key or with
 * its own, and write_files saves the pair and returns the paths. An authority must therefore be
 * issued before the certificates it signs. Steps that go through check throw std::runtime_error
 * when they fail.
 */
#include "test_certificates.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace krx::remoting::testing {

namespace {

// Owns both OpenSSL objects. Their free functions accept null, so one that was only half filled
// can still be destroyed. Pass it by reference, since a copy would free the same pointers again.
struct issued {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~issued() {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
};

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension && X509_add_ext(certificate, extension, -1) == 1, "extension");
    // X509_add_ext puts a duplicate into the certificate, so this one still has to be freed here.
    X509_EXTENSION_free(extension);
}

// A certificate for name signed by issuer (self-signed when null), valid from days_from to days_to.
void issue(issued& made, const std::string& name, const issued* issuer, const char* alt_names, long days_from,
           long days_to) {
    static long serial = 1;
    made.key = EVP_EC_gen("P-256");
    made.certificate = X509_new();
    check(made.key && made.certificate, "key");
    X509* c = made.certificate;
    // The stored version counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), days_from * 86400);
    X509_gmtime_adj(X509_getm_notAfter(c), days_to * 86400);
    X509_NAME* subject = X509_get_subject_name(c);
    X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the common name must already be in
    // place.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->certificate) : subject);
    X509_set_pubkey(c, made.key);
    X509* signer = issuer ? issuer->certificate : c;
    if (!issuer) {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
        // alt_names alone picks the role: with names the certificate is for a TLS server, without
        // them for a client.
        add_extension(c, signer, NID_ext_key_usage, alt_names ? "serverAuth" : "clientAuth");
    }
    if (alt_names)
        add_extension(c, signer, NID_subject_alt_name, alt_names);
    // Signing comes last because the signature covers everything set above; a later change would
    // invalidate it.
    check(X509_sign(c, issuer ? issuer->key : made.key, EVP_sha256()) > 0, "sign");
}

FILE* open_file(const std::string& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    check(fd >= 0, "open");
    // The stream takes over the descriptor, so the fclose in write_files closes both.
    FILE* f = ::fdopen(fd, "w");
    check(f != nullptr, "fdopen");
    return f;
}

certificate_files write_files(const issued& made, const std::string& folder, const std::string& stem) {
    certificate_files files{folder + "/" + stem + ".pem", folder + "/" + stem + ".key"};
    FILE* f = open_file(files.certificate, 0644);
    check(PEM_write_X509(f, made.certificate) == 1, "write certificate");
    std::fclose(f);
    f = open_file(files.key, 0600);
    check(PEM_write_PrivateKey(f, made.key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    std::fclose(f);
    return files;
}

} // namespace

std::string current_user_name() {
    passwd* entry = ::getpwuid(::geteuid());
    check(entry != nullptr, "no user");
    return entry->pw_name;
}

test_pki make_test_pki(const std::string& folder, const std::string& server_names) {
    // As the runtime does: no clean-up at exit, while its readers may still run.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::filesystem::create_directories(folder);
    const std::string user = current_user_name();
    issued ca, other_ca, server, client, stranger, no_user, expired;
    issue(ca, "test authority", nullptr, nullptr, -1, 30);
    issue(other_ca, "other authority", nullptr, nullptr, -1, 30);
    issue(server, "test server", &ca, server_names.c_str(), -1, 30);
    issue(client, user, &ca, nullptr, -1, 30);
    issue(stranger, user, &other_ca, nullptr, -1, 30);
    issue(no_user, "no-such-user-krx", &ca, nullptr, -1, 30);
    // Same user and authority as client, but the validity ran from three days ago to one day ago
    // (-1 * 86400 seconds), so only the dates can make it fail.
    issue(expired, user, &ca, nullptr, -3, -1);
    test_pki pki;
    pki.ca = write_files(ca, folder, "ca").certificate;
    pki.other_ca = write_files(other_ca, folder, "other-ca").certificate;
    pki.server = write_files(server, folder, "server");
    pki.client = write_files(client, folder, "client");
    pki.stranger = write_files(stranger, folder, "stranger");
    pki.no_user = write_files(no_user, folder, "no-user");
    pki.expired = write_files(expired, folder, "expired");
    return pki;
}

} // namespace krx::remoting::testing
