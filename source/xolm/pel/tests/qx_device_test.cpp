// The device objects of a legacy node on a real model, reached through the node as a client reaches them,
// with the event log service in this process: their interfaces, rights, detachment, modem flags, change
// records, allocation events and parameter writes.
#include "own_address.h"
#include "tallog_fixture.h"

#include <qx_device.h>
#include <qx_modem.h>
#include <xolm_node.h>

#include "fake_unit.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/device_records.h>
#include <xolm/core/event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/buffer_pool.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>
#include <modulekit/log.h>
#include <naming/pel_moniker.h>
#include <win/objbase.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <xolm/xolm.h>
#include <krx/testing/ole_notimpl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <span>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tallog_test;
using krx::modulekit::testing::error_description;
using bytes = std::vector<BYTE>;
using pel::CXolm;
using tarnwick::node_key;
using node_list = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>;

// Milliseconds. It bounds a hang and is not an expected duration: the waits end as soon as their
// condition holds.
constexpr DWORD long_wait = 60000;
constexpr std::uint8_t network = 7;
// A QX410L node: its modulator (202) at 1, its demodulator (203) at 2.
constexpr node_key hub_key{'4', 0x0A010203};
constexpr BYTE modulator_address = 1;
constexpr BYTE demodulator_address = 2;

constexpr GUID device_properties_kind = KIND_DevicePropertiesSaved;
constexpr GUID allocatable_kind = KIND_ModemFlagToggled;
constexpr GUID parameters_kind = KIND_ConfigurationChanged;

// The object's identity (its IUnknown), or null.
IUnknown* identity(IUnknown* object) {
    if (!object)
        return nullptr;
    com_ptr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    return unknown.get();
}

// A self-relative descriptor owned by the process's user whose DACL gives that user the rights given.
bytes descriptor_granting(ACCESS_MASK rights) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    // The sid lies inside the user buffer and is not a copy, so that buffer has to live until the
    // descriptor has been made self-relative.
    PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    alignas(ACL) BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    EXPECT_TRUE(InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, rights, sid));
    // The absolute form only points at the sid and the list on this stack frame. Returning it
    // would leave dangling pointers, hence the conversion below, which copies everything into one
    // block.
    SECURITY_DESCRIPTOR absolute{};
    EXPECT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorOwner(&absolute, sid, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorGroup(&absolute, sid, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD length = 0;
    // With no buffer this call fails by design and only reports the length needed, so its result
    // is not checked; the second call does the copying.
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    bytes relative(length);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &length));
    return relative;
}

// The manager's side of a parameter write: records the set name, and fails while told to, as a silent
// unit does.
class write_manager : public tarnwick::manager {
public:
    // The name and size are recorded before the throw, so a write the unit did not answer still
    // counts as an attempt in paths and sizes.
    void write_device_record(node_key, std::string_view path, std::span<const std::uint8_t> record) override {
        paths.emplace_back(path);
        sizes.push_back(record.size());
        if (silent)
            throw generic_error(u"The unit did not answer.");
    }
    // With to_unit, the module's own write: encoded and sent to the unit.
    void write_device_parameters(node_key node, std::uint32_t device_number, std::string_view path,
                                 std::span<const std::uint8_t> record) override {
        // Without to_unit the base class handles the write, and the tests expect it to end in
        // write_device_record above. With to_unit only the path is noted here, so sizes gets no
        // entry on that way.
        if (!to_unit)
            return tarnwick::manager::write_device_parameters(node, device_number, path, record);
        paths.emplace_back(path);
        pel::qx::send_device_record(node, device_number, path, record);
    }
    // With hold_polls, a poll stands for a silent unit's exchange: it waits until the test lets it go.
    void poll(node_key) override {
        // The count goes up and is announced before the wait, so the test learns that an exchange
        // is under way while this thread is still held. When hold_polls is false the predicate is
        // true at once and the poll returns immediately. The wait gives the lock up, which lets
        // wait_for_poll and release_polls in.
        std::unique_lock lock(m_poll_lock);
        ++polls;
        m_poll_changed.notify_all();
        m_poll_changed.wait(lock, [&] { return !hold_polls; });
    }
    // Since the predicate looks at the count, a poll that came before this call is not missed.
    // False means that no poll arrived within the limit.
    bool wait_for_poll(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_poll_lock);
        return m_poll_changed.wait_for(lock, limit, [&] { return polls > 0; });
    }
    // May be called more than once: a test releases the polls itself and a guard does so again at
    // its end. The flag changes under the lock, so a poll about to wait cannot miss the
    // notification.
    void release_polls() {
        std::lock_guard lock(m_poll_lock);
        hold_polls = false;
        m_poll_changed.notify_all();
    }
    bool to_unit = false;
    std::vector<std::string> paths;
    std::vector<std::size_t> sizes;
    bool silent = false;
    // Set by the test before it starts the thread that polls, and cleared only through
    // release_polls, which also wakes the waiting thread.
    bool hold_polls = false;
    int polls = 0;

private:
    std::mutex m_poll_lock;
    std::condition_variable m_poll_changed;
};

// Counts what a device's IDeviceEvents point delivers.
class device_events_sink : public CComObjectRootEx<CComMultiThreadModel>, public IDeviceEvents {
public:
    // The counters are atomic because events may be delivered on another thread than the one that
    // reads them. TypeChanged is accepted but not counted.
    BEGIN_COM_MAP(device_events_sink)
    COM_INTERFACE_ENTRY(IDeviceEvents)
    END_COM_MAP()
    HRESULT NameChanged(LPWSTR) override {
        ++names;
        return S_OK;
    }
    HRESULT TypeChanged(INT) override { return S_OK; }
    HRESULT StatusChanged(LONG) override {
        ++statuses;
        return S_OK;
    }
    HRESULT AllocationChanged() override {
        ++allocations;
        return S_OK;
    }
    std::atomic<int> names{0};
    std::atomic<int> allocations{0};
    std::atomic<int> statuses{0};
};

