// The in-band subnet as the subnet service hosts it in this process: created by class id inside a managed
// subnet, its stored values, its reload, its operations and the events they fire.
#include "onchannel_testing.h"
#include "subnet_fakes.h"

#include <manager.h>
#include <onchannel_subnet.h>
#include <uplink_switches.h>

#include <naming/subnet_moniker.h>
#include <win/atlfactory.h>
#include <win/guid.h>
#include <win/oleauto.h>

#include <foundation/com/error.h>
#include <krx/testing/eventually.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <modulekit/testing/service_contract_notimpl.h>
#include <xolm/testing/xolm_shared_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace subnet_test;
using onchannel::COnchannelSubnet;
using onchannel_test::field_bytes;
using onchannel_test::text_value;

// StringFromGUID2 writes the braced form, 38 characters and a terminating zero, so 40 is enough.
// The same text serves as the last part of the extension's registry key and as the end of its
// moniker's name.
std::u16string clsid_text(const CLSID& clsid) {
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// The address and mask in this path must match the subnet that the fixture creates. If either is
// changed alone, value() reads a key that nobody writes.
const std::u16string extension_key =
    u"Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.0.0:255.255.0.0\\Extensions\\" +
    clsid_text(onchannel::CLSID_OnchannelSubnet);

// Registers the two class objects once per process: the static's initialiser runs on the first
// call and later calls do nothing. The cookies are not kept, so both registrations last until the
// process ends. A failed registration is reported in the test that happens to call this first.
void register_subnet_class() {
    static const bool done = [] {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(krx::com::class_object_of<COnchannelSubnet>(IID_IClassFactory, factory.put_void()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(onchannel::CLSID_OnchannelSubnet, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        com_ptr<IUnknown> monikers;
        EXPECT_EQ(krx::com::class_object_of<CSubnetMoniker>(IID_IUnknown, monikers.put_void()), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_SubnetMoniker, monikers.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        return true;
    }();
    (void)done;
}

// GetErrorInfo hands over the calling thread's error object and clears it, so this must run on the
// thread of the failed call and before anything else sets an error. A second call without a new
// error gives "(none)".
std::u16string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return u"(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    // A null BSTR stands for an empty string, but a std::u16string cannot be built from a null
    // pointer.
    std::u16string result(text ? text : u"");
    SysFreeString(text);
    return result;
}

// Records the events it is given.
class event_sink : public CComObjectRootEx<CComMultiThreadModel>, public IOnchannelSubnetEvents {
public:
    BEGIN_COM_MAP(event_sink)
    COM_INTERFACE_ENTRY(IOnchannelSubnetEvents)
    END_COM_MAP()

    HRESULT OnStateChanged(IBS_CURRENT_STATE* state) override {
        // Events may be delivered on another thread than the test's, so the record is changed
        // under the lock that wait_for also takes.
        std::lock_guard guard(m_lock);
        states.push_back({state->Type, state->Status});
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnDataChanged(IBS_SUBNET_DATA* data) override {
        std::lock_guard guard(m_lock);
        // Keeps the one number that the tests compare and no pointer into the record, which
        // belongs to the caller.
        data_bit_rates.push_back(data->Home.BitRate);
        m_changed.notify_all();
        return S_OK;
    }

    // Waits up to 5 s for count events in all.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(m_lock);
        // The count is the total since the sink was made, state and data events together: after
        // wait_for(1) has succeeded, wait_for(2) waits for one more event of either kind. The
        // result is false when the time runs out first.
        return m_changed.wait_for(guard, std::chrono::seconds(5),
                                  [&] { return states.size() + data_bit_rates.size() >= count; });
    }

    std::vector<std::pair<LONG, LONG>> states;
    std::vector<LONG> data_bit_rates;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// Records what the subnet hands to the switch engine.
class recording_switches : public onchannel::uplink_switches {
public:
    HRESULT home(IUnknown*, bool forced) override {
        // The text keeps the forced flag, which is what tells a revert from a reset in the
        // expected call lists.
        calls.push_back(forced ? "home forced" : "home");
        return S_OK;
    }
    HRESULT resize(IUnknown*, LONG bit_rate, const KWS_EXTRA* extra) override {
        // Only the presence of the extra bytes is recorded, not their content: 384000 with a
        // record gives "resize 384000 extra", 128000 with null gives "resize 128000".
        calls.push_back("resize " + std::to_string(bit_rate) + (extra ? " extra" : ""));
        return S_OK;
    }
    std::vector<std::string> calls;
};

// A slot that records its frees.
class fake_slot : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IKwsSlot>,
                  public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(fake_slot)
    COM_INTERFACE_ENTRY(IKwsSlot)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT Free(IKrxAllocator* allocator) override {
        // The pointer is kept for comparison only and holds no reference, so it must not be called
        // through later.
        freed_by.push_back(allocator);
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** result) override {
        *result = name.get();
        // A test must set name before anything asks for the moniker, since there is no check for
        // null here.
        name->AddRef();
        return S_OK;
    }

    com_ptr<IMoniker> name;
    std::vector<IKrxAllocator*> freed_by;
};

// A satellite that hands out one slot and records what was asked.
class fake_provider : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IKwsSlotProvider> {
public:
    BEGIN_COM_MAP(fake_provider)
    COM_INTERFACE_ENTRY(IKwsSlotProvider)
    END_COM_MAP()

    HRESULT AllocateSpecificSlot(KWS_SLOT_STATE* state, LONG force, IKwsSlot* old,
                                 IKwsSlot** result) override {
        // Copies the fields out of the state, which belongs to the caller. The allocator and old
        // slot are kept as bare pointers, to be compared and not called.
        asked.push_back({state->Frequency, state->Bandwidth, state->Allocator, force, old});
        *result = slot.get();
        // Every request gets the same slot with a new reference for the caller, so tests tell
        // requests apart by the size of asked, not by the slot returned.
        slot->AddRef();
        return S_OK;
    }

    struct request {
        LONGLONG frequency;
        INT bandwidth;
        IKrxAllocator* allocator;
        LONG force;
        IKwsSlot* old;
    };
    std::vector<request> asked;
    com_ptr<fake_slot> slot = make_object<fake_slot>();
};

// A remote's modulator that is its own modem site: its transmit RF is its IF + 1 GHz. It keeps the in-band
// site it is given, refusing a second one, and fires its events to the connected sinks.
class fake_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                       public IConnectionPointContainerImpl<fake_modulator>,
                       public IConnectionPointImpl<fake_modulator, &IID_IKwsModulatorEvents>,
                       public krx::testing::notimpl<IKwsIbModulator>,
                       public krx::testing::notimpl<IKwsModemSite>,
                       public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(fake_modulator)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_modulator)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr LONGLONG rf_offset = 1000000000;

    // Returns the modulator itself, so a caller that goes through the site to convert a frequency
    // ends up in IfToTxRf and TxRfToIf below.
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetKwsModState(KWS_MOD_STATE* state) override {
        // Counted so that a test can show that setting the same modulator again does not read its
        // state again.
        ++state_reads;
        *state = KWS_MOD_STATE{};
        state->Validity = 1;
        state->Frequency = intermediate;
        return S_OK;
    }
    // Strict in both directions: setting a site while one is held fails, and so does clearing when
    // none is held. A caller that attaches twice or detaches twice therefore gets E_FAIL instead
    // of passing unnoticed.
    HRESULT SetKwsIbModulatorSite(IKwsIbModulatorSite* next) override {
        if (next && site)
            return E_FAIL;
        if (!next && !site)
            return E_FAIL;
        site = com_ptr<IKwsIbModulatorSite>(next);
        return S_OK;
    }
    HRESULT GetKwsIbModulatorSite(IKwsIbModulatorSite** result) override {
        *result = site.get();
        if (site)
            site->AddRef();
        return S_OK;
    }
    HRESULT GetKwsSlotProvider(IKwsSlotProvider** result) override {
        *result = provider.get();
        provider->AddRef();
        return S_OK;
    }
    // With the 1 GHz offset, an IF of 300000000 gives a transmit RF of 1300000000; TxRfToIf is the
    // exact inverse.
    HRESULT IfToTxRf(LONGLONG in, LONGLONG* out) override {
        *out = in + rf_offset;
        return S_OK;
    }
    HRESULT TxRfToIf(LONGLONG in, LONGLONG* out) override {
        *out = in - rf_offset;
        return S_OK;
    }

    // Reports a carrier whose transmit RF is rf.
    void report(LONGLONG rf) {
        // Stored before the event is fired, so a sink that answers by calling GetKwsModState reads
        // the same frequency that the event carries. For an RF of 1300001000 both hold 300001000.
        intermediate = rf - rf_offset;
        fire<IKwsModulatorEvents>([&](IKwsModulatorEvents* sink) {
            KWS_MOD_STATE state{};
            state.Validity = 1;
            state.Frequency = intermediate;
            return sink->OnKwsModStateChanged(&state);
        });
    }

    // The number of connected sinks, which shows whether the extension has advised or unadvised.
    std::size_t sinks() { return connections().size(); }

    // Without a name this fails and sets the result to null, so a test that wants the modulator
    // stored by name must set name first.
    HRESULT GetMoniker(IMoniker** result) override {
        *result = name.get();
        if (name)
            name->AddRef();
        return name ? S_OK : E_FAIL;
    }

    com_ptr<IMoniker> name;
    com_ptr<IKwsIbModulatorSite> site;
    com_ptr<fake_provider> provider = make_object<fake_provider>();
    LONGLONG intermediate = 0;
    int state_reads = 0;
};

class onchannel_subnet : public manager_fixture {
protected:
    onchannel_subnet() {
        // The class objects must be registered before a test asks the subnet to create the
        // extension by class id.
        register_subnet_class();
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
        subnet = create(ip(10, 1, 0, 0), ip(255, 255, 0, 0));
        // The installed engine is process-wide and is passed as a bare pointer to a member of this
        // fixture, hence the matching call in the destructor.
        onchannel::install_uplink_switches(&engine);
    }
    // The destructor body runs before the members are destroyed, so the process-wide pointer is
    // cleared while engine still exists.
    ~onchannel_subnet() override { onchannel::install_uplink_switches(nullptr); }

    // Finds an extension that the subnet already has and does not make one, which is what a test
    // needs after reload().
    com_ptr<IOnchannelSubnet> extension() {
        com_ptr<IOnchannelSubnet> found;
        EXPECT_EQ(
            subnet->FindExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet, found.put_void()),
            S_OK);
        return found;
    }

    com_ptr<IOnchannelSubnet> created() {
        com_ptr<IOnchannelSubnet> made;
        EXPECT_EQ(
            subnet->CreateExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet, made.put_void()),
            S_OK);
        return made;
    }

    // The registry is read directly, so this shows what the extension has saved and not what it
    // holds in memory. Something that is not there reads as "(absent)", which differs from a
    // stored empty string.
    std::u16string value(const char16_t* name) {
        return text_value(HKEY_LOCAL_MACHINE, extension_key.c_str(), name);
    }

    // The cookie is dropped, so the sink cannot be unadvised by the test and stays connected to
    // the target. Events fired before this call are not seen by it.
    com_ptr<event_sink> advise(IOnchannelSubnet* target) {
        auto sink = make_object<event_sink>();
        DWORD cookie = 0;
        EXPECT_EQ(AtlAdvise(target, static_cast<IOnchannelSubnetEvents*>(sink.get()),
                            IID_IOnchannelSubnetEvents, &cookie),
                  S_OK);
        return sink;
    }

    // Reloads the subnet service from the registry.
    void reload() {
        // The fixture lets go of the old subnet before the teardown, which undoes the
        // constructor's Load, Bind and Connect in reverse order. Extension pointers that a test
        // took earlier belong to the old load; fetch a new one with extension().
        subnet = nullptr;
        manager->Disconnect();
        manager->Unbind();
        manager->Unload();
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
        // Nothing creates the subnet again here, so finding it shows that the load brought it back
        // from the registry.
        EXPECT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 0, 0), subnet.put()), S_OK);
    }

    // Puts the first octet in the highest byte: ip(10, 1, 0, 0) is 0x0A010000.
    static ULONG ip(ULONG a, ULONG b, ULONG c, ULONG d) { return a << 24 | b << 16 | c << 8 | d; }

    com_ptr<IManagedSubnet> subnet;
    recording_switches engine;
    // Makes monikers whose display name is "glue:" and the given text, so a stored reference can
    // be checked as a string such as "glue:second".
    onchannel_test::glue_monikers monikers;
};

