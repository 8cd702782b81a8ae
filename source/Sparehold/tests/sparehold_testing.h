// What the device redundancy tests share: units named by "unit:<name>" monikers (status, compatibility and
// configurations set by the test), the equipment server's event source, sinks that record events, the
// server's object service with an event log and a trap service, power strips played by snmpd on loopback
// addresses, and a fixture that drives a manager through its life cycle in this process.
#pragma once

#include <manager.h>
#include <power_strip.h>

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/testing/module_testing.h>
#include <system/object_service.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/ocidl.h>
#include <system/testing/krx_notimpl.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sparehold_test {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

inline constexpr CLSID CLSID_UnitMoniker = krx::guid("5E1B7C22-8D94-4A3F-B6E0-21C47F93A6D1");

HRESULT make_unit_moniker(const std::u16string& name, IMoniker** result);

// A unit of the equipment server. Every call is recorded ("release", "load <bytes>", "replace <name>").
class fake_unit : public CComObjectRootEx<CComMultiThreadModel>, public IRedundantDevice {
public:
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY(IRedundantDevice)
    END_COM_MAP()

    static com_ptr<fake_unit> make(const std::u16string& name);
    ~fake_unit();

    HRESULT GetMoniker(IMoniker** moniker) override { return make_unit_moniker(name, moniker); }
    HRESULT GetStatus(ULONG* status) override;
    HRESULT SaveConfiguration(IStream* stream) override;
    HRESULT LoadConfiguration(IStream* stream) override;
    HRESULT Replace(IRedundantDevice* failed) override;
    HRESULT IsCompatible(IRedundantDevice* other) override;
    HRESULT ReleaseBinding() override;

    std::vector<std::string> calls();

    std::u16string name;
    ULONG status = 2;
    HRESULT compatible = S_OK;
    std::string configuration;
    HRESULT load_answer = S_OK;
    HRESULT release_answer = S_OK;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Records the events it gets as text lines: "role P V", "power P V", "activity P V", "device P name",
// "status P name" (P the outlet's port), "inserted", "removed", "alarm V".
class event_sink : public CComObjectRootEx<CComMultiThreadModel>,
                   public IRedundancyOutletEvents,
                   public IContainerEvents,
                   public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(event_sink)
    COM_INTERFACE_ENTRY(IRedundancyOutletEvents)
    COM_INTERFACE_ENTRY(IContainerEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT OnRoleChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ROLE role) override;
    HRESULT OnPowerChanged(IRedundancyOutlet* outlet, REDUNDANCY_POWER_STATE power) override;
    HRESULT OnActivityChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ACTIVITY activity) override;
    HRESULT OnDeviceChanged(IRedundancyOutlet* outlet, IMoniker* device) override;
    HRESULT OnDeviceStatusChanged(IRedundancyOutlet* outlet, IMoniker* device) override;
    HRESULT Inserted(IUnknown*, IUnknown*) override { return add("inserted"); }
    HRESULT Removed(IUnknown*, IUnknown*) override { return add("removed"); }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return add("alarm " + std::to_string(count));
    }

    // Advises this sink on the object's point for iid; the cookie.
    DWORD advise(IUnknown* object, const IID& iid);
    // Waits (generously) until line has come, true when it did.
    bool wait_for(const std::string& line);
    std::vector<std::string> lines();
    void clear();

    HRESULT answer = S_OK;

private:
    HRESULT add(const std::string& line);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// The equipment server's manager as far as Sparehold sees it: the source of hardware events.
class fake_equipment : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IPersist>,
                       public IConnectionPointContainerImpl<fake_equipment>,
                       public IConnectionPointImpl<fake_equipment, &IID_IRedundantHardwareEvents> {
public:
    BEGIN_COM_MAP(fake_equipment)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_equipment)
    CONNECTION_POINT_ENTRY(IID_IRedundantHardwareEvents)
    END_CONNECTION_POINT_MAP()

    // Fires OnFaultDetected for the unit on this thread.
    void fault(const std::u16string& unit);
    std::size_t sinks() { return connections().size(); }
};

struct trap_record {
    std::vector<ULONG> oid;
    std::vector<std::pair<ULONG, ULONG>> bindings; // type and value
};

class fake_traps : public CComObjectRootEx<CComMultiThreadModel>, public ISnmpTrapService {
public:
    BEGIN_COM_MAP(fake_traps)
    COM_INTERFACE_ENTRY(ISnmpTrapService)
    END_COM_MAP()
    HRESULT SendTrap(SNMP_OID* trap, SNMP_BINDING_ARRAY* bindings) override;
    std::vector<trap_record> taken();

private:
    std::mutex m_mutex;
    std::vector<trap_record> m_traps;
};

// The server's object service: the event log and the trap service, and a container of its modules.
class fake_objects : public CComObjectRootEx<CComMultiThreadModel>,
                     public IServiceProvider,
                     public krx::testing::notimpl<IContainer> {
public:
    BEGIN_COM_MAP(fake_objects)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()
    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;
    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }

    std::vector<com_ptr<IUnknown>> modules;
    com_ptr<krx::modulekit::testing::fake_event_log> log;
    com_ptr<fake_traps> traps;
};

// One snmpd on the tests' agent port, playing a strip through strip_agent.py: on host N of the process's own
// loopback block (krx/testing/loopback.h), which no other process uses, or on the address given.
class strip_agent {
public:
    strip_agent(int host, const std::string& state_json);
    strip_agent(const std::string& address, const std::string& state_json);
    ~strip_agent();
    void set_state(const std::string& state_json);
    std::vector<std::string> sets();
    // Host order.
    std::uint32_t address() const { return m_address; }

    static std::uint16_t port();

private:
    std::uint32_t m_address;
    krx::testing::scratch_dir m_dir;
    int m_pid = -1;
};

// A manager of this process through Initialize, Load, Bind, Connect and Start, active, with the unit
// moniker's class registered and the module key cleared before each test.
class sparehold_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    void start();
    void stop();
    void restart();

    com_ptr<IRedundancyContainer> create_container(IRedundancyContainer* parent, const WCHAR* name);
    com_ptr<IRedundancyStrip> create_strip(IRedundancyContainer* parent, std::uint32_t address,
                                           POWER_STRIP_TYPE type, const WCHAR* name = u"strip");
    com_ptr<IRedundancyGroup> create_group(IRedundancyContainer* parent, const WCHAR* name);
    std::vector<com_ptr<IRedundancyOutlet>> outlets_of(IUnknown* holder);
    LONG alarm_count(IRedundancyStrip* strip);

    com_ptr<sparehold::CManager> manager;
    com_ptr<krx::modulekit::testing::fake_site> site =
        krx::modulekit::testing::make_object<krx::modulekit::testing::fake_site>();
    com_ptr<fake_objects> objects = krx::modulekit::testing::make_object<fake_objects>();
    com_ptr<fake_equipment> equipment = krx::modulekit::testing::make_object<fake_equipment>();
    std::vector<DWORD> m_class_cookies;
};

// The thread's error description as UTF-8.
std::string error_text();
// A memory stream and its bytes.
com_ptr<IStream> new_stream(const std::vector<BYTE>& bytes = {});
std::vector<BYTE> stream_bytes(IStream* stream);
// The module's data folder as a Linux path, and a file's bytes there ("" when missing).
std::string data_path(const std::string& name);
std::string read_data(const std::string& name);
void write_data(const std::string& name, const std::string& bytes);

} // namespace sparehold_test