// Builds the whole environment for each test: a node with its modulator and demodulator in the
// model, the client object m_hub over it, and the in-process event log behind the module's
// logging. The tests act through COM interfaces and check the model, the log or m_manager.
class qx_device_test : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        // The logging code finds the event log through its site: the site names an object service,
        // and that service hands out the fixture's own log object.
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        m_monikers = make_object<CPelMoniker::CFactory>();
        // With the class registered in this process, moniker creation finds this factory without a
        // registry entry. The cookie is needed to revoke it in TearDown.
        ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(m_monikers.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_moniker_cookie),
                  S_OK);
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::timer::start_thread();
        // The manager and the device factory are in place before the node is created, so whatever
        // its devices need from them is there from the start.
        tarnwick::set_manager(&m_manager);
        pel::set_device_factory(&pel::qx_devices());
        {
            // The block ends the guard before the client objects are created and before the wait
            // for the queue, so neither runs with the model lock held by this thread.
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{network, 0}});
            tarnwick::node::object::create(m_key, network)->set_name(u"Hub-Q");
        }
        // The reference that comes with m_hub belongs to the fixture; TearDown or the test itself
        // releases it.
        pel::xolm_components::create(m_key, &m_hub);
        // Events still pending from the set-up are delivered here, so they cannot show up in the
        // counts a test takes later.
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    void TearDown() override {
        // Null when a test has already released the node object to watch it go.
        if (m_hub)
            m_hub->GetUnknown()->Release();
        {
            tarnwick::model_guard lock;
            // The node is looked up again and skipped when absent, so a test may have removed it.
            if (auto* node = node_list::find(m_key))
                node->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        pel::set_device_factory(nullptr);
        tarnwick::set_manager(nullptr);
        // The timer thread stops first and the queue is drained next; the buffer pool, the moniker
        // factory and the log are taken away only after that, since pending work may still use
        // them.
        tarnwick::timer::stop_thread();
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::mcm::buffer_pool::uninitialise();
        CoRevokeClassObject(m_moniker_cookie);
        krx::log::detach();
        service_fixture::TearDown();
    }

    template <class I>
    com_ptr<I> device(BYTE address) {
        // For interfaces whose type carries a uuid; the others go through device_as with an
        // explicit id.
        return device_as<I>(address, krx::com::uuid_of<I>());
    }
    // For the module's own faces, which have no uuid of their type.
    template <class I>
    com_ptr<I> device_as(BYTE address, REFIID iid) {
        // The device is held only for the query. The face returned has a reference of its own and
        // keeps the object alive afterwards, even once the device is detached.
        com_ptr<IUnknown> held = m_hub->device(address);
        EXPECT_TRUE(held);
        com_ptr<I> face;
        EXPECT_EQ(held->QueryInterface(iid, face.put_void()), S_OK);
        return face;
    }
    // Reads the counter of the log's store under the log's own lock. Tests note it before a step:
    // if it was 40, one logged event makes it 41 and get(41) returns that event.
    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    // Goes through the client interface, not the model. The cast is there because the property
    // structure takes a non-const pointer.
    void rename(BYTE address, const char16_t* name) {
        DEVICEPROPS props{const_cast<WCHAR*>(name)};
        ASSERT_EQ(device<IDeviceX>(address)->WriteProps(&props), S_OK);
    }
    // The model's key of a device on this node: the arguments come as address then type, but the
    // key stores type before address. The modulator is key(1, 202), the demodulator key(2, 203).
    tarnwick::device_key key(BYTE address, BYTE type) { return {m_key, type, address}; }

    node_key m_key = hub_key;
    write_manager m_manager;
    CXolm* m_hub = nullptr;
    com_ptr<CPelMoniker::CFactory> m_monikers;
    DWORD m_moniker_cookie = 0;
};