TEST_F(onchannel_subnet, a_new_extension_is_unknown_and_writes_its_values) {
    com_ptr<IOnchannelSubnet> made = created();
    ASSERT_TRUE(made);
    IBS_SUBNET_STATE state{};
    ASSERT_EQ(made->GetState(&state), S_OK);
    EXPECT_EQ(state.Current.Type, onchannel::type_unknown);
    EXPECT_EQ(state.Current.Status, onchannel::status_unknown);
    // Powers are held in hundredths of a dBm: -1500 here is the "-15.00dBm" read from the registry
    // below.
    EXPECT_EQ(state.Home.Power, -1500);
    EXPECT_EQ(state.Modulator, nullptr);
    // The record filled by GetState has to be given back through free_record; the same holds for
    // GetPolicy in the tests below.
    onchannel::free_record(state);

    EXPECT_EQ(value(u"Current-Type"), u"Unknown");
    EXPECT_EQ(value(u"Current-Status"), u"Unknown");
    EXPECT_EQ(value(u"Home-Power"), u"-15.00dBm");
    EXPECT_EQ(value(u"Current-Primary-Allocated"), u"false");
    EXPECT_EQ(value(u"Policy-Enable-Pelp"), u"Inherit");
    // With no sessions there is no Sessions key at all, not an empty one.
    EXPECT_FALSE(onchannel_test::key_exists(HKEY_LOCAL_MACHINE, (extension_key + u"\\Sessions").c_str()));

    com_ptr<IPersist> persist;
    ASSERT_EQ(made->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, onchannel::CLSID_OnchannelSubnet));
}

