// CXolm: the COM component of one legacy node (unit types '4' to '9') of the model. It keeps the node's key,
// reads and writes the node through the model under the model lock, holds one device object per device
// address (0 to 21, made by the installed device factory), and carries out the consoles' commands. It is
// the node's IP node, gateway and single IP interface, a container of its devices, and a redundant device.
// QX410L and QX410I nodes are switchable units with one serial interface, the object itself; the other
// types are switchable units without one.
//
// Access: reads check right 1, writes GENERIC_WRITE, both through the object's generic mapping; the
// descriptor starts empty, so every check passes until one is set (set_security, or ISecureObject2 from a
// console: READ_CONTROL reads it, WRITE_DAC changes the DACL, WRITE_OWNER the owner and group).
//
// Threading: free-threaded. The module-wide lock (CComObjectRootGlobalCS) guards the flags, alarm count,
// subnet, device slots and moniker; the model lock is taken inside it. Unit exchanges run with neither.
#pragma once

#include "binding.h"
#include "registration.h"
#include "xolm_events.h"

#include <modulekit/service_contract.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <system/secure_object2_impl.h>
#include <xolm/config/object_security.h>
#include <xolm/config/unit_config.h>
#include <xolm/config/unit_configs.h>
#include <xolm/core/node_key.h>
#include <xolm/unit_config.h>
#include <xolm/xolm.h>
#include <xolm/xolm_shared.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/objidl.h>
#include <win/ocidl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pel {

// The implementation object behind an interface pointer of a node component.
struct IXolmInternal : object_internal<IXolmInternal> {};
inline constexpr IID IID_IXolmInternal = {
    0x6AB1E157, 0x149B, 0x444E, {0x8B, 0x77, 0x6A, 0xDD, 0x1A, 0x1E, 0xB5, 0x57}};

} // namespace pel

KRX_UUID(pel::IXolmInternal, pel::IID_IXolmInternal)

namespace pel {

class CXolm;

// The generic mapping of a node object's rights.
inline constexpr GENERIC_MAPPING xolm_mapping = {0x00020403, 0x0000FBFC, 0x00010000, 0x000FFFFF};
// The right that reads check.
inline constexpr ACCESS_MASK xolm_read_right = 1;

// Device slots: lookups reach address 21, enumerations stop at 20.
inline constexpr std::size_t xolm_device_slots = 22;
inline constexpr std::size_t xolm_listed_devices = 21;

// How long after a settings change the node sends its settings again (node timer 0).
inline constexpr std::uint32_t settings_resend_ms = 1000;

// Unit commands of a node object.
inline constexpr std::uint8_t reset_command = 9;
inline constexpr std::uint8_t heartbeat_command = 27;
inline constexpr std::uint8_t heartbeat_on = 4;
inline constexpr std::uint8_t heartbeat_off = 0;

// Makes the device objects of a node's slots; the modem objects install it. Without one the slots stay empty.
class device_factory {
public:
    virtual ~device_factory() = default;
    // The object of the device at address (0 to 21) of the node, of the device type; under the module-wide
    // lock, not under the model lock.
    virtual krx::com::com_ptr<IUnknown> create(CXolm& node, std::uint8_t address,
                                               std::uint8_t device_type) = 0;