TEST_F(qx_device_test, each_kind_of_device_answers_its_own_interface_map) {
    CComObject<pel::CQxDevice>* generic = nullptr;
    ASSERT_EQ(CComObject<pel::CQxDevice>::CreateInstance(&generic), S_OK);
    // CreateInstance hands the object out with a reference count of zero, so this pointer takes
    // the first reference and deletes the object when it goes.
    com_ptr<IUnknown> generic_held(generic->GetUnknown());

    // Joins the faces common to both modems with those of one kind, so that a change in the common
    // set is made in one place.
    auto with = [](std::span<const IID> common, std::initializer_list<IID> own) {
        std::vector<IID> all(common.begin(), common.end());
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    // Modem faces only: the generic device has its own shorter list and must refuse IModemX and
    // IQxModem.
    const IID modem_faces[] = {IID_IDeviceX,
                               IID_IPersist,
                               IID_IAlarmStatus,
                               IID_IMonikerSource,
                               IID_IModemX,
                               IID_IQxModem,
                               IID_IConnectionPointContainer};
    // Each modem must refuse the faces of its counterpart, so a map that simply answered
    // everything would fail. The generic device is never attached to a node, which shows that the
    // interface map and the class id do not depend on one.
    const struct {
        const char* name;
        com_ptr<IUnknown> object;
        std::vector<IID> answered;
        std::vector<IID> refused;
        CLSID class_id;
    } objects[] = {
        {"modulator",
         m_hub->device(modulator_address),
         with(modem_faces, {IID_IKwsModem, IID_IKwsModulator, IID_IKwsIbModulator,
                            pel::IID_IModulatorInternal, tarnwick::switching::IID_ISwitchableMod,
                            tarnwick::switching::IID_IModemSearch, IID_IKwsObModem}),
         {IID_IDeviceParameterAccess, pel::IID_IDemodulatorInternal, IID_IKwsDemodulator, IID_IKrxAllocated,
          tarnwick::switching::IID_ISwitchableDemod},
         pel::CLSID_Modulator},
        {"demodulator",
         m_hub->device(demodulator_address),
         with(modem_faces, {IID_IKwsModem, IID_IKwsDemodulator, IID_IKrxAllocated,
                            pel::IID_IDemodulatorInternal, tarnwick::switching::IID_ISwitchableDemod,
                            tarnwick::switching::IID_IModemSearch, IID_IKwsObModem}),
         {IID_IDeviceParameterAccess, pel::IID_IModulatorInternal, IID_IKwsModulator, IID_IKwsIbModulator,
          tarnwick::switching::IID_ISwitchableMod},
         pel::CLSID_Demodulator},
        {"generic device",
         generic_held,
         {IID_IDeviceX, IID_IPersist, IID_IAlarmStatus, IID_IMonikerSource, IID_IConnectionPointContainer},
         {IID_IModemX, IID_IQxModem, IID_IDeviceParameterAccess, IID_IKwsObModem},
         pel::CLSID_Device},
    };
    for (const auto& o : objects) {
        // Fatal, since every check below calls through the pointer.
        ASSERT_TRUE(o.object) << o.name;
        for (const IID& iid : o.answered) {
            com_ptr<IUnknown> face;
            EXPECT_EQ(o.object->QueryInterface(iid, face.put_void()), S_OK) << o.name;
        }
        for (const IID& iid : o.refused) {
            com_ptr<IUnknown> face;
            EXPECT_EQ(o.object->QueryInterface(iid, face.put_void()), E_NOINTERFACE) << o.name;
        }
        com_ptr<IPersist> persist;
        ASSERT_EQ(o.object->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
        CLSID id{};
        ASSERT_EQ(persist->GetClassID(&id), S_OK);
        EXPECT_TRUE(IsEqualGUID(id, o.class_id)) << o.name;
    }

    // The node hands out the device's IDeviceX, which leads back to the node.
    com_ptr<IUnknown> listed;
    ASSERT_EQ(m_hub->GetDevice(demodulator_address, listed.put()), S_OK);
    com_ptr<IXolmX> node;
    // The cast without a query works because GetDevice returns the device's IDeviceX pointer
    // itself, typed as IUnknown.
    ASSERT_EQ(static_cast<IDeviceX*>(listed.get())->GetXolm(node.put()), S_OK);
    EXPECT_EQ(node.get(), static_cast<IXolmX*>(m_hub));
    DEVICESTATUS status{};
    ASSERT_EQ(device<IDeviceX>(demodulator_address)->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Type, 203u);
    EXPECT_EQ(status.Address, demodulator_address);
    EXPECT_EQ(status.Status, -1); // the node has not been heard from
    // ReadStatus allocates the name and leaves it to the caller to free; freeing null would be
    // harmless.
    CoTaskMemFree(status.Props.Name);
}

// The serial interface is the node's, and only QX410L and QX410I nodes have one; over it the switching
// services reach the modems of the node's slots.
TEST_F(qx_device_test, the_serial_interface_is_the_nodes_for_qx410_units_and_fails_for_the_others) {
    // The raw pointer already carries a reference, so it is attached and not copied; copying would
    // leak one. On failure the result is null and hr tells why.
    const auto serial_of = [](const com_ptr<IUnknown>& modem, HRESULT& hr) {
        com_ptr<IKwsObModem> ob;
        EXPECT_EQ(modem->QueryInterface(IID_IKwsObModem, ob.put_void()), S_OK);
        IKwsSerialInterface* serial = nullptr;
        hr = ob ? ob->GetSerialInterface(&serial) : E_NOINTERFACE;
        return com_ptr<IKwsSerialInterface>::attach(serial);
    };
    com_ptr<IKwsSerialInterface> node_serial;
    ASSERT_EQ(m_hub->GetUnknown()->QueryInterface(IID_IKwsSerialInterface, node_serial.put_void()), S_OK);
    for (BYTE address : {modulator_address, demodulator_address}) {
        HRESULT hr = E_FAIL;
        const com_ptr<IKwsSerialInterface> serial = serial_of(m_hub->device(address), hr);
        EXPECT_EQ(hr, S_OK) << int(address);
        // The pointers are equal, so both devices hand out the node's own interface and not one
        // made for each modem.
        EXPECT_EQ(serial.get(), node_serial.get()) << int(address);
    }
    com_ptr<IKwsModulator> modulator;
    ASSERT_EQ(node_serial->GetModulator(modulator.put()), S_OK);
    // Compared by identity because the two pointers belong to different interfaces of the object.
    EXPECT_EQ(identity(modulator.get()), identity(m_hub->device(modulator_address).get()));
    com_ptr<IKwsDemodulator> demodulator;
    ASSERT_EQ(node_serial->GetDemodulator(demodulator.put()), S_OK);
    EXPECT_EQ(identity(demodulator.get()), identity(m_hub->device(demodulator_address).get()));
    com_ptr<IKwsObModem> ob = device<IKwsObModem>(modulator_address);
    EXPECT_EQ(ob->GetSerialInterface(nullptr), E_POINTER);

    // A second node of type '7', the kind without a serial interface. Its address is one above the
    // hub's, so the two keys differ in both parts.
    const node_key remote{'7', hub_key.address + 1};
    {
        tarnwick::model_guard lock;
        tarnwick::node::object::create(remote, network)->set_name(u"Remote-Q");
    }
    CXolm* qx404 = nullptr;
    pel::xolm_components::create(remote, &qx404);
    ASSERT_TRUE(qx404);
    bool any = false;
    // All addresses up to 21 are tried, so the test need not know which ones hold a device; empty
    // ones and devices without the face are skipped.
    for (BYTE address = 0; address <= 21; ++address) {
        const com_ptr<IUnknown> modem = qx404->device(address);
        com_ptr<IKwsObModem> face;
        if (!modem || FAILED(modem->QueryInterface(IID_IKwsObModem, face.put_void())))
            continue;
        any = true;
        HRESULT hr = S_OK;
        EXPECT_FALSE(serial_of(modem, hr)) << int(address);
        EXPECT_EQ(hr, E_FAIL) << int(address);
    }
    // Guards against an empty pass: if no device had the face, the loop would have checked
    // nothing.
    EXPECT_TRUE(any) << "a QX404L node has a demodulator";
    // The client object goes before its node leaves the model, the same order TearDown uses for
    // the hub.
    qx404->GetUnknown()->Release();
    {
        tarnwick::model_guard lock;
        node_list::get(remote)->remove();
    }
}

// A read waits for its unit with the object lock free: the other objects of the module answer meanwhile, and
// the read still fails once its device has been detached.
TEST_F(qx_device_test, a_read_waiting_for_its_unit_holds_no_lock_and_checks_its_node_afterwards) {
    // Has to be set before the read starts, or its poll would pass straight through.
    m_manager.hold_polls = true;
    const com_ptr<IQxModem> reading = device<IQxModem>(modulator_address);
    const com_ptr<IQxModem> other = device<IQxModem>(demodulator_address);
    BYTE record[83] = {};
    auto read =
        std::async(std::launch::async, [&] { return reading->ReadDeviceParameters(record, sizeof record); });
    // The outcome is only stored here; the assertion follows once the gate exists, because a fatal
    // failure without it would return while the read is still held.
    const bool polled = m_manager.wait_for_poll(std::chrono::milliseconds(long_wait));
    // Whatever happens below, the read is let go before the test ends.
    const std::unique_ptr<write_manager, void (*)(write_manager*)> gate(
        &m_manager, [](write_manager* m) { m->release_polls(); });
    ASSERT_TRUE(polled);

    // Called on another thread so that a lock held by the waiting read shows up as a timeout in
    // the test thread.
    auto answer = std::async(std::launch::async, [&] {
        LONGLONG frequency = 0;
        return other->GetFrequency(&frequency);
    });
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(long_wait)), std::future_status::ready)
        << "another object's call waited for the unit";
    EXPECT_EQ(answer.get(), S_OK);

    com_ptr<pel::IBasicDevice> basic = device_as<pel::IBasicDevice>(modulator_address, pel::IID_IBasicDevice);
    // Detached after the poll has begun and before it is released. The read has by then passed its
    // first check, so the error can only come from the second one. Detaching earlier would test
    // something else.
    ASSERT_EQ(basic->Detach(), S_OK);
    m_manager.release_polls();
    EXPECT_EQ(read.get(), E_UNEXPECTED) << "the node is checked again after the exchange";
}