TEST_F(onchannel_subnet, a_stored_failure_survives_a_reload_and_clears_once) {
    // The returned pointer is dropped at once. The subnet keeps the extension, and the values it
    // wrote on creation are the ones edited next.
    created();
    {
        // The key lives in its own scope so that it is gone before the reload. The running
        // extension does not learn of these edits; they count only once the values are loaded
        // again.
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, extension_key.c_str(), KEY_ALL_ACCESS);
        key.set_value(u"Current-Type", u"Satellite");
        key.set_value(u"Current-Status", u"Failed");
    }
    reload();
    com_ptr<IOnchannelSubnet> found = extension();
    ASSERT_TRUE(found);
    com_ptr<event_sink> sink = advise(found.get());

    EXPECT_EQ(found->ClearFailure(), S_OK);
    ASSERT_TRUE(sink->wait_for(1));
    // Clearing moves the status from failed to idle and leaves the type at satellite.
    EXPECT_EQ(sink->states,
              (std::vector<std::pair<LONG, LONG>>{{onchannel::type_satellite, onchannel::status_idle}}));

    // The status is now idle, so a second clear has nothing to clear: it fails with an error text
    // and must fire no event.
    EXPECT_EQ(found->ClearFailure(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), u"Subnet's status was not failed!");
    // Events are delivered apart from the call, so a wrong one could still be on its way. The
    // pause gives it time to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->states.size(), 1u);
}

// A record with a home carrier and the given applications.
struct subnet_data {
    // data.Policy.Applications points into this array, inside the same object. The object must
    // therefore outlive each call that uses data, and a copy would still point at the original's
    // array. There is room for two items at most.
    IBS_APPLICATION_POLICY applications[2] = {};
    IBS_SUBNET_DATA data{};

    explicit subnet_data(std::vector<IBS_APPLICATION_POLICY> items) {
        for (std::size_t i = 0; i < items.size(); ++i)
            applications[i] = items[i];
        // Appears in the registry as "-12.50dBm".
        data.Home.Power = -1250;
        data.Home.BitRate = 256000;
        data.Home.Frequency = 1200000000;
        data.Policy.Minimum = 64000;
        data.Policy.Maximum = 512000;
        data.Policy.EnablePelp = onchannel::policy::enabled;
        data.Policy.ApplicationCount = static_cast<ULONG>(items.size());
        // An empty list is given as a null pointer with a count of zero.
        data.Policy.Applications = items.empty() ? nullptr : applications;
    }
};

