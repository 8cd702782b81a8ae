// What the subnet service's tests stand on: IP nodes with interfaces, gateways and alarm counts, a
// hardware module, the server's object service with a trap service and an event log, sinks that keep what
// they were told, an extension class that records its calls, and a moniker "ipif:N" that binds back to the
// fake interface N.
#pragma once

#include "subnet_manager.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <modulekit/testing/module_testing.h>

#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/ocidl.h>
#include <Network/testing/network_shared_notimpl.h>
#include <system/testing/krx_notimpl.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace subnet_test {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;

constexpr ULONG ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

class fake_node;

// An IP interface with an "ipif:N" moniker; it refuses a second subnet while one is set.
class fake_interface : public CComObjectRootEx<CComMultiThreadModel>,
                       public IIpInterface,
                       public IMonikerSource {
public:
    BEGIN_COM_MAP(fake_interface)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetAddress(FULL_IP_ADDRESS* address) override;
    HRESULT GetNode(IIpNode** node) override;
    HRESULT SetSubnet(IIpSubnet* subnet) override;
    HRESULT GetSubnet(IIpSubnet** subnet) override;
    HRESULT GetMoniker(IMoniker** moniker) override;

    unsigned number = 0;
    FULL_IP_ADDRESS address{};
    IIpNode* node = nullptr; // the node holds its interfaces
    com_ptr<IIpSubnet> subnet;
};

// A node (a gateway when asked) with interfaces and an alarm count; it fires AlarmCountChanged on the
// calling thread.
class fake_node : public CComObjectRootEx<CComMultiThreadModel>,
                  public IConnectionPointContainerImpl<fake_node>,
                  public IConnectionPointImpl<fake_node, &IID_IAlarmStatusEvents>,
                  public IIpGateway,
                  public krx::testing::notimpl<IAlarmStatus> {
public:
    BEGIN_COM_MAP(fake_node)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY_FUNC(IID_IIpGateway, 0, gateway_entry)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_node)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetInterface(ULONG index, IIpInterface** result) override;
    HRESULT GetInterfaceCount(ULONG* count) override;
    HRESULT EnumInterfaces(IEnumUnknown** items) override;
    HRESULT FindPath(IIpSubnet* exclude, ULONG destination, IEnumUnknown** path) override;
    HRESULT GetAlarmCount(LONG* count) override;

    // Adds an interface (numbered for its moniker) and gives it.
    com_ptr<fake_interface> add_interface(ULONG address, ULONG mask);
    // Sets the count and tells the advised subnets.
    void set_alarm_count(LONG count);

    bool is_gateway = false;
    HRESULT path_answer = E_FAIL; // a gateway's FindPath: on success the path is this node alone
    LONG alarm_count = 0;
    std::vector<com_ptr<fake_interface>> interfaces;

private:
    static HRESULT gateway_entry(void* self, REFIID, void** object, DWORD_PTR);
};

// A module of the server whose equipment has IP nodes.
class fake_hardware_module : public CComObjectRootEx<CComMultiThreadModel>,
                             public IConnectionPointContainerImpl<fake_hardware_module>,
                             public IConnectionPointImpl<fake_hardware_module, &IID_IIpHardwareModuleEvents>,
                             public IIpHardwareModule {
public:
    BEGIN_COM_MAP(fake_hardware_module)
    COM_INTERFACE_ENTRY(IIpHardwareModule)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_hardware_module)
    CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT EnumIpNodes(IEnumUnknown** items) override;
    // Adds the node and announces it to the advised sinks.
    void announce(fake_node* node);
    // Tells the advised sinks that the node is no IP node any more (it stays in the list).
    void withdraw(fake_node* node);
    std::size_t sink_count();

    std::vector<com_ptr<fake_node>> nodes;
};

// The server's trap service: keeps every trap, or refuses with answer.
class fake_trap_service : public CComObjectRootEx<CComMultiThreadModel>, public ISnmpTrapService {
public:
    BEGIN_COM_MAP(fake_trap_service)
    COM_INTERFACE_ENTRY(ISnmpTrapService)
    END_COM_MAP()

    struct trap {
        std::vector<ULONG> oid;
        std::vector<std::vector<ULONG>> names;
        std::string text;
        LONG count = 0;
    };

    HRESULT SendTrap(SNMP_OID* oid, SNMP_BINDING_ARRAY* bindings) override;
    std::vector<trap> taken();

    HRESULT answer = S_OK;

private:
    std::mutex m_lock;
    std::vector<trap> m_traps;
};

