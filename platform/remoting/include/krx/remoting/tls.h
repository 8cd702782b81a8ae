// Calls between machines: the same frames as between local processes, over TLS 1.3 on TCP.
//
// Both sides authenticate against one certificate authority. The server demands a client certificate
// whose subject common name is the name of a Unix user of the server's machine; that user (its uid and
// groups) is the caller of every call that arrives over the connection. A peer whose certificate does
// not verify, or names no user, is refused during the handshake, before any message is read. The client
// checks the server's certificate against the host name or IP address it connected to. Calls that a
// server makes back over a connection a client opened (event sinks) run as the overflow user, 65534,
// which holds no rights: a server's certificate names a host, not a user of the client's machine.
//
// Settings, in the registry store, key Software\Tarnwick\KRX\3.0\Remoting:
//   HKEY_LOCAL_MACHINE  Port (REG_DWORD, default 57360): the port the server listens on and clients
//                       connect to.
//                       Certificate (REG_SZ): path of the server's certificate chain, PEM, its own first.
//                       PrivateKey (REG_SZ): path of its key, PEM; a file readable by group or others is
//                       refused.
//                       CertificateAuthority (REG_SZ): path of the PEM certificates that both sides
//                       trust.
//                       MaxConnectionsPerUser (REG_DWORD, default 128): the connections one user may
//                       have open to a server at once, Unix sockets and TLS together; those beyond are
//                       refused on accept, the first with a trace on standard error.
//   HKEY_CURRENT_USER   Certificate, PrivateKey: the client certificate of the user (common name = the
//                       user's name on the server's machine) and its key (same rule); CertificateAuthority,
//                       falling back to the machine's.
// Only paths are kept there; keys stay in their files and nothing secret is written to any trace.
//
// Endpoints: a server on another machine is "tls:<host>:<port>" (an IPv6 address in brackets). A reference
// to an object that crosses a TLS connection never carries a Unix path: a receiver on another machine is
// never made to connect to a socket of its own machine, and a reference that it passes on names the owner's
// TLS endpoint, which it may connect to.
#pragma once

#include <win/unknwn.h>

#include <string>

namespace krx::remoting {

inline constexpr unsigned short default_tls_port = 57360;

struct tls_settings {
    std::string certificate;           // path of the certificate chain
    std::string private_key;           // path of the key
    std::string certificate_authority; // path of the trusted certificates
    unsigned short port = default_tls_port;
    std::string address; // the address a server listens on; empty: every address of the machine
};

// The machine's server settings. S_OK when Certificate, PrivateKey and CertificateAuthority are all set;
// S_FALSE when none is (the machine takes no calls over TCP); otherwise a failure with its reason in error.
HRESULT read_server_settings(tls_settings& settings, std::string& error);

// Starts taking TLS connections with settings (port 0: a free port, given in bound_port). The files are
// checked and loaded first; a failure gives its reason in error. S_OK also when already listening.
HRESULT listen_tls(const tls_settings& settings, std::string& error, unsigned short* bound_port = nullptr);

// The endpoint of the process listening on host at port.
std::string tls_endpoint(const std::string& host, unsigned short port);

// The class object of clsid in the server of host, at the machine's Port: what a COSERVERINFO naming
// another host activates. HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) when nothing answers there (a
// connection is given up after 5 s, a handshake after 10 s); E_ACCESSDENIED when the secure connection
// cannot be made: either side refused the other's certificate, or this user's settings do not allow one.
HRESULT get_class_object_on_host(const std::string& host, REFCLSID clsid, REFIID iid, void** object);

} // namespace krx::remoting