TEST_F(onchannel_subnet, set_policy_refuses_a_bad_application_and_changes_nothing) {
    com_ptr<IOnchannelSubnet> made = created();
    com_ptr<event_sink> sink = advise(made.get());
    struct row {
        IBS_APPLICATION_POLICY item;
        const char16_t* message;
    };
    // The item's values are type, enable, minimum and maximum. Each row breaks one rule and keeps
    // the others: type 0, then minimum 0, then a minimum of 3000 above a maximum of 2000.
    const row rows[] = {
        {{0, 1, 1000, 2000}, u"Application type cannot be zero."},
        {{3, 1, 0, 2000}, u"Application minimum bitrate must be greater than zero."},
        {{3, 1, 3000, 2000}, u"Application maximum bitrate must be greater or equal to the minimum."},
    };
    for (const row& r : rows) {
        // The good item of type 5 comes first, so the refusal comes from the second one. The
        // checks below then show that nothing was saved for the good item or the home values
        // either.
        subnet_data record({{5, 1, 1000, 2000}, r.item});
        EXPECT_EQ(made->SetPolicy(&record.data), DISP_E_EXCEPTION);
        EXPECT_EQ(error_text(), r.message);
    }
    // The value written on creation; had any of the three records been saved, it would read
    // "256Kbps".
    EXPECT_EQ(value(u"Home-BitRate"), u"0bps");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sink->data_bit_rates.empty());
}

TEST_F(onchannel_subnet, set_policy_saves_logs_and_tells_the_sinks) {
    com_ptr<IOnchannelSubnet> made = created();
    com_ptr<event_sink> sink = advise(made.get());
    // Drops what was logged while the subnet and its extension were made, so that the count of one
    // below belongs to SetPolicy alone.
    log->events.clear();
    subnet_data record({{5, 1, 64000, 128000}});
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK) << std::string(error_text().begin(), error_text().end());

    // Rates are written in steps of 1000: 256000 becomes "256Kbps".
    EXPECT_EQ(value(u"Home-BitRate"), u"256Kbps");
    EXPECT_EQ(value(u"Home-Power"), u"-12.50dBm");
    EXPECT_EQ(value(u"Policy-Enable-Pelp"), u"Enabled");
    EXPECT_EQ(text_value(HKEY_LOCAL_MACHINE, (extension_key + u"\\Policy-Applications").c_str(), u"0"),
              u"5, Enabled, 64Kbps, 128Kbps");
    ASSERT_TRUE(sink->wait_for(1));
    EXPECT_EQ(sink->data_bit_rates, std::vector<LONG>{256000});

    // Starts zeroed, and is read back through the interface to show that memory and registry
    // agree.
    IBS_SUBNET_DATA read{};
    ASSERT_EQ(made->GetPolicy(&read), S_OK);
    EXPECT_EQ(read.Home.BitRate, 256000);
    ASSERT_EQ(read.Policy.ApplicationCount, 1u);
    EXPECT_EQ(read.Policy.Applications[0].Maximum, 128000);
    onchannel::free_record(read);

    // The data event: the subnet, the home values, the home demodulator, the policy, the modulator.
    ASSERT_TRUE(krx::testing::eventually([&] { return !log->events.empty(); }));
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(log->events[0].kind, onchannel::subnet_data_event));
    field_bytes head;
    // The start of the payload, field by field: address, mask, a zero, then the power -1250 as a
    // 16-bit two's complement number (65536 - 1250 = 64286 = 0xFB1E), the bit rate, the frequency,
    // and the empty name of the home demodulator.
    head.u32(ip(10, 1, 0, 0)).u32(ip(255, 255, 0, 0)).u32(0).u16(0xFB1E).u32(256000).u64(1200000000).u16(0);
    const auto& data = log->events[0].data;
    // Guards the two slices below: without enough bytes, the end of the head or the last two bytes
    // would lie outside the payload. The policy between them is not compared.
    ASSERT_GE(data.size(), head.data.size() + 2);
    EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + head.data.size()), head.data);
    // The modulator's name closes the payload: none.
    EXPECT_EQ(std::vector<BYTE>(data.end() - 2, data.end()), (std::vector<BYTE>{0, 0}));
}

TEST_F(onchannel_subnet, uplink_operations_go_to_the_switch_engine) {
    com_ptr<IOnchannelSubnet> made = created();
    BYTE bytes[] = {1, 2, 3, 4};
    KWS_EXTRA extra{4, bytes};
    // Revert and reset both ask the engine for home; revert does so with the forced flag, reset
    // without it.
    EXPECT_EQ(made->RevertUplink(), S_OK);
    EXPECT_EQ(made->ResetUplink(), S_OK);
    EXPECT_EQ(made->ResizeUplink(384000, &extra), S_OK);
    EXPECT_EQ(made->ResizeUplink(128000, nullptr), S_OK);
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"home forced", "home", "resize 384000 extra", "resize 128000"}));

    // With no engine installed the operation reports E_NOTIMPL. The fixture's destructor clears
    // the engine again, which changes nothing.
    onchannel::install_uplink_switches(nullptr);
    EXPECT_EQ(made->RevertUplink(), E_NOTIMPL);
}