    // What a modulator's site reaches: the site, one remote demodulator on it and that demodulator's unit.
    struct link {
        krx::com::com_ptr<IUnknown> site;
        krx::com::com_ptr<IUnknown> demodulator;
        krx::com::com_ptr<IUnknown> unit;
    };
    // The links of a modulator object (device type 200 or 202) in the site's order; none by default.
    virtual std::vector<link> links(IUnknown* /*modulator*/) { return {}; }
    // Tells a device object that it leaves its node's slot.
    virtual void detach(IUnknown* /*device*/) noexcept {}
    // Tells a device object that its node object goes away, before it is detached.
    virtual void node_destroyed(IUnknown* /*device*/) noexcept {}
    // The modem site and in-band subnet of a modulator object; none by default.
    virtual std::unique_ptr<modulator_sites> sites(IUnknown* /*modulator*/) { return nullptr; }
};
device_factory* current_device_factory() noexcept;
void set_device_factory(device_factory* installed) noexcept;

// The security of one node object, shared with whoever checks against it; owns its descriptor.
struct xolm_security {
    tarnwick::object_security security{nullptr, xolm_mapping};
    std::vector<BYTE> descriptor;
};

// The node's descriptor as ISecureObject2 reads and changes it, under the module-wide lock. A node without
// one is unguarded and reads as a descriptor without owner, group or lists; the first change makes the
// node's descriptor from the whole descriptor given, with the caller's token, later ones change the parts
// named. The descriptor lives as long as the object: nothing stores it.
class xolm_descriptor_view {
public:
    explicit xolm_descriptor_view(CXolm& node) : m_node(node) {}
    void check_access(ACCESS_MASK right) const;
    bool has_valid_descriptor() const { return true; }
    PSECURITY_DESCRIPTOR descriptor() const;
    void apply(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);

private:
    CXolm& m_node;
};

// IMonikerSource and IRedundantDevice both name a GetMoniker: the source's is the node moniker, the
// redundant device's the MAC moniker.
class moniker_source_face : public IMonikerSource {
public:
    HRESULT GetMoniker(IMoniker** ppmk) final { return GetNodeMoniker(ppmk); }
    virtual HRESULT GetNodeMoniker(IMoniker** ppmk) = 0;

protected:
    ~moniker_source_face() = default;
};

class redundant_device_face : public IRedundantDevice {
public:
    HRESULT GetMoniker(IMoniker** ppmk) final { return GetMacMoniker(ppmk); }
    virtual HRESULT GetMacMoniker(IMoniker** ppmk) = 0;

protected:
    ~redundant_device_face() = default;
};

class CXolm : public CComObjectRootGlobalCS,
              public CComCoClass<CXolm, &CLSID_Xolm>,
              public IConnectionPointContainerImpl<CXolm>,
              public object_internal_impl<CXolm, IXolmInternal>,
              public IXolmX,
              public IXolmCommands,
              public IQxUnit,
              public IPersist,
              public IIpGateway,
              public IIpInterface,
              public IKwsObUnit,
              public IKwsSerialInterface,
              public IContainer,
              public IUnitConfigs,
              public krx::ISecureObject2Impl<CXolm>,
              public moniker_source_face,
              public redundant_device_face,
              public ISupportErrorInfo,
              public IAlarmStatusEventsCP<CXolm>,
              public CXolmPropertyEventsCP<CXolm>,
              public CXolmActivityEventsCP<CXolm>,
              public xolm_node_sink<CXolm> {
public:
    static constexpr const char* component_name = component_names::xolm;
    using internal_interface = IXolmInternal;

    static HRESULT UpdateRegistry(BOOL do_register) { return update_xolm_registry(do_register); }

    // IIpNode is IIpGateway's base, IKwsUnit IKwsObUnit's.
    BEGIN_COM_MAP(CXolm)
    COM_INTERFACE_ENTRY(IXolmX)
    COM_INTERFACE_ENTRY_IID(IID_IIpNode, IIpGateway)
    COM_INTERFACE_ENTRY(IQxUnit)
    COM_INTERFACE_ENTRY_IID(IID_IKwsUnit, IKwsObUnit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IIpGateway)
    COM_INTERFACE_ENTRY(IKwsObUnit)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    COM_INTERFACE_ENTRY(IXolmCommands)
    COM_INTERFACE_ENTRY(IXolmInternal)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IRedundantDevice)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IKwsSerialInterface)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ISecureObject2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CXolm)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IXolmPropertyEvents)
    CONNECTION_POINT_ENTRY(IID_IXolmActivityEvents)
    END_CONNECTION_POINT_MAP()

    CXolm();
    HRESULT FinalConstruct();
    void FinalRelease();
    // The last release empties the node's slot first, under the model lock.
    ULONG InternalRelease();

    // Binds the object to its node: the device objects of the node's devices, the alarm count. The node
    // list's not_found_error when there is no such node.
    void bind(tarnwick::node_key key);
    // Leaves the node's slot; the key becomes unbound.
    void unbind() noexcept;
    tarnwick::node_key key() const noexcept { return m_key; }

    // E_ACCESSDENIED when the caller lacks the right on the node's descriptor; for its device objects.
    void check_device_access(ACCESS_MASK right) const { check_access(right); }
    // The object's descriptor (self-relative), copied; empty bytes remove it.
    void set_security(std::span<const BYTE> descriptor);
    // For ISecureObject2Impl, under the module-wide lock.
    xolm_descriptor_view& security() { return m_descriptor_view; }
    void save_security() noexcept {}
    // Creates the device object at address in its slot, replacing the slot's object (under the module-wide
    // lock); E_OUTOFMEMORY when the factory gives none.
    void create_device(std::uint8_t address, std::uint8_t device_type);
    // The object in a device slot, or null.
    krx::com::com_ptr<IUnknown> device(std::uint8_t address);
    std::int32_t alarm_count() const noexcept { return m_alarm_count; }

    // The node's name (at most 255 characters), its moniker with a reference, its key: what the node's
    // configurations ask of it.
    std::u16string display_name() const;
    krx::com::com_ptr<IMoniker> node_moniker();

    // IXolmX
    HRESULT ReadData(XOLMDATA* Data) override;
    HRESULT WriteData(XOLMDATA* Data) override;
    HRESULT ReadStatus(XOLMSTATUS* Status) override;
    HRESULT ReadModemData(INT Device, MODEMDATA* Data) override;
    HRESULT GetDevice(BYTE Address, IUnknown** ppDevice) override;
    HRESULT EnumDevices(IEnumUnknown** ppenum) override;

    // IXolmCommands
    HRESULT Destroy() override;
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    HRESULT Poll() override;
    HRESULT Tune(LONG Blind, INT Device, MODEMDATA* Data) override;
    HRESULT Reset(LONG Blind, LONG Type) override;
    HRESULT SaveEEPROM(LONG Blind) override;
    HRESULT ForceRegistration() override;

    // IQxUnit
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override;
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override;
    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IIpGateway (and IIpNode)
    HRESULT GetInterface(ULONG nIndex, IIpInterface** ppInterface) override;
    HRESULT GetInterfaceCount(ULONG* pCount) override;
    HRESULT EnumInterfaces(IEnumUnknown** ppenum) override;
    HRESULT FindPath(IIpSubnet* pExclude, ULONG dwDestination, IEnumUnknown** ppenum) override;

    // IIpInterface
    HRESULT GetAddress(FULL_IP_ADDRESS* pAddress) override;
    HRESULT GetNode(IIpNode** ppNode) override;
    HRESULT SetSubnet(IIpSubnet* pSubnet) override;
    HRESULT GetSubnet(IIpSubnet** ppSubnet) override;

    // IKwsObUnit (and IKwsUnit)
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT EnumModulators(IEnumUnknown** ppenum) override;
    HRESULT EnumDemodulators(IEnumUnknown** ppenum) override;
    HRESULT GetSerialInterface(LONG index, IKwsSerialInterface** ppInterface) override;
    HRESULT EnumSerialInterfaces(IEnumUnknown** ppenum) override;

    // IKwsSerialInterface
    HRESULT GetKwsObUnit(IKwsObUnit** ppUnit) override;
    HRESULT GetModulator(IKwsModulator** ppModulator) override;
    HRESULT GetDemodulator(IKwsDemodulator** ppDemodulator) override;

    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // IUnitConfigs
    HRESULT GetConfigurations(ULONG* pCount, UNITCONFIG_INFO** ppItems) override;
    HRESULT OpenConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) override;
    HRESULT CreateConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) override;
    HRESULT RenameConfiguration(LPCWSTR pszFrom, LPCWSTR pszTo) override;
    HRESULT DeleteConfiguration(LPCWSTR pszName) override;
    HRESULT EnumConfigurations(IUnknown** ppEnum) override;

    // IMonikerSource
    HRESULT GetNodeMoniker(IMoniker** ppmk) override;

    // IRedundantDevice
    HRESULT GetMacMoniker(IMoniker** ppmk) override;
    HRESULT GetStatus(ULONG* pStatus) override;
    HRESULT SaveConfiguration(IStream* pStream) override;
    HRESULT LoadConfiguration(IStream* pStream) override;
    HRESULT Replace(IRedundantDevice* pFailed) override;
    HRESULT IsCompatible(IRedundantDevice* pOther) override;
    HRESULT ReleaseBinding() override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // The node's events (xolm_events.h); the model holds m_link in the object's place.
    void add_ref() noexcept override { GetUnknown()->AddRef(); }
    void release() noexcept override { GetUnknown()->Release(); }
    std::uint8_t& event_flags() noexcept { return m_flags; }
    std::int32_t& event_alarm_count() noexcept { return m_alarm_count; }
    std::uint8_t device_type_at(std::uint8_t address);
    krx::com::com_ptr<IUnknown> take_device(std::uint8_t address);
    device_slots device_copies();
    home_state_context& home_state_site() noexcept { return *m_home_state; }
    std::u16string node_name() const { return source_name(); }
    std::uint8_t node_type() const noexcept { return m_key.type; }

