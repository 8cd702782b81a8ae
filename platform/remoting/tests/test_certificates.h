// Certificates for the TLS tests, made with OpenSSL in a folder: PEM files, keys 0600.
#pragma once

#include <string>

namespace krx::remoting::testing {

struct certificate_files {
    std::string certificate;
    std::string key;
};

struct test_pki {
    std::string ca;             // the authority both sides trust
    std::string other_ca;       // an authority nobody trusts
    certificate_files server;   // with the subjectAltName asked for
    certificate_files client;   // CN = this process's user
    certificate_files stranger; // CN = this user, issued by other_ca
    certificate_files no_user;  // CN = a name no user of the machine has
    certificate_files expired;  // CN = this user, no longer valid
};

// Makes the authorities and certificates in folder (created when needed), the server's for the names in
// server_names ("IP:a.b.c.d,DNS:name"); throws on a failure.
test_pki make_test_pki(const std::string& folder,
                       const std::string& server_names = "IP:127.0.0.2,IP:127.0.0.1");

// The name of this process's user.
std::string current_user_name();

} // namespace krx::remoting::testing
