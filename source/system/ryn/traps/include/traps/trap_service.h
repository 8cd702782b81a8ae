// The server's SNMP trap service: the object behind ISnmpTrapService, its list of trap destinations and
// the server's own activation and deactivation traps.
#pragma once

#include <modulekit/enterprise_number.h>
#include <modulekit/server_interfaces.h>
#include <redundancy/trap_destinations.h>
#include <system/krx.h>
#include <win/atlcom.h>

#include <functional>
#include <shared_mutex>

namespace snmp {

// The enterprise number E under which the server's traps go (enterprise 1.3.6.1.4.1.E.31.1) when the
// registry does not set one.
inline constexpr DWORD default_enterprise_number = krx::registry::default_enterprise_number;

// Owned by the object service and created with CComObject<CTrapService>::CreateInstance, which reads the
// enterprise number (EnterpriseNumber, REG_DWORD, in HKLM\Software\Tarnwick\KRX\3.0) once. Until the owner
// attaches itself every trap fails with E_UNEXPECTED. Thread-safe: SendTrap may run on any thread, also
// while the owner replaces the destination list or detaches.
class CTrapService : public CComObjectRootEx<CComMultiThreadModel>, public ISnmpTrapService {
public:
    BEGIN_COM_MAP(CTrapService)
    COM_INTERFACE_ENTRY(ISnmpTrapService)
    END_COM_MAP()

    // Fails with HRESULT_FROM_WIN32(ERROR_INVALID_DATA) when EnterpriseNumber is set but is no REG_DWORD,
    // with the registry's error when the key cannot be read; a missing key or value gives the default.
    HRESULT FinalConstruct();

    // Connects the service to its owner: is_active tells whether the server is active now, up_time gives
    // the server's up time in hundredths of a second. Both are called on the sending thread, under a lock
    // that detach waits for, so they never run after detach returns.
    void attach(std::function<bool()> is_active, std::function<DWORD()> up_time);
    // Drops the owner's functions; the owner calls it before it goes, because modules may still hold the
    // service. Every trap after it fails with E_UNEXPECTED.
    void detach();

    // The destinations, in configuration order; the owner replaces the list as a whole.
    ryn::trap_list& destinations() noexcept { return m_destinations; }
    DWORD enterprise_number() const noexcept { return m_enterprise; }

    // The server's own traps, 1.3.6.1.4.1.E.31.1.1.5.0.31401 (activation) and ...0.31402 (deactivation),
    // with one Integer32 binding ...1.5.100.1 or ...1.5.100.2 whose value tells the reason: 0 shutdown,
    // 1 manual switch, 2 automatic switch, 3 backup, 4 restore. Sent like
    // SendTrap, so only while the server is active: the owner sends the activation trap after the server
    // became active and the deactivation trap before it stops being active. E_INVALIDARG for a value that
    // is no reason.
    HRESULT send_activation_trap(SERVICE_DEACTIVATE_REASON reason);
    HRESULT send_deactivation_trap(SERVICE_DEACTIVATE_REASON reason);

    HRESULT SendTrap(SNMP_OID* trap, SNMP_BINDING_ARRAY* bindings) override;

private:
    HRESULT send_server_trap(ULONG trap_arc, ULONG binding_arc, SERVICE_DEACTIVATE_REASON reason);

    DWORD m_enterprise = default_enterprise_number;
    ryn::trap_list m_destinations;
    std::shared_mutex m_owner_lock;
    std::function<bool()> m_is_active;
    std::function<DWORD()> m_up_time;
};

} // namespace snmp