private:
    friend class xolm_descriptor_view;
    enum : std::uint8_t {
        first_reset_upstream_pending = 0x01,
        first_status_report_pending = 0x02,
        polling_enabled = 0x04,
    };

    // Throws E_ACCESSDENIED when the caller lacks the right.
    void check_access(ACCESS_MASK right) const;
    // The node's heartbeat switched on or off at the unit (command 27 when it changes), then stored and the
    // settings re-sent; returns the flag it had.
    bool switch_heartbeat(bool enable);
    // The object's enumerator of the devices in slots 0 to 20 that answer iid (IUnknown for all).
    HRESULT enumerate_devices(REFIID iid, IEnumUnknown** ppenum);
    // Whether the node's unit has a serial interface (QX410L and QX410I).
    bool has_serial_interface() const noexcept;
    // The first device of slots 0 to 21 whose type passes, queried for iid into *out, after the read check;
    // E_UNEXPECTED on a unit without a serial interface, missing raised when there is no such device.
    HRESULT serial_modem(bool (*type_passes)(std::uint8_t), const char16_t* missing, REFIID iid, void** out);
    // The address of the node's unit; the node list's not_found_error when the node is gone.
    std::uint32_t unit_address() const;
    // The node's name for a record's source (empty when the node is gone).
    std::u16string source_name() const;
    // Searches the remote unit's subnets for the destination; on success *ppenum gets the path.
    bool find_path_through(const device_factory::link& link, ULONG destination, IEnumUnknown** ppenum);
    // The configuration bodies for this node.
    tarnwick::configuration::unit_configs configurations();

    // Events that the node's event handling fires; they do nothing until it is built.
    void fire_name_changed(const WCHAR* name);
    void fire_connected();
    void fire_disconnected();

    std::shared_ptr<xolm_security> m_security;
    xolm_descriptor_view m_descriptor_view{*this};
    std::uint8_t m_flags = first_reset_upstream_pending | first_status_report_pending;
    std::int32_t m_alarm_count = -1;
    tarnwick::node_key m_key;
    bool m_bound = false;
    krx::com::com_ptr<IIpSubnet> m_subnet;
    std::array<krx::com::com_ptr<IUnknown>, xolm_device_slots> m_devices;
    std::array<std::uint8_t, xolm_device_slots> m_device_types{};
    krx::com::com_ptr<IMoniker> m_moniker;
    // Takes the link out of the node's sinks; under the model lock.
    void leave_node_sinks() noexcept;

    node_sink_link* m_link = nullptr;
    std::unique_ptr<home_state_context> m_home_state;
};

using xolm_components = CFromTarnwickImpl<CXolm, tarnwick::node_key>;

// What the home-state change of the node object reaches: its slots, the hub units' node objects, the
// device factory's modem sites.
std::unique_ptr<home_state_context> make_home_state_context(CXolm& node);

} // namespace pel