TEST_F(onchannel_subnet, pre_destroy_at_home_switches_nothing_and_disables_automatic_kinds) {
    com_ptr<IOnchannelSubnet> made = created();
    com_ptr<ISubnetExtension> ext;
    ASSERT_EQ(made->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    EXPECT_EQ(ext->PreDestroy(), S_OK);
    // A new extension is not switched, so there is nothing to bring home before it is destroyed.
    EXPECT_TRUE(engine.calls.empty());
    IBS_SUBNET_DATA read{};
    ASSERT_EQ(made->GetPolicy(&read), S_OK);
    EXPECT_EQ(read.Policy.EnableLoad, onchannel::policy::disabled);
    EXPECT_EQ(read.Policy.EnablePelp, onchannel::policy::disabled);
    // Manual is the one kind left enabled; load, PELP and scheduled all end up disabled.
    EXPECT_EQ(read.Policy.EnableManual, onchannel::policy::enabled);
    EXPECT_EQ(read.Policy.EnableScheduled, onchannel::policy::disabled);
    onchannel::free_record(read);
}

TEST_F(onchannel_subnet, the_subnet_backup_carries_the_extension) {
    com_ptr<IOnchannelSubnet> made = created();
    com_ptr<ISubnetExtension> ext;
    ASSERT_EQ(made->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    com_ptr<IStream> stream = onchannel_test::stream_of({});
    ASSERT_EQ(ext->BackupExtension(0, stream.get()), S_OK);
    field_bytes expected;
    // The bytes of an extension that still has its initial values. 0xFA24 is the home power -1500
    // in 16 bits (65536 - 1500 = 64036). A change to the order or width of a saved field shows up
    // here.
    expected.u16(0).u16(0).u16(0).u64(0).u32(0).u16(0xFA24).u32(0);
    expected.u32(0).u32(0).u32(0).u32(0).u32(2).u32(2).u32(2).u32(2).u32(0).u32(0);
    expected.u32(0);
    EXPECT_EQ(onchannel_test::content_of(stream.get()), expected.data);

    com_ptr<IStream> in = onchannel_test::stream_of(expected.data);
    EXPECT_EQ(ext->RestoreExtension(0, in.get()), S_OK);
    // Nothing left unread means that a restore takes exactly what a backup writes, so data that
    // follows in the same stream would be read from the right place.
    EXPECT_EQ(onchannel_test::unread(in.get()), 0u);
}

TEST_F(onchannel_subnet, set_policy_moves_the_site_and_sink_only_when_the_modulator_changes) {
    com_ptr<IOnchannelSubnet> made = created();
    auto first = make_object<fake_modulator>();
    auto second = make_object<fake_modulator>();
    // The modulator is saved by its moniker's display name, so both fakes need a name before
    // SetPolicy.
    first->name = monikers.make(u"first");
    second->name = monikers.make(u"second");
    subnet_data record({});
    record.data.Modulator = first.get();
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);
    EXPECT_TRUE(first->site);
    EXPECT_EQ(first->sinks(), 1u);
    // Attaching sets the site, connects one sink and reads the modulator's state once for a
    // starting point.
    EXPECT_EQ(first->state_reads, 1);

    // The same modulator: no second site (the fake refuses one), no second read.
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);
    EXPECT_EQ(first->sinks(), 1u);
    EXPECT_EQ(first->state_reads, 1);

    record.data.Modulator = second.get();
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);
    // The change must take back both links from the old modulator: its site is cleared and its
    // sink is disconnected, so it can no longer report to this extension.
    EXPECT_FALSE(first->site);
    EXPECT_EQ(first->sinks(), 0u);
    EXPECT_TRUE(second->site);
    EXPECT_EQ(second->sinks(), 1u);
    EXPECT_EQ(value(u"Modulator"), u"glue:second");

    com_ptr<ISubnetExtension> ext;
    ASSERT_EQ(made->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    // Disconnecting removes the site and the sink from the current modulator just as a change of
    // modulator does.
    EXPECT_EQ(ext->DisconnectExtension(), S_OK);
    EXPECT_FALSE(second->site);
    EXPECT_EQ(second->sinks(), 0u);
}

TEST_F(onchannel_subnet, the_drift_watch_arms_beyond_1000_hz_in_a_switched_state_and_resets_on_its_timer) {
    com_ptr<IOnchannelSubnet> made = created();
    // The cast works because the object was created in this process, with no proxy in between. It
    // gives access to the state, the timer handler and the watch, which the interface does not
    // offer.
    auto* object = static_cast<COnchannelSubnet*>(made.get());
    auto modulator = make_object<fake_modulator>();
    modulator->name = monikers.make(u"modulator");
    constexpr LONGLONG current = 1300000000;
    // The modulator starts on the current carrier: an IF of 300000000 for an RF of 1300000000.
    modulator->intermediate = current - fake_modulator::rf_offset;
    subnet_data record({});
    record.data.Modulator = modulator.get();
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);

    struct row {
        std::int32_t type;
        LONGLONG rf;
        bool armed;
    };
    // The limit is exclusive and holds in both directions: 1000 Hz off does not arm, 1001 Hz does.
    // At home even 5000 Hz does not arm. The order matters: rows three and five follow an armed
    // row, so they also show that a report within the limit, or one at home, disarms the watch.
    // The last row leaves it armed for the timer steps below.
    const row rows[] = {
        {onchannel::type_manual, current + 1000, false}, {onchannel::type_manual, current + 1001, true},
        {onchannel::type_manual, current - 1000, false}, {onchannel::type_automatic, current - 1001, true},
        {onchannel::type_home, current + 5000, false},   {onchannel::type_scheduled, current + 5000, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rf - current);
        // Sets the state directly, so no real switch is needed. The drift is measured from this
        // frequency.
        object->with_state([&](onchannel::subnet_state& state) {
            state.type = r.type;
            state.frequency = current;
        });
        modulator->report(r.rf);
        EXPECT_EQ(object->drift_watch_armed(), r.armed);
    }

    // The timer: another id does nothing; the watch's resets the uplink once.
    EXPECT_EQ(object->OnTimer(7), S_OK);
    EXPECT_TRUE(engine.calls.empty());
    // 100 is the watch's timer id. Its firing asks for an unforced home, the same call that
    // ResetUplink makes, and disarms the watch.
    EXPECT_EQ(object->OnTimer(100), S_OK);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"home"});
    EXPECT_FALSE(object->drift_watch_armed());

    // Armed again, then stopped: a late firing finds the watch disarmed.
    modulator->report(current + 1001);
    // The last row's scheduled type and frequency are still in place, because the recording engine
    // changes no state, so 1001 Hz arms the watch again.
    ASSERT_TRUE(object->drift_watch_armed());
    com_ptr<ISubnetExtension> ext;
    ASSERT_EQ(made->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    EXPECT_EQ(ext->StopExtension(), S_OK);
    EXPECT_EQ(object->OnTimer(100), S_OK);
    // Still the one call from the first firing: the late one returned S_OK without touching the
    // uplink.
    EXPECT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(ext->DisconnectExtension(), S_OK);
}

