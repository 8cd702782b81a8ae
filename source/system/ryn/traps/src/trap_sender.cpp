// The net-snmp side of the trap service: one SNMPv1 trap PDU per destination, sent through a session of
// the library's single-session API. All calls into the library run under krxsnmp's lock, the one every
// user of net-snmp in the process shares, so the sender may be used from any thread.
#include "trap_message.h"

#include <krx/snmp.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace snmp {

namespace {

std::vector<oid> to_oid(const std::vector<std::uint32_t>& arcs) {
    return {arcs.begin(), arcs.end()};
}

// The local address the system would send from towards the destination: a v1 trap names its agent, and
// a manager that files traps by agent address must see the address it can reach the server on. 0.0.0.0
// when there is no route.
in_addr_t agent_address_towards(const ryn::trap_destination& destination) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(destination.port);
    to.sin_addr.s_addr = htonl(destination.address);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    in_addr_t result = 0;
    // Connecting a datagram socket sends nothing; it only chooses the route and the source address.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        result = local.sin_addr.s_addr;
    ::close(s);
    return result;
}

bool add_binding(netsnmp_pdu* pdu, const trap_binding& binding) {
    const std::vector<oid> name = to_oid(binding.name);
    switch (binding.type) {
    case SNMP_TYPE_NONE:
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0);
    case SNMP_TYPE_OID: {
        const std::vector<oid> value = to_oid(binding.oid);
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, value.data(),
                                     value.size() * sizeof(oid));
    }
    case SNMP_TYPE_INTEGER: {
        const long value = binding.integer;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &value, sizeof value);
    }
    case SNMP_TYPE_GAUGE: {
        const u_long value = static_cast<std::uint32_t>(binding.number);
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_GAUGE, &value, sizeof value);
    }
    case SNMP_TYPE_COUNTER64: {
        counter64 value{};
        value.high = binding.number >> 32;
        value.low = binding.number & 0xFFFFFFFFu;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_COUNTER64, &value, sizeof value);
    }
    case SNMP_TYPE_OCTETS: {
        static const unsigned char none = 0;
        const unsigned char* bytes = binding.octets.empty() ? &none : binding.octets.data();
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, bytes,
                                     binding.octets.size());
    }
    case SNMP_TYPE_IPADDRESS: {
        const in_addr_t value = htonl(static_cast<std::uint32_t>(binding.number));
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, &value, sizeof value);
    }
    }
    return false;
}

// The PDU for one destination, or null when the library cannot make it.
netsnmp_pdu* make_pdu(const trap_message& message, in_addr_t agent) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    if (!pdu)
        return nullptr;
    const std::vector<oid> enterprise = to_oid(message.enterprise);
    pdu->enterprise = static_cast<oid*>(std::malloc(enterprise.size() * sizeof(oid)));
    if (!pdu->enterprise) {
        snmp_free_pdu(pdu);
        return nullptr;
    }
    std::memcpy(pdu->enterprise, enterprise.data(), enterprise.size() * sizeof(oid));
    pdu->enterprise_length = enterprise.size();
    pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
    pdu->specific_type = static_cast<long>(message.specific);
    pdu->time = message.time_stamp;
    static_assert(sizeof pdu->agent_addr == sizeof agent);
    std::memcpy(pdu->agent_addr, &agent, sizeof agent);
    for (const trap_binding& binding : message.bindings) {
        if (!add_binding(pdu, binding)) {
            snmp_free_pdu(pdu);
            return nullptr;
        }
    }
    return pdu;
}

void send_one(const trap_message& message, const ryn::trap_destination& destination) {
    char peer[40];
    std::snprintf(peer, sizeof peer, "udp:%u.%u.%u.%u:%u", (destination.address >> 24) & 0xFF,
                  (destination.address >> 16) & 0xFF, (destination.address >> 8) & 0xFF,
                  destination.address & 0xFF, static_cast<unsigned>(destination.port));
    std::string community = destination.community;

    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_1;
    settings.peername = peer;
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    void* session = snmp_sess_open(&settings);
    if (!session)
        return;
    netsnmp_pdu* pdu = make_pdu(message, agent_address_towards(destination));
    // The library frees a PDU it sent; one it refused stays ours.
    if (pdu && !snmp_sess_send(session, pdu))
        snmp_free_pdu(pdu);
    snmp_sess_close(session);
}

} // namespace

void send_v1_traps(const trap_message& message, const std::vector<ryn::trap_destination>& destinations) {
    krx::snmp::library_lock lock;
    for (const ryn::trap_destination& destination : destinations)
        send_one(message, destination);
}

} // namespace snmp