TEST_F(qx_device_test, each_right_guards_its_own_calls) {
    BYTE record[83] = {};
    MODEMPROPS props{};
    // needed is the access bit the call is checked against. Each call fetches its face anew, after
    // the descriptor has been changed.
    const struct {
        const char* name;
        ACCESS_MASK needed;
        std::function<HRESULT()> call;
    } calls[] = {
        {"ReadProps", 0x0001, [&] { return device<IModemX>(modulator_address)->ReadProps(&props); }},
        {"GetDeviceParameters", 0x0001,
         [&] { return device<IQxModem>(modulator_address)->GetDeviceParameters(record, sizeof record); }},
        {"MakeAvailable", 0x0004, [&] { return device<IModemX>(modulator_address)->MakeAvailable(); }},
        {"SetAllocatable", 0x0004, [&] { return device<IModemX>(modulator_address)->SetAllocatable(0); }},
        {"WriteDeviceParameters", 0x0800,
         [&] { return device<IQxModem>(modulator_address)->WriteDeviceParameters(record, sizeof record); }},
    };
    // Reads and changes allowed, parameter writes not; then the parameter right alone.
    for (ACCESS_MASK granted : {ACCESS_MASK{0x0005}, ACCESS_MASK{0x0800}}) {
        // The rights are set on the node, yet decide the calls on its devices.
        m_hub->set_security(descriptor_granting(granted));
        for (const auto& c : calls) {
            const HRESULT hr = c.call();
            // Only the access decision is tested, so an admitted call may fail for any other
            // reason.
            if (c.needed & granted)
                EXPECT_NE(hr, E_ACCESSDENIED) << c.name << " with " << granted;
            else
                EXPECT_EQ(hr, E_ACCESSDENIED) << c.name << " with " << granted;
        }
    }
    // Ten calls were made, but only the write of the second round may reach the manager. A second
    // entry would mean that the write went out before its right was checked.
    EXPECT_EQ(m_manager.paths.size(), 1u);
}

TEST_F(qx_device_test, a_detached_device_answers_unexpected_wherever_it_needs_its_node) {
    const com_ptr<IUnknown> held = m_hub->device(demodulator_address);
    com_ptr<pel::IBasicDevice> basic;
    ASSERT_EQ(held->QueryInterface(pel::IID_IBasicDevice, basic.put_void()), S_OK);
    // All faces are taken before the detachment; they keep the object alive and callable although
    // it has lost its node.
    const com_ptr<IDeviceX> device_x = device<IDeviceX>(demodulator_address);
    const com_ptr<IModemX> modem = device<IModemX>(demodulator_address);
    const com_ptr<IQxModem> qx = device<IQxModem>(demodulator_address);
    const com_ptr<IKwsObModem> ob = device<IKwsObModem>(demodulator_address);
    ASSERT_EQ(basic->Detach(), S_OK);

    BYTE record[71] = {};
    DEVICEPROPS device_props{};
    DEVICESTATUS status{};
    MODEMPROPS props{};
    LONGLONG frequency = 0;
    com_ptr<IXolmX> node;
    IKwsSerialInterface* serial = nullptr;
    // The calls have valid out pointers, so the error cannot come from a null argument.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } calls[] = {
        {"GetXolm", [&] { return device_x->GetXolm(node.put()); }},
        {"IDeviceX::ReadProps", [&] { return device_x->ReadProps(&device_props); }},
        {"IDeviceX::ReadStatus", [&] { return device_x->ReadStatus(&status); }},
        {"IModemX::ReadProps", [&] { return modem->ReadProps(&props); }},
        {"IModemX::WriteProps", [&] { return modem->WriteProps(&props); }},
        {"MakeAvailable", [&] { return modem->MakeAvailable(); }},
        {"SetAllocatable", [&] { return modem->SetAllocatable(1); }},
        {"GetDeviceParameters", [&] { return qx->GetDeviceParameters(record, sizeof record); }},
        {"ReadDeviceParameters", [&] { return qx->ReadDeviceParameters(record, sizeof record); }},
        {"WriteDeviceParameters", [&] { return qx->WriteDeviceParameters(record, sizeof record); }},
        {"GetFrequency", [&] { return qx->GetFrequency(&frequency); }},
        {"GetSerialInterface", [&] { return ob->GetSerialInterface(&serial); }},
    };
    for (const auto& c : calls)
        EXPECT_EQ(c.call(), E_UNEXPECTED) << c.name;
    // The refused WriteDeviceParameters must not have reached the manager either.
    EXPECT_TRUE(m_manager.paths.empty());
    // The model no longer holds the detached object.
    EXPECT_FALSE(tarnwick::device::is_bound(key(demodulator_address, 203)));
}