TEST_F(onchannel_subnet, its_moniker_names_the_subnet_and_the_extension) {
    com_ptr<IOnchannelSubnet> made = created();
    com_ptr<IMonikerSource> source;
    ASSERT_EQ(made->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(source->GetMoniker(moniker.put()), S_OK);
    // The name is narrowed for the comparison so that a failure prints as readable text; it holds
    // only ASCII characters.
    const std::u16string name = onchannel::display_name_of(moniker.get());
    EXPECT_EQ(std::string(name.begin(), name.end()),
              "subnet:10.1.0.0:255.255.0.0>{69AD186B-AB71-48F6-B48D-1C711194A15E}");
}

TEST_F(onchannel_subnet, get_policy_lays_the_subnets_applications_over_the_managers_marked_inherit) {
    auto in_band = make_object<onchannel::COnchannelManager>();
    ASSERT_EQ(in_band->Initialize(site.get()), S_OK);
    ASSERT_EQ(in_band->Load(), S_OK);
    // Both items are enabled at the manager, so the Inherit mark seen below is put on by GetPolicy
    // and is not the stored value.
    IBS_APPLICATION_POLICY global[] = {{5, 1, 1000, 2000}, {7, 1, 3000, 4000}};
    IBS_POLICY policy{};
    policy.Minimum = 64000;
    policy.Maximum = 1544000;
    policy.ApplicationCount = 2;
    policy.Applications = global;
    ASSERT_EQ(in_band->SetPolicy(&policy), S_OK);

    com_ptr<IOnchannelSubnet> made = created();
    IBS_SUBNET_DATA read{};
    ASSERT_EQ(made->GetPolicy(&read), S_OK);
    // The new extension has no applications of its own, so both items come from the manager.
    ASSERT_EQ(read.Policy.ApplicationCount, 2u);
    EXPECT_EQ(read.Policy.Applications[0].Enable, onchannel::policy::inherit);
    EXPECT_EQ(read.Policy.Applications[1].Enable, onchannel::policy::inherit);
    onchannel::free_record(read);

    // The subnet's own item of type 7 replaces the manager's; its type 9 is added; what comes back marked
    // Inherit is not taken as the subnet's.
    subnet_data record({{9, 0, 500, 600}, {7, 1, 100, 200}});
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);
    ASSERT_EQ(made->GetPolicy(&read), S_OK);
    ASSERT_EQ(read.Policy.ApplicationCount, 3u);
    const IBS_APPLICATION_POLICY* items = read.Policy.Applications;
    // The merged list comes back in order of type, although the subnet gave 9 before 7.
    EXPECT_EQ((std::vector<int>{items[0].Type, items[1].Type, items[2].Type}), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(items[0].Enable, onchannel::policy::inherit);
    EXPECT_EQ(items[1].Minimum, 100);
    EXPECT_EQ(items[1].Enable, onchannel::policy::enabled);
    EXPECT_EQ(items[2].Enable, onchannel::policy::disabled);
    // Writes back all three merged items. Type 5 is marked Inherit and is skipped, so only 7 and 9
    // are stored, under the names "0" and "1", and "2" stays absent. Were it not skipped, reading
    // and saving a policy would turn the manager's items into the subnet's own.
    ASSERT_EQ(made->SetPolicy(&read), S_OK);
    // Freed only now, since the SetPolicy above still reads the applications array in this record.
    onchannel::free_record(read);
    EXPECT_EQ(text_value(HKEY_LOCAL_MACHINE, (extension_key + u"\\Policy-Applications").c_str(), u"2"),
              u"(absent)");
    in_band->Terminate();
}

// A current-state block: switched, 512 kbit/s at 1.3 GHz in a 700 kHz slot (held when slot is set), one
// session, the primary and secondaries as given.
field_bytes current_block(bool slot, std::vector<std::u16string> secondaries = {}) {
    field_bytes b;
    // The order and width of these fields must match what apply_current_block reads; a mismatch
    // shifts everything after it.
    b.u32(onchannel::type_automatic).u32(onchannel::status_switched).u16(0xFC7C).u32(1).u8(3);
    // The byte at the end tells whether a slot is held: 0 for held, 0xFF for none. The frequency
    // and bandwidth before it are what the slot is asked for with.
    b.u32(512000).u32(1300000000).u32(0).u32(700000).u8(slot ? 0 : 0xFF);
    b.u32(1).u8(3).u32(0x0A010001).u32(1).u32(0x0A020000).u32(0x1A2B).u32(64000);
    b.u8(0).text(u"");
    // The count comes first, and then a byte and a name for each secondary. An empty name is
    // written as it is, which lets a test build a bad block.
    b.u32(static_cast<std::uint32_t>(secondaries.size()));
    for (const std::u16string& name : secondaries)
        b.u8(1).text(name);
    return b;
}

TEST_F(onchannel_subnet, a_standby_takes_the_slot_of_a_current_block_and_frees_it_again) {
    com_ptr<IOnchannelSubnet> made = created();
    auto* object = static_cast<COnchannelSubnet*>(made.get());
    auto modulator = make_object<fake_modulator>();
    modulator->name = monikers.make(u"modulator");
    // The slot is saved by its name too, so it needs one before the block is applied.
    modulator->provider->slot->name = monikers.make(u"slot");
    subnet_data record({});
    record.data.Modulator = modulator.get();
    ASSERT_EQ(made->SetPolicy(&record.data), S_OK);
    // Connected after SetPolicy because wait_for also counts data events; one from the policy
    // would end the waits below too early.
    com_ptr<event_sink> sink = advise(made.get());
    // The extension is itself the allocator: the slot must be requested and later freed under this
    // same interface pointer.
    com_ptr<IKrxAllocator> allocator;
    ASSERT_EQ(made->QueryInterface(IID_IKrxAllocator, allocator.put_void()), S_OK);

    const field_bytes held = current_block(true);
    io::binary::input in(held.data.data(), held.data.size());
    object->apply_current_block(in);
    // The whole block was consumed, so its layout and the reader agree to the last byte.
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_EQ(modulator->provider->asked.size(), 1u);
    const auto& asked = modulator->provider->asked[0];
    EXPECT_EQ(asked.frequency, 1300000000);
    EXPECT_EQ(asked.bandwidth, 700000);
    EXPECT_EQ(asked.allocator, allocator.get());
    // The request is forced, and names no old slot because none was held before.
    EXPECT_EQ(asked.force, 1);
    EXPECT_EQ(asked.old, nullptr);
    EXPECT_EQ(value(u"Current-Type"), u"Automatic");
    EXPECT_EQ(value(u"Current-Status"), u"Switched");
    EXPECT_EQ(value(u"Current-Slot"), u"glue:slot");
    EXPECT_EQ(value(u"Current-BitRate"), u"512Kbps");
    EXPECT_EQ(text_value(HKEY_LOCAL_MACHINE, (extension_key + u"\\Sessions").c_str(), u"0"),
              u"3, (10.1.0.1->10.2.0.0):1A2B, 64Kbps");
    ASSERT_TRUE(sink->wait_for(1));

    // The same block but for the slot byte. Applying it must free the slot taken above, under the
    // same allocator, and request no other.
    const field_bytes none = current_block(false);
    io::binary::input again(none.data.data(), none.data.size());
    object->apply_current_block(again);
    EXPECT_EQ(modulator->provider->slot->freed_by, std::vector<IKrxAllocator*>{allocator.get()});
    EXPECT_EQ(modulator->provider->asked.size(), 1u);
    // The value stays and is emptied; a removed one would read "(absent)".
    EXPECT_EQ(value(u"Current-Slot"), u"");
    ASSERT_TRUE(sink->wait_for(2));

    // A secondary without a name fails the apply.
    const field_bytes unnamed = current_block(false, {u""});
    io::binary::input bad(unnamed.data.data(), unnamed.data.size());
    // apply_current_block returns no HRESULT and reports a failure by throwing, so the test has to
    // catch it to see the code.
    try {
        object->apply_current_block(bad);
        ADD_FAILURE() << "applied";
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_UNEXPECTED);
    }

    object->apply_transition();
    IBS_SUBNET_STATE state{};
    ASSERT_EQ(made->GetState(&state), S_OK);
    EXPECT_EQ(state.Current.Status, onchannel::status_busy);
    // The transition sets only the status to busy; the type is the one left by the applied blocks.
    EXPECT_EQ(state.Current.Type, onchannel::type_automatic);
    onchannel::free_record(state);
    // Each good apply and the transition fired one event (delivered in no order), the failed apply none.
    ASSERT_TRUE(sink->wait_for(3));
    EXPECT_EQ(sink->states.size(), 3u);
    // Counted and not looked up by position, because the three events may arrive in any order.
    EXPECT_EQ(std::count(sink->states.begin(), sink->states.end(),
                         std::pair<LONG, LONG>{onchannel::type_automatic, onchannel::status_busy}),
              1);
    com_ptr<ISubnetExtension> ext;
    ASSERT_EQ(made->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    EXPECT_EQ(ext->DisconnectExtension(), S_OK);
}

TEST(onchannel_subnet_object, every_step_needs_the_subnet_and_init_takes_one_once) {
    register_subnet_class();
    // Other objects may be listed already, so the checks compare with this number and not with
    // zero.
    const std::size_t before = COnchannelSubnet::listed();
    com_ptr<ISubnetExtension> ext;
    // Created directly by class id, so no managed subnet has called InitExtension on it.
    ASSERT_EQ(CoCreateInstance(onchannel::CLSID_OnchannelSubnet, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ISubnetExtension, ext.put_void()),
              S_OK);
    EXPECT_EQ(COnchannelSubnet::listed(), before + 1);
    // An array and not a literal, since a literal cannot be passed where a writable string is
    // expected.
    WCHAR path[] = u"Software\\Tarnwick\\KRX\\3.0\\InbandNoSubnet";
    EXPECT_EQ(ext->LoadExtension(path), E_UNEXPECTED);
    EXPECT_EQ(ext->BindExtension(nullptr), E_UNEXPECTED);
    EXPECT_EQ(ext->ConnectExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->StartExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->UpdateExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->SetRegistryPath(path), E_UNEXPECTED);
    EXPECT_EQ(ext->PreDestroy(), E_UNEXPECTED);
    EXPECT_EQ(ext->StopExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->DisconnectExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->UnbindExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->UnloadExtension(), E_UNEXPECTED);
    EXPECT_EQ(ext->TermExtension(), E_UNEXPECTED);
    // A null subnet is refused with a code of its own, E_POINTER, which tells it from a step taken
    // without a subnet.
    EXPECT_EQ(ext->InitExtension(nullptr), E_POINTER);
    // This was the last reference, so the object is destroyed at once and leaves the list.
    ext = nullptr;
    EXPECT_EQ(COnchannelSubnet::listed(), before);
}

// An event sink whose deliveries wait (bounded) until the gate opens.
class gated_sink : public CComObjectRootEx<CComMultiThreadModel>, public IOnchannelSubnetEvents {
public:
    BEGIN_COM_MAP(gated_sink)
    COM_INTERFACE_ENTRY(IOnchannelSubnetEvents)
    END_COM_MAP()

    HRESULT OnStateChanged(IBS_CURRENT_STATE*) override {
        std::unique_lock guard(lock());
        // The predicate is checked before waiting, so a delivery that starts after the gate has
        // opened goes straight through. The bound keeps a broken run from hanging for ever.
        changed().wait_for(guard, std::chrono::seconds(60), [] { return open; });
        return S_OK;
    }
    HRESULT OnDataChanged(IBS_SUBNET_DATA*) override { return S_OK; }

    // Static, as are the lock and the flag, so the exit handler can open the gate without a
    // pointer to any sink.
    static void release_deliveries() {
        std::lock_guard guard(lock());
        open = true;
        changed().notify_all();
    }

private:
    static std::mutex& lock() {
        // Allocated and deliberately never deleted: a static object would be destroyed during exit
        // while a delivery may still be waiting on it. The condition variable below is made the
        // same way.
        static auto* held = new std::mutex;
        return *held;
    }
    static std::condition_variable& changed() {
        static auto* held = new std::condition_variable;
        return *held;
    }
    // Read and written only under lock(). Once open, the gate stays open for the rest of the
    // process.
    static inline bool open = false;
};

// Runs among the exit handlers after the objects of the process made since it was registered are
// destroyed: lets the held delivery finish, which releases the last reference to its subnet.
void finish_delivery_at_exit() {
    // The gate must open first: until then the held delivery keeps its subnet alive and the list
    // cannot become empty.
    gated_sink::release_deliveries();
    // _exit ends the process at once with code 3, without running the remaining exit handlers, so
    // the death test sees this failure as a code other than 0.
    if (!krx::testing::eventually([] { return COnchannelSubnet::listed() == 0; }))
        _exit(3);
}

void release_the_subnet_from_a_delivery_during_exit() {
    // Exit handlers run in reverse order of registration, mixed with the destructors of static
    // objects. Registered before the subnet is made, this one runs after the destruction of
    // statics that are first built by the steps below.
    std::atexit(finish_delivery_at_exit);
    com_ptr<COnchannelSubnet> made = make_object<COnchannelSubnet>();
    auto sink = make_object<gated_sink>();
    DWORD cookie = 0;
    if (AtlAdvise(made->GetUnknown(), static_cast<IOnchannelSubnetEvents*>(sink.get()),
                  IID_IOnchannelSubnetEvents, &cookie) != S_OK)
        _exit(2);
    // Fires a state event whose delivery is then held at the gate, together with a reference to
    // the subnet.
    made->apply_transition();
    // Both pointers are cleared by hand because std::exit does not unwind the stack, so these
    // locals would never be destroyed and would keep their references.
    made = nullptr;
    sink = nullptr;
    std::exit(0);
}

TEST(onchannel_subnet_object, a_delivery_may_release_the_last_reference_while_the_process_exits) {
    // In this style the child starts the test program afresh and runs only this test, so objects
    // and threads of earlier tests are not in it. The exit handler relies on that when it waits
    // for an empty list.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 0 means that the delivery finished and the last subnet was gone; 2 means that the sink
    // could not be connected, and 3 that a subnet was still listed.
    EXPECT_EXIT(release_the_subnet_from_a_delivery_during_exit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(onchannel_subnet, init_twice_keeps_the_first_subnet) {
    com_ptr<ISubnetExtension> ext;
    // The pointer from created() lasts only for this statement; ext keeps its own reference.
    ASSERT_EQ(created()->QueryInterface(IID_ISubnetExtension, ext.put_void()), S_OK);
    // A second real subnet, so the refusal below is due to the first one being held and not to a
    // bad argument.
    com_ptr<IManagedSubnet> other = create(ip(10, 2, 0, 0), ip(255, 255, 0, 0));
    EXPECT_EQ(ext->InitExtension(other.get()), E_UNEXPECTED);
    com_ptr<IManagedSubnet> held;
    ASSERT_EQ(ext->GetSubnet(held.put()), S_OK);
    // The refused call must leave the first subnet in place, not merely return an error.
    EXPECT_EQ(subnet_name(held.get()), "10.1.0.0:255.255.0.0");
}

} // namespace