// The server's object service: a service provider for the event log and the trap service, and a container
// of its modules.
class fake_object_service : public CComObjectRootEx<CComMultiThreadModel>,
                            public IServiceProvider,
                            public krx::testing::notimpl<IContainer> {
public:
    BEGIN_COM_MAP(fake_object_service)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;
    HRESULT EnumContained(IEnumUnknown** items) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }

    com_ptr<IUnknown> event_log;
    com_ptr<IUnknown> traps;
    std::vector<com_ptr<IUnknown>> modules;
};

// A sink of IContainerEvents and IAlarmStatusEvents that keeps what it was told, as lines such as
// "Inserted 10.0.0.0:255.0.0.0" (a subnet), "Inserted node" or "Alarm 3".
class event_recorder : public CComObjectRootEx<CComMultiThreadModel>,
                       public IContainerEvents,
                       public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(event_recorder)
    COM_INTERFACE_ENTRY(IContainerEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown*, IUnknown* item) override { return note("Inserted", item); }
    HRESULT Removed(IUnknown*, IUnknown* item) override { return note("Removed", item); }
    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override;

    // Advises this sink on both points of the object.
    void advise(IUnknown* object);
    // Waits until count lines came, then gives them sorted (deliveries come in no order).
    std::vector<std::string> wait_for(std::size_t count);
    std::vector<std::string> lines();

private:
    HRESULT note(const char* what, IUnknown* item);

    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The extension class the tests host: every call is recorded in extension_calls() as "Method"; a method
// named in failing() fails with E_FAIL and an error text "<Method> failed". Backup writes the 4 bytes
// "EXT1", Restore reads 4 bytes.
inline constexpr CLSID CLSID_RecordingExtension = {
    0x3A1E5C70, 0x8B2D, 0x4F11, {0x9C, 0x44, 0x61, 0x0D, 0x2B, 0x7E, 0x11, 0x01}};
inline constexpr CLSID CLSID_SecondExtension = {
    0x3A1E5C70, 0x8B2D, 0x4F11, {0x9C, 0x44, 0x61, 0x0D, 0x2B, 0x7E, 0x11, 0x02}};
// A class that is not registered: its module is missing.
inline constexpr CLSID CLSID_MissingExtension = {
    0x3A1E5C70, 0x8B2D, 0x4F11, {0x9C, 0x44, 0x61, 0x0D, 0x2B, 0x7E, 0x11, 0x03}};
inline constexpr const char16_t* recording_progid = u"Tarnwick.Test.RecordingExtension.1";

std::vector<std::string>& extension_calls();
std::vector<std::string>& failing();
void clear_extension_calls();

// Registers once: the "ipif" moniker prefix, the two extension classes (the first with its ProgID).
void register_test_classes();

// The fake interface that "ipif:N" binds to.
void publish_interface(fake_interface* iface);

// The text of an HKLM value, or "(missing)".
std::u16string registry_text(const std::u16string& key, const char16_t* value);
bool registry_key_exists(const std::u16string& key);
// The names of the sub-keys of an HKLM key.
std::vector<std::u16string> registry_sub_keys(const std::u16string& key);

com_ptr<IStream> memory_stream(const std::vector<BYTE>& bytes = {});
using krx::testing::stream_bytes;

// The manager driven through Initialize with a fake server (object service, trap service, event log, one
// hardware module).
class manager_fixture : public ::testing::Test {
protected:
    manager_fixture();
    ~manager_fixture() override;

    com_ptr<IManagedSubnet> create(ULONG address, ULONG mask);
    // The node with one interface per {address, mask}, announced by the hardware module.
    com_ptr<fake_node> node_with(std::vector<FULL_IP_ADDRESS> addresses, bool announce = true);
    std::vector<std::string> subnet_names(IEnumUnknown* items);
    std::vector<std::string> top_level();

    com_ptr<krx::modulekit::testing::fake_site> site = make_object<krx::modulekit::testing::fake_site>();
    com_ptr<fake_object_service> services = make_object<fake_object_service>();
    com_ptr<fake_trap_service> traps = make_object<fake_trap_service>();
    com_ptr<krx::modulekit::testing::fake_event_log> log =
        make_object<krx::modulekit::testing::fake_event_log>();
    com_ptr<fake_hardware_module> hardware = make_object<fake_hardware_module>();
    com_ptr<subnet::CSubnetManager> manager;
    com_ptr<ISubnetManager> subnets;
};

// "a.b.c.d:m.m.m.m" of a subnet.
std::string subnet_name(IUnknown* subnet);

} // namespace subnet_test
