// How a connection names endpoints in the references it carries. Within the machine every endpoint is a
// Unix path that both sides read alike. Across machines the same path can name processes of both, so
// references over TLS never carry a path: the two ends of the connection are "@sender" and "@receiver",
// and a process on a third machine is its "tls:" endpoint.
#include "runtime.h"

namespace krx::remoting {

namespace {

constexpr std::string_view wire_sender = "@sender";
constexpr std::string_view wire_receiver = "@receiver";

bool is_tls_endpoint(const std::string& endpoint) {
    return endpoint.starts_with(tls_prefix) && endpoint.size() > tls_prefix.size();
}

} // namespace

std::string connection::hello_text() const {
    return m_remote ? m_peer_endpoint : runtime::self_endpoint();
}

std::string connection::name_at_peer() {
    if (!m_remote)
        return runtime::self_endpoint();
    std::lock_guard guard(m_lock);
    return m_name_at_peer;
}

std::string connection::wire_name(const std::string& endpoint) const {
    if (!m_remote) {
        // A TLS client of this process cannot be reached by anyone but this process.
        return endpoint.starts_with(tls_incoming_prefix) ? std::string() : endpoint;
    }
    if (endpoint == runtime::self_endpoint())
        return std::string(wire_sender);
    if (endpoint == m_peer_endpoint)
        return std::string(wire_receiver);
    return is_tls_endpoint(endpoint) ? endpoint : std::string();
}

std::string connection::local_name(const std::string& wire) const {
    if (!m_remote)
        return wire;
    if (wire == wire_sender)
        return m_peer_endpoint;
    if (wire == wire_receiver)
        return runtime::self_endpoint();
    return is_tls_endpoint(wire) ? wire : std::string();
}

bool connection::may_connect(const std::string& endpoint) const {
    if (is_tls_endpoint(endpoint))
        return true;
    return !m_remote && runtime::is_endpoint_path(endpoint);
}

} // namespace krx::remoting