TEST_F(qx_device_test, modem_flags_are_written_and_read_back_and_each_change_is_logged_byte_for_byte) {
    // Renamed before the first count is taken, so an event from this step cannot be mistaken for
    // one of those below.
    rename(modulator_address, u"Tx");
    const com_ptr<IModemX> modem = device<IModemX>(modulator_address);
    MODEMPROPS props{};
    ASSERT_EQ(modem->ReadProps(&props), S_OK);
    // A new modem: in-band, SCPC, not allocatable, available.
    EXPECT_EQ(props.Flags, 0x11u);
    EXPECT_EQ(props.Available, 1u);
    EXPECT_EQ(props.Allocator, nullptr);

    // The rows build on one another. 0x35 is carrier field 0x30 with the low bits 0x05: the field
    // is ignored and the earlier 0x10 stays, which gives 0x15. The next two rows carry fields 0x20
    // and 0, which are taken, so both values read back as written.
    const struct {
        ULONG written;
        ULONG read;
    } writes[] = {
        {0x35, 0x15}, // carrier field 0x30 sets no mode: SCPC stays
        {0x20, 0x20},
        {0x04, 0x04},
    };
    for (const auto& w : writes) {
        const ULONG before = last_instance();
        MODEMPROPS written{w.written, 0, nullptr};
        ASSERT_EQ(modem->WriteProps(&written), S_OK);
        ASSERT_EQ(modem->ReadProps(&props), S_OK);
        EXPECT_EQ(props.Flags, w.read) << w.written;
        ASSERT_EQ(last_instance(), before + 1);
        const event_copy event = get(before + 1);
        EXPECT_TRUE(IsEqualGUID(event.kind, device_properties_kind));
        // The record starts with the name's length in characters, two little-endian bytes, and the
        // name without a terminator. The flags follow as written and not as read back: the first
        // row logs 0x35 although the modem then reports 0x15.
        EXPECT_EQ(event.data,
                  (bytes{2, 0, 'T', 0, 'x', 0, static_cast<BYTE>(w.written), 0, 0, 0, 0, 0, 0, 0}));
        // A property change is logged with the node as its source, while the allocatable flag
        // below is logged under the device's own name.
        EXPECT_EQ(event.source, u"Hub-Q");
        EXPECT_TRUE(event.moniker);
    }

    const ULONG before = last_instance();
    ASSERT_EQ(modem->SetAllocatable(2), S_OK);
    ASSERT_EQ(last_instance(), before + 1);
    const event_copy event = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(event.kind, allocatable_kind));
    // The argument 2 appears in the data as it was passed and is not reduced to 1; the model
    // merely takes it as true.
    EXPECT_EQ(event.data, (bytes{4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(event.source, u"Tx");
    EXPECT_TRUE(tarnwick::device::allocatable(key(modulator_address, 202)));
}

TEST_F(qx_device_test,
       a_failed_demodulator_is_unavailable_until_made_available_which_always_fires_allocation_changed) {
    // Two failures counted below reach this threshold, and Available then reads 0.
    tarnwick::settings::set_modem_failure_threshold(2);
    const tarnwick::device_key demodulator = key(demodulator_address, 203);
    tarnwick::device::count_failure(demodulator);
    tarnwick::device::count_failure(demodulator);
    const com_ptr<IModemX> modem = device<IModemX>(demodulator_address);
    MODEMPROPS props{};
    ASSERT_EQ(modem->ReadProps(&props), S_OK);
    EXPECT_EQ(props.Available, 0u);

    auto sink = make_object<device_events_sink>();
    com_ptr<IConnectionPointContainer> container = device<IConnectionPointContainer>(demodulator_address);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IDeviceEvents, point.put()), S_OK);
    DWORD cookie = 0;
    // The cast picks one base: the sink inherits more than one class, and the point expects the
    // pointer of the events interface.
    ASSERT_EQ(point->Advise(static_cast<IDeviceEvents*>(sink.get()), &cookie), S_OK);

    // The second call finds the count at 0 already and still fires.
    ASSERT_EQ(modem->MakeAvailable(), S_OK);
    ASSERT_EQ(modem->MakeAvailable(), S_OK);
    // Delivery is queued, so the counter is settled only after the queue has run empty.
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(sink->allocations, 2);
    ASSERT_EQ(modem->ReadProps(&props), S_OK);
    EXPECT_EQ(props.Available, 1u);
    EXPECT_EQ(tarnwick::device::failure_count(demodulator), 0);
    // Ends the connection while the sink is still alive, so that the point keeps no reference to
    // it.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(qx_device_test,
       a_parameter_write_is_stored_and_logged_only_when_the_unit_takes_it_and_something_changed) {
    const tarnwick::device_key modulator = key(modulator_address, 202);
    const com_ptr<IQxModem> qx = device<IQxModem>(modulator_address);
    // Changes the model directly under its lock, so nothing is sent to the unit and the manager
    // records no write.
    auto tune = [&](std::uint32_t frequency) {
        tarnwick::model_guard lock;
        tarnwick::device::find_modem(modulator).set_frequency(frequency, 0);
    };
    tune(1'100'000'000);
    // The record is captured at 1.1 GHz and the model then moved to 1.2 GHz. That gives a
    // well-formed record that differs from the model in its frequency, without building one by
    // hand.
    BYTE written[83] = {};
    ASSERT_EQ(qx->GetDeviceParameters(written, sizeof written), S_OK);
    tune(1'200'000'000);
    // The modulator's record has 83 bytes; another size is an error and not a partial copy.
    BYTE wrong_size[56] = {};
    EXPECT_TRUE(FAILED(qx->GetDeviceParameters(wrong_size, sizeof wrong_size)));

    LONGLONG frequency = 0;
    // The rows run in order on one modem. The silent unit leaves 1.2 GHz in place. The answered
    // write brings 1.1 GHz and one event. The repeat is accepted too, but finds the model equal to
    // the record and logs nothing.
    const struct {
        const char* name;
        bool silent;
        bool logged;
        LONGLONG stored;
    } writes[] = {
        {"unit silent", true, false, 1'200'000'000},
        {"unit answers", false, true, 1'100'000'000},
        {"same record again", false, false, 1'100'000'000},
    };
    for (const auto& w : writes) {
        m_manager.silent = w.silent;
        const ULONG before = last_instance();
        // The same bytes in every row, so the outcome depends only on the unit and on what the
        // model holds.
        const HRESULT hr = qx->WriteDeviceParameters(written, sizeof written);
        EXPECT_EQ(SUCCEEDED(hr), !w.silent) << w.name;
        ASSERT_EQ(qx->GetFrequency(&frequency), S_OK);
        EXPECT_EQ(frequency, w.stored) << w.name;
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
        ASSERT_EQ(last_instance(), before + (w.logged ? 1 : 0)) << w.name;
        if (w.logged) {
            const event_copy event = get(before + 1);
            EXPECT_TRUE(IsEqualGUID(event.kind, parameters_kind));
            // Fatal, because the next check takes an iterator three bytes into the data.
            ASSERT_GE(event.data.size(), 3u);
            // The last two of these bytes are the node's type, '4', and the device's type, 202;
            // the rest of the record is not compared.
            EXPECT_EQ(bytes(event.data.begin(), event.data.begin() + 3), (bytes{0x01, '4', 202}));
            EXPECT_TRUE(event.moniker);
        }
    }
    // Three entries for three calls: the unanswered write was recorded before it failed, and the
    // repeat was sent although it changed nothing.
    EXPECT_EQ(m_manager.paths, (std::vector<std::string>(3, "QX410L::modulator")));
    EXPECT_EQ(m_manager.sizes, (std::vector<std::size_t>(3, 83)));
}

} // namespace

namespace {

// Keeps what the KWS state points deliver.
class kws_events_sink : public CComObjectRootEx<CComMultiThreadModel>,
                        public IKwsModulatorEvents,
                        public IKwsDemodulatorEvents {
public:
    // One object serves both points, so callers cast to the interface meant for each.
    BEGIN_COM_MAP(kws_events_sink)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        // The lists are filled under the lock because calls may come on another thread. The tests
        // read them without it, but only after the queue has drained.
        std::lock_guard<std::mutex> lock(m_lock);
        mod_states.push_back({state->Validity, state->Frequency});
        return S_OK;
    }
    HRESULT OnKwsModDestroyed() override {
        ++mod_destroyed;
        return S_OK;
    }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
        std::lock_guard<std::mutex> lock(m_lock);
        demod_states.push_back({state->Validity, state->EbN0});
        return S_OK;
    }
    HRESULT OnKwsDemodDestroyed() override {
        ++demod_destroyed;
        return S_OK;
    }
    // One shape for both kinds of state: value is the frequency for a modulator and EbN0 for a
    // demodulator.
    struct seen {
        INT validity;
        LONGLONG value;
    };
    std::vector<seen> mod_states;
    std::vector<seen> demod_states;
    std::atomic<int> mod_destroyed{0};
    std::atomic<int> demod_destroyed{0};

private:
    std::mutex m_lock;
};

// Any object to stand for a site that is not of the kind asked for.
class plain_object : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// Uses non-fatal checks because it returns a value, which the fatal ones do not allow. The cookie
// is needed only by a caller that wants to end the connection before the source goes.
DWORD advise(IUnknown* source, REFIID iid, IUnknown* sink) {
    com_ptr<IConnectionPointContainer> container;
    EXPECT_EQ(source->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

TEST_F(qx_device_test, model_changes_reach_the_state_and_status_events_and_a_node_that_goes_fires_destroyed) {
    // Held by the test to its end, so the destroyed events can still be counted after the node
    // object has been released.
    auto kws = make_object<kws_events_sink>();
    auto device_events = make_object<device_events_sink>();
    advise(m_hub->device(modulator_address).get(), IID_IKwsModulatorEvents,
           static_cast<IKwsModulatorEvents*>(kws.get()));
    advise(m_hub->device(demodulator_address).get(), IID_IKwsDemodulatorEvents,
           static_cast<IKwsDemodulatorEvents*>(kws.get()));
    advise(m_hub->device(demodulator_address).get(), IID_IDeviceEvents,
           static_cast<IDeviceEvents*>(device_events.get()));
    {
        // Both changes are made under one guard, one for each device, and each must produce
        // exactly one state event.
        tarnwick::model_guard lock;
        tarnwick::device::find_modem(key(modulator_address, 202)).set_frequency(1'100'000'000, 0);
        tarnwick::device::find_demodulator(key(demodulator_address, 203)).set_locked(true);
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    // Fatal, since the first element is read next.
    ASSERT_EQ(kws->mod_states.size(), 1u);
    // Masked, because the state may mark other fields as valid too.
    EXPECT_EQ(kws->mod_states[0].validity & pel::qx::kws_validity::frequency,
              pel::qx::kws_validity::frequency);
    EXPECT_EQ(kws->mod_states[0].value, 1'100'000'000);
    EXPECT_EQ(kws->demod_states.size(), 1u);

    // The switch face marks the node reachable: the demodulator's status follows, as an event.
    com_ptr<tarnwick::switching::ISwitchableDemod> switchable =
        device_as<tarnwick::switching::ISwitchableDemod>(demodulator_address,
                                                         tarnwick::switching::IID_ISwitchableDemod);
    // Sent to the demodulator's face alone; the single status event counted below belongs to this
    // call.
    ASSERT_EQ(switchable->Notify(TRUE), S_OK);
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    // Starts at -1 so that the 0 expected below must have been written by the call.
    LONG count = -1;
    ASSERT_EQ(device<IAlarmStatus>(demodulator_address)->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(device_events->statuses, 1);

    // Clears the member while releasing it; otherwise TearDown would release the same reference
    // again.
    std::exchange(m_hub, nullptr)->GetUnknown()->Release();
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(kws->mod_destroyed, 1);
    EXPECT_EQ(kws->demod_destroyed, 1);
}

TEST_F(qx_device_test, modem_sites_are_held_by_kind_and_the_in_band_site_is_set_once_and_cleared_once) {
    const com_ptr<IKwsIbModulator> modulator = device<IKwsIbModulator>(modulator_address);
    auto site = make_object<plain_object>();
    // This only gives the pointer the type of the parameter; the object does not answer that
    // interface. Calls to AddRef, Release and QueryInterface still work, because those three come
    // first in every COM interface.
    auto* as_site = reinterpret_cast<IKwsIbModulatorSite*>(static_cast<IPersist*>(site.get()));
    const struct {
        const char* name;
        IKwsIbModulatorSite* site;
        bool succeeds;
        const char16_t* text;
    } steps[] = {
        {"clear while clear", nullptr, false,
         u"Attempt to clear ib modulator site when it is already clear!"},
        {"set", as_site, true, nullptr},
        {"set again", as_site, false, u"Attempt to set ib modulator site when it is already set!"},
        {"clear", nullptr, true, nullptr},
    };
    for (const auto& s : steps) {
        const HRESULT hr = modulator->SetKwsIbModulatorSite(s.site);
        EXPECT_EQ(SUCCEEDED(hr), s.succeeds) << s.name;
        if (s.text) {
            // The texts tell the two failures apart, which a check for a failed HRESULT alone
            // would not.
            EXPECT_NE(error_description().find(s.text), std::u16string::npos) << s.name;
        }
    }

    const com_ptr<IKwsDemodulator> demodulator = device<IKwsDemodulator>(demodulator_address);
    // Unlike the in-band site, this one is checked for its kind when it is set, and the same plain
    // object is refused.
    EXPECT_EQ(
        demodulator->SetKwsModemSite(reinterpret_cast<IKwsModemSite*>(static_cast<IPersist*>(site.get()))),
        E_UNEXPECTED);
    com_ptr<IKwsModemSite> held;
    // After the refusal the call still succeeds and gives null, so the refused object was not
    // kept.
    ASSERT_EQ(demodulator->GetKwsModemSite(held.put()), S_OK);
    EXPECT_FALSE(held);
    KWS_FREQ_LIMITS limits{};
    ASSERT_EQ(demodulator->GetKwsFreqLimits(&limits), S_OK);
    EXPECT_EQ(limits.Base, 950'000'000);
    EXPECT_EQ(limits.Top, 1'950'000'000);
    EXPECT_EQ(limits.Ref, 1'200'000'000);

    const com_ptr<tarnwick::switching::IModemSearch> search = device_as<tarnwick::switching::IModemSearch>(
        demodulator_address, tarnwick::switching::IID_IModemSearch);
    EXPECT_EQ(search->GetNetworkId(), network);
    com_ptr<IKwsSlotProvider> provider;
    // This face reports the error by throwing instead of returning an HRESULT, so a normal return
    // is the failure here.
    try {
        search->GetKwsSlotProvider(provider.put());
        ADD_FAILURE();
    } catch (const generic_error_t<WCHAR>& e) {
        EXPECT_EQ(std::u16string(e.message), u"This device is not an onchannel demodulator!");
    }
}

TEST_F(qx_device_test, switch_settings_go_into_the_model_and_come_back_in_the_modulator_state) {
    const com_ptr<tarnwick::switching::ISwitchableMod> switchable =
        device_as<tarnwick::switching::ISwitchableMod>(modulator_address,
                                                       tarnwick::switching::IID_ISwitchableMod);
    BYTE type = 0;
    ULONG address = 0;
    BYTE device_type = 0;
    ULONG device_address = 0;
    ASSERT_EQ(switchable->GetDeviceKey(&type, &address, &device_type, &device_address), S_OK);
    EXPECT_EQ(type, '4');
    EXPECT_EQ(address, hub_key.address);
    EXPECT_EQ(device_type, 202);
    EXPECT_EQ(device_address, modulator_address);

    tarnwick::switching::carrier_settings settings;
    settings.bit_rate = 256000;
    // The field is unsigned, so -150 is stored as 65386. It is read back as signed and scaled by
    // ten, which makes the Power below -1500; treating it as unsigned would give a large positive
    // value.
    settings.power = static_cast<std::uint16_t>(-150);
    ASSERT_EQ(switchable->ApplySettings(1'300'000'000, &settings, TRUE), S_OK);
    KWS_MOD_STATE state{};
    ASSERT_EQ(device<IKwsModulator>(modulator_address)->GetKwsModState(&state), S_OK);
    using namespace pel::qx::kws_validity;
    // Checks that all four fields are marked valid before their values are compared, and ignores
    // any other bits.
    EXPECT_EQ(state.Validity & (frequency | bit_rate | power | enable),
              frequency | bit_rate | power | enable);
    EXPECT_EQ(state.Frequency, 1'300'000'000);
    EXPECT_EQ(state.BitRate, 256000);
    EXPECT_EQ(state.Power, -1500);
    EXPECT_EQ(state.Enable, 1);
    // The extra data comes allocated with the state and is the caller's to free.
    CoTaskMemFree(state.Extra.Data);

    // The demodulator: a failure recorded and confirmed away, its carrier mode as its switch kind.
    const com_ptr<tarnwick::switching::ISwitchableDemod> demodulator =
        device_as<tarnwick::switching::ISwitchableDemod>(demodulator_address,
                                                         tarnwick::switching::IID_ISwitchableDemod);
    // Withdraw raises the failure count from 0 to 1 and Confirm sets it back to 0; the count is
    // read from the model, not through the face.
    ASSERT_EQ(demodulator->Withdraw(), S_OK);
    EXPECT_EQ(tarnwick::device::failure_count(key(demodulator_address, 203)), 1);
    ASSERT_EQ(demodulator->Confirm(), S_OK);
    EXPECT_EQ(tarnwick::device::failure_count(key(demodulator_address, 203)), 0);
    ULONG kind = 0;
    ASSERT_EQ(demodulator->GetSwitchKind(&kind), S_OK);
    EXPECT_EQ(kind, 2u);
}

} // namespace

namespace {

// An allocator that lends nothing back.
class stand_in_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                           public krx::testing::notimpl<IKrxAllocator> {
public:
    BEGIN_COM_MAP(stand_in_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    END_COM_MAP()
};

TEST_F(qx_device_test, a_demodulator_is_allocated_while_the_store_holds_an_entry_and_names_its_allocator) {
    const tarnwick::device_key demodulator = key(demodulator_address, 203);
    const com_ptr<IKrxAllocated> allocated = device<IKrxAllocated>(demodulator_address);
    const com_ptr<IModemX> modem = device<IModemX>(demodulator_address);
    auto allocator = make_object<stand_in_allocator>();
    // The store is given this one pointer for both update and release, so the entry is taken back
    // by the owner that made it.
    IUnknown* owner = static_cast<IKrxAllocator*>(allocator.get());

    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);
    // Written straight to the store: the device has to look there when asked, as nothing tells it
    // of the allocation through its own interface.
    tarnwick::demodulator_allocations::update(demodulator, owner);
    EXPECT_EQ(allocated->IsAllocated(), S_OK);
    com_ptr<IKrxAllocator> named;
    ASSERT_EQ(allocated->GetAllocator(named.put()), S_OK);
    EXPECT_EQ(named.get(), static_cast<IKrxAllocator*>(allocator.get()));
    MODEMPROPS props{};
    ASSERT_EQ(modem->ReadProps(&props), S_OK);
    EXPECT_EQ(props.Allocator, static_cast<IKrxAllocator*>(allocator.get()));
    // ReadProps returns the allocator with a reference of its own in a plain structure, so it has
    // to be released by hand.
    props.Allocator->Release();

    tarnwick::demodulator_allocations::release(demodulator, owner);
    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);
    // No allocator is not an error: the call succeeds and gives null.
    ASSERT_EQ(allocated->GetAllocator(named.put()), S_OK);
    EXPECT_FALSE(named);
    // Lets work queued by the two store changes finish while the allocator and the faces still
    // exist.
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
}

// Reads the program's lines until one that starts with prefix; false at the end of its output.
bool line_came(krx::testing::peer_process& p, const std::string& prefix) {
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line())
        if (line.starts_with(prefix))
            return true;
    return false;
}

// The node is a QX410L that unitsim plays on host 131 of the own loopback block.
class qx_device_unit_test : public qx_device_test {
protected:
    void SetUp() override {
        // Set before the base SetUp, which creates the node and the hub from m_key. The value 0x83
        // is 131, the host the simulator is started on.
        m_key = {'4', xolm_test::own_host(0x83)};
        qx_device_test::SetUp();
        // Few retries and a short timeout keep the case of the silent unit brief.
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(1000);
        std::uint16_t command_port = 0;
        {
            // The probe is there only to learn the command port. The block closes it again,
            // because the simulator has to bind that port itself.
            xolm_test::fake_unit probe(131);
            command_port = probe.port();
        }
        // The simulator is given the base of its port range, and the command port lies three above
        // it: with command port 5003 the base would be 5000.
        m_sim.emplace("unitsim", std::vector<std::string>{"--base-port", std::to_string(command_port - 3),
                                                          "--qx410l", xolm_test::own_text(131)});
        // No write may be sent before the simulator listens, so its ready line is awaited.
        ASSERT_TRUE(line_came(*m_sim, "ready"));
        m_manager.to_unit = true;
    }
    void TearDown() override {
        // Ends the simulator if it is still running; a test that has already stopped it leaves an
        // empty optional, for which this does nothing.
        m_sim.reset();
        qx_device_test::TearDown();
    }

    xolm_test::saved_settings m_saved;
    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(qx_device_unit_test, the_unit_gets_the_record_under_its_set_name_and_a_silent_unit_changes_nothing) {
    const com_ptr<IQxModem> qx = device<IQxModem>(modulator_address);
    tarnwick::parameters::QX410L::modulator written;
    const auto& layout = tarnwick::parameters::device_layout::qx410l_modulator;
    // A pattern that differs from byte to byte, so that a shifted or dropped byte would change the
    // record. It wraps at 256: byte 0 is 11 and byte 7 is 270 - 256 = 14.
    for (std::size_t i = 0; i < layout.size; ++i)
        written.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The flag bytes at the start of each section are overwritten after the pattern, since a clear
    // flag left by chance could exclude a field from the write.
    for (const auto& section : layout.sections)
        std::memset(written.bytes + section.offset, 0xFF, section.flag_bytes);

    ULONG before = last_instance();
    ASSERT_EQ(qx->WriteDeviceParameters(written.bytes, sizeof written.bytes), S_OK);
    // The simulator's own output shows that the record arrived, which the HRESULT alone would not
    // prove. The match stops at the colon and leaves the content open.
    EXPECT_TRUE(line_came(*m_sim, "model " + xolm_test::own_text(131) + " write 1:"));
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    ASSERT_EQ(last_instance(), before + 1);
    const auto logged = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(logged.kind, parameters_kind));
    ASSERT_GT(logged.data.size(), 3u);
    EXPECT_EQ(bytes(logged.data.begin(), logged.data.begin() + 3), (bytes{0x01, '4', 202}))
        << "the model's change record of a QX410L modulator";
    LONGLONG stored = 0;
    ASSERT_EQ(qx->GetFrequency(&stored), S_OK);
    // The pattern yields no frequency worth naming, so the test keeps whatever was stored and
    // compares it again after the failed write.
    EXPECT_NE(stored, -1);

    // The same record again goes to the unit but changes nothing: nothing is logged.
    before = last_instance();
    ASSERT_EQ(qx->WriteDeviceParameters(written.bytes, sizeof written.bytes), S_OK);
    EXPECT_TRUE(line_came(*m_sim, "model " + xolm_test::own_text(131) + " write 1:"));
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(last_instance(), before);

    // The unit goes silent: the next record is neither stored nor logged.
    m_sim.reset();
    tarnwick::parameters::QX410L::modulator changed = written;
    // Only the bytes behind the flags are flipped, so the flags stay set. XOR with a non-zero
    // value changes every one of those bytes, so the record surely differs from the stored one.
    for (const auto& section : layout.sections)
        for (std::size_t i = section.offset + section.flag_bytes; i < section.offset + section.size; ++i)
            changed.bytes[i] ^= 0x5A;
    before = last_instance();
    // Fails only after the retry and timeout set in SetUp have run out.
    EXPECT_TRUE(FAILED(qx->WriteDeviceParameters(changed.bytes, sizeof changed.bytes)));
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(last_instance(), before);
    LONGLONG after = 0;
    ASSERT_EQ(qx->GetFrequency(&after), S_OK);
    EXPECT_EQ(after, stored);
    // The third name is there although its write failed, because the path is noted before the
    // record is sent.
    EXPECT_EQ(m_manager.paths, (std::vector<std::string>(3, "QX410L::modulator")));
}

} // namespace
