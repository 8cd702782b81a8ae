// CTransponder: the COM component of one network (a transponder of the model), through which the equipment
// console lists the network's equipment, sees nodes join and leave, and forces every node of the network to
// register again. It is the event sink of its model transponder while it is bound to a non-zero id; that
// registration keeps it alive until it is unbound. Its last release empties the transponder's component
// slot under the model lock.
//
// Threading: free-threaded. The enumerator is built under the module-wide lock; the model lock is taken
// inside it.
#pragma once

#include "binding.h"
#include "manager_connection_points.h"
#include "registration.h"

#include <modulekit/service_contract.h>
#include <system/krx.h>
#include <xolm/core/node_key.h>
#include <xolm/core/transponder.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/objidl.h>
#include <win/ocidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pel {

// The implementation object behind an interface pointer of a network component.
struct ITransponderInternal : object_internal<ITransponderInternal> {};
inline constexpr IID IID_ITransponderInternal = {
    0x2CB20E73, 0x8090, 0x476A, {0x8C, 0xA4, 0x21, 0xEF, 0x43, 0x14, 0xBD, 0xC2}};

} // namespace pel

KRX_UUID(pel::ITransponderInternal, pel::IID_ITransponderInternal)

namespace pel {

// The event kinds of the network's records.
inline constexpr GUID node_joined_event = KIND_NodeInserted;
inline constexpr GUID node_left_event = KIND_NodeRemoved;
inline constexpr GUID force_registration_event = KIND_NetworkRegistration;

// The id of a component that was unbound.
inline constexpr std::uint8_t unbound_transponder = 255;

// The manager's MOKA and RT3180 units as a network component counts and lists them: those whose network id
// is the given one, the MOKA units first. The manager installs it over its unit lists; without it a network
// holds nodes only.
class network_units {
public:
    virtual ~network_units() = default;
    virtual std::size_t count(std::uint8_t network_id) = 0;
    virtual void append(std::uint8_t network_id, std::vector<krx::com::com_ptr<IUnknown>>& units) = 0;
};
network_units* current_network_units() noexcept;
void set_network_units(network_units* installed) noexcept;
// A unit that the network of network_id listed left the manager's lists: the network's component, when it
// has one, fires Removed with the unit. Never under the model lock.
void network_unit_removed(std::uint32_t network_id, IUnknown* unit) noexcept;

// The component of a node, as the network asks for it; its class comes with the node objects.
struct xolm_component {
    static constexpr const char* component_name = component_names::xolm;
};
using node_components = CFromTarnwickImpl<xolm_component, tarnwick::node_key>;

class CTransponder : public CComObjectRootGlobalCS,
                     public IConnectionPointContainerImpl<CTransponder>,
                     public IContainerEventsCP<CTransponder>,
                     public object_internal_impl<CTransponder, ITransponderInternal>,
                     public IMonikerSource,
                     public ITransponderX,
                     public IContainer,
                     public IPersist,
                     public tarnwick::transponder::event_sink {
public:
    static constexpr const char* component_name = component_names::transponder;
    using internal_interface = ITransponderInternal;

    BEGIN_COM_MAP(CTransponder)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ITransponderInternal)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(ITransponderX)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTransponder)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();
    // The last release empties the transponder's slot first, under the model lock, so that nobody takes
    // a reference from the slot to a component that is going.
    ULONG InternalRelease();

    // The id the component shows: a non-zero id also makes it the sink of that model transponder (once).
    // The transponder list's not_found_error when there is no such transponder.
    void bind(std::uint8_t id);
    // Leaves the model transponder's sinks and its slot; the id becomes 255.
    void unbind() noexcept;
    std::uint8_t id() const noexcept { return m_id; }

    // ITransponderX
    HRESULT ReadData(TRANSPONDERDATA* pData) override;
    HRESULT WriteData(TRANSPONDERDATA* pData) override;
    HRESULT ReadStatus(TRANSPONDERSTATUS* pData) override;
    HRESULT EnumXolmes(IEnumUnknown** ppenum) override;
    HRESULT ForceRegistration() override;

    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // IMonikerSource
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // tarnwick::transponder::event_sink
    void add_ref() noexcept override { GetUnknown()->AddRef(); }
    void release() noexcept override { GetUnknown()->Release(); }
    void node_added(tarnwick::node_key key) override;
    void node_removed(tarnwick::node_key key) override;

private:
    // The node-joined or node-left record.
    void log_membership(const GUID& kind, tarnwick::node_key key);

    std::uint8_t m_id = 0;
    krx::com::com_ptr<IMoniker> m_moniker;
};

using transponder_components = CFromTarnwickImpl<CTransponder, std::uint8_t>;

} // namespace pel
