#include <traps/trap_service.h>

#include "trap_message.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/enterprise_number.h>

#include <mutex>
#include <new>

namespace snmp {

namespace {

// Longest object identifier an SNMP message carries.
constexpr ULONG max_arcs = 128;

struct invalid_object_identifier : error_impl<invalid_object_identifier> {
    // binding is -1 for the trap identifier itself.
    invalid_object_identifier(LONG binding_index, bool in_value) : binding(binding_index), value(in_value) {}

    void write_message(io::text::write_range& out) const noexcept {
        if (binding < 0) {
            out.write("The trap identifier is not a valid object identifier.");
            return;
        }
        out.write(value ? "The value of binding " : "The name of binding ");
        out.write(static_cast<std::uint32_t>(binding));
        out.write(" is not a valid object identifier.");
    }

    LONG binding;
    bool value;
};

// Copies an identifier that BER can carry: 2 to 128 arcs, the first at most 2, the second below 40
// under 0 and 1.
std::vector<std::uint32_t> copy_oid(const SNMP_OID& source, LONG binding, bool in_value) {
    if (source.Count && !source.Arcs)
        throw bad_pointer{};
    if (source.Count < 2 || source.Count > max_arcs || source.Arcs[0] > 2 ||
        (source.Arcs[0] < 2 && source.Arcs[1] >= 40))
        throw invalid_object_identifier(binding, in_value);
    return {source.Arcs, source.Arcs + source.Count};
}

trap_binding copy_binding(const SNMP_BINDING& source, LONG index) {
    trap_binding result;
    result.name = copy_oid(source.Name, index, false);
    result.type = source.Type;
    switch (source.Type) {
    case SNMP_TYPE_NONE:
        break;
    case SNMP_TYPE_OID:
        result.oid = copy_oid(source.Value.Oid, index, true);
        break;
    case SNMP_TYPE_INTEGER:
        result.integer = source.Value.Integer;
        break;
    case SNMP_TYPE_GAUGE:
        result.number = source.Value.Gauge;
        break;
    case SNMP_TYPE_COUNTER64:
        result.number = source.Value.Counter64;
        break;
    case SNMP_TYPE_OCTETS:
        if (source.Value.Octets.Length && !source.Value.Octets.Bytes)
            throw bad_pointer{};
        result.octets.assign(source.Value.Octets.Bytes,
                             source.Value.Octets.Bytes + source.Value.Octets.Length);
        break;
    case SNMP_TYPE_IPADDRESS:
        result.number = source.Value.Address;
        break;
    default:
        throw generic_error(u"unexpected snmp type");
    }
    return result;
}

LONG reason_code(SERVICE_DEACTIVATE_REASON reason) noexcept {
    switch (reason) {
    case SERVICE_DEACTIVATE_SHUTDOWN:
        return 0;
    case SERVICE_DEACTIVATE_MANUAL_SWITCH:
        return 1;
    case SERVICE_DEACTIVATE_AUTOMATIC_SWITCH:
        return 2;
    // Backup and restore come after the three codes managers already know.
    case SERVICE_DEACTIVATE_BACKUP:
        return 3;
    case SERVICE_DEACTIVATE_RESTORE:
        return 4;
    }
    return -1;
}

} // namespace

HRESULT CTrapService::FinalConstruct() {
    // Traps under a wrong enterprise would go unnoticed by every manager, so a wrong setting stops here.
    return krx::registry::read_enterprise_number(m_enterprise);
}

void CTrapService::attach(std::function<bool()> is_active, std::function<DWORD()> up_time) {
    std::unique_lock guard(m_owner_lock);
    m_is_active = std::move(is_active);
    m_up_time = std::move(up_time);
}

void CTrapService::detach() {
    std::unique_lock guard(m_owner_lock);
    m_is_active = nullptr;
    m_up_time = nullptr;
}

HRESULT CTrapService::SendTrap(SNMP_OID* trap, SNMP_BINDING_ARRAY* bindings) {
    try {
        trap_message message;
        {
            std::shared_lock guard(m_owner_lock);
            if (!m_is_active || !m_up_time || !m_is_active())
                return E_UNEXPECTED;
            message.time_stamp = m_up_time();
        }
        if (!trap || !bindings || (bindings->Count && !bindings->Items))
            throw bad_pointer{};
        // Everything is checked and copied before the first destination hears of the trap, so a bad
        // binding never reaches some managers and not others.
        const std::vector<std::uint32_t> identifier = copy_oid(*trap, -1, false);
        message.specific = identifier.back();
        message.enterprise = {1, 3, 6, 1, 4, 1, m_enterprise, 31, 1};
        message.bindings.reserve(bindings->Count);
        for (ULONG i = 0; i < bindings->Count; ++i)
            message.bindings.push_back(copy_binding(bindings->Items[i], static_cast<LONG>(i)));
        send_v1_traps(message, m_destinations.snapshot());
        return S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

HRESULT CTrapService::send_activation_trap(SERVICE_DEACTIVATE_REASON reason) {
    return send_server_trap(31401, 1, reason);
}

HRESULT CTrapService::send_deactivation_trap(SERVICE_DEACTIVATE_REASON reason) {
    return send_server_trap(31402, 2, reason);
}

HRESULT CTrapService::send_server_trap(ULONG trap_arc, ULONG binding_arc, SERVICE_DEACTIVATE_REASON reason) {
    const LONG code = reason_code(reason);
    if (code < 0)
        return E_INVALIDARG;
    ULONG trap_arcs[] = {1, 3, 6, 1, 4, 1, m_enterprise, 31, 1, 1, 5, 0, trap_arc};
    ULONG name_arcs[] = {1, 3, 6, 1, 4, 1, m_enterprise, 31, 1, 1, 5, 100, binding_arc};
    SNMP_BINDING binding{};
    binding.Name = {static_cast<ULONG>(std::size(name_arcs)), name_arcs};
    binding.Type = SNMP_TYPE_INTEGER;
    binding.Value.Integer = code;
    SNMP_OID trap{static_cast<ULONG>(std::size(trap_arcs)), trap_arcs};
    SNMP_BINDING_ARRAY list{1, &binding};
    return SendTrap(&trap, &list);
}

} // namespace snmp
