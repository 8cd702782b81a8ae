// The switch engine with the real subnet service and in-band subnets in this process, doubles of the
// modulator, the hub demodulators and the hardware module, a recording event log and site, and a client on
// an address of the test's own playing the relay with hand-written datagrams to the listener there.
#include "onchannel_testing.h"
#include "pelp_client.h"
#include "subnet_fakes.h"
#include "switch_doubles.h"

#include <Onchannel/onchannel.h>
#include <manager.h>
#include <module_state.h>
#include <onchannel_subnet.h>
#include <pelp_server.h>
#include <switch_engine.h>
#include <switch_event.h>

#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/testing/module_testing.h>
#include <naming/subnet_moniker.h>
#include <win/atlfactory.h>
#include <win/guid.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace onchannel_test;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_event_log;
using krx::modulekit::testing::fake_site;
using onchannel::COnchannelManager;
using onchannel::COnchannelSubnet;
using subnet_test::ip;

constexpr ULONG remote_subnet = ip(10, 1, 0, 0);
constexpr ULONG hub_subnet = ip(10, 9, 0, 0);
constexpr ULONG mask16 = ip(255, 255, 0, 0);
constexpr std::uint32_t remote = ip(10, 1, 0, 5);

// The class objects stay registered for the rest of the process and the cookies are not kept, so
// this must run once however many fixtures are built. The static initialiser sees to that: the
// first call runs the lambda and later calls find done already set.
void register_classes() {
    static const bool done = [] {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(krx::com::class_object_of<COnchannelSubnet>(IID_IClassFactory, factory.put_void()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(onchannel::CLSID_OnchannelSubnet, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // The "subnet:" prefix of display names, as the server's registration writes it.
        WCHAR clsid[40];
        StringFromGUID2(CLSID_SubnetMoniker, clsid, 40);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"subnet\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // A GUID in text form has 38 characters with its braces. The terminating null makes 39,
        // and the size is given in bytes, as the registry call expects; the buffer of 40 leaves
        // one character unused.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), 39 * sizeof(WCHAR));
        RegCloseKey(key);
        com_ptr<IUnknown> monikers;
        EXPECT_EQ(krx::com::class_object_of<CSubnetMoniker>(IID_IUnknown, monikers.put_void()), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_SubnetMoniker, monikers.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        return true;
    }();
    (void)done;
}

// Big-endian fields of the switch-request datagrams.
struct wire {
    // The datagram so far. Each writer appends to it and returns the same object, so the order of
    // the chained calls is the order of the fields on the wire.
    bytes data;
    wire& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    wire& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(v & 0xFF); }
    wire& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(v & 0xFFFF); }
};

// A request header for count records.
wire request_header(std::uint16_t id, std::uint8_t count) {
    // Seven bytes: the id sits at offsets 4 and 5 and the record count at offset 6. The count is
    // written as given and is not checked against the records appended later, which one test uses
    // to announce more records than it sends.
    return wire{}.u8(0).u8(0x80).u16(2).u16(id).u8(count);
}
// Appends 19 bytes to a named wire, since the reference cannot bind to a temporary. The last byte
// is the number of destination addresses and is zero here; tests that need a destination write the
// record by hand with a 1 and the address after it. In the flags, the tests use 0x01 to open a
// session, 0x00 to end it and 0x81 to ask about it.
wire& record(wire& w, std::uint8_t flags, std::uint8_t application, std::uint32_t minimum,
             std::uint32_t maximum, std::uint32_t address, std::uint32_t session) {
    return w.u8(flags).u8(application).u32(minimum).u32(maximum).u32(address).u32(session).u8(0);
}
// Eight bytes, one more than a request header, because the status at offset 6 comes before the
// count. An interim reply is this header alone with status 0 and count 0, so a size above 8 or a
// nonzero byte 6 marks a final reply.
wire reply_header(std::uint16_t id, std::uint8_t status, std::uint8_t count) {
    return wire{}.u8(0).u8(0x81).u16(2).u16(id).u8(status).u8(count);
}
// 15 bytes with no destinations, the last byte being their number. The session and address echo
// the request; result and granted rate are the answer. With one destination the record grows by 4
// to 19 bytes, which is where the tests' size 8 + 19 comes from.
wire& reply_record(wire& w, std::uint16_t result, std::uint32_t granted, std::uint32_t address,
                   std::uint32_t session) {
    return w.u16(result).u32(granted).u32(address).u32(session).u8(0);
}

// Gets the name through the object's own moniker, the same text the redundant updates carry to say
// which subnet they concern. The lookups are checked with EXPECT, so a failure is reported but
// does not stop the function.
std::u16string display_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    EXPECT_EQ(object->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(source->GetMoniker(moniker.put()), S_OK);
    return onchannel::display_name_of(moniker.get());
}

// The real subnet service and Onchannel manager; one remote subnet with an in-band extension at Home,
// its modulator, a home demodulator d0 and free demodulators d1 to d3 in the hub subnet.
class switch_fixture : public subnet_test::manager_fixture {
protected:
    // The order matters: classes are registered before any extension is created, stored settings
    // are removed before the managers load, and the site has its services before the Onchannel
    // manager is initialised with it. The extension comes last because it needs the subnet, the
    // modulator and the home demodulator.
    switch_fixture() {
        register_classes();
        // The retry count is process-wide and one test lowers it to 1, so each fixture puts the
        // default back instead of relying on the order in which tests run.
        onchannel::set_max_retry_count(onchannel::default_max_retry_count);
        {
            krx::registry::_key system;
            system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
            // Removes what an earlier test stored under this key, so that the Load calls below do
            // not start from its values. The inner scope ends the use of the key before the
            // loading begins.
            system.delete_key(u"Onchannel", false);
        }
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
        hub = create(hub_subnet, mask16);
        remote_managed = create(remote_subnet, mask16);

        onchannel_log = make_double<fake_event_log>();
        object_service->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(onchannel_log.get()));
        object_service->add(CLSID_SubnetManager, subnets.get());
        onchannel_site->object_service = static_cast<IServiceProvider*>(object_service.get());
        // The answer the site gives to redundant updates. It has to be a success for switches to
        // go through: with a failure here a switch stops at its transition update and the module
        // gets no plan.
        onchannel_site->update_answer = S_OK;
        inband = make_double<COnchannelManager>();
        EXPECT_EQ(inband->Initialize(onchannel_site.get()), S_OK);
        EXPECT_EQ(inband->Load(), S_OK);
        EXPECT_EQ(inband->Bind(nullptr), S_OK);

        module = make_double<test_module>();
        modulator = make_double<test_modulator>();
        modulator->module = module.get();
        modulator->name = monikers.make(u"modulator");
        monikers.name_object(u"modulator", static_cast<IKwsIbModulator*>(modulator.get()));
        modulator->provider->slot_name = monikers.make(u"slot");
        // Labels are numbered while moniker names are lettered: d0 is demoda, d1 is demodb, d2 is
        // demodc and d3 is demodd. The tests compare labels in plans and calls, but names in the
        // registry and in updates, so d1 shows up there as glue:demodb.
        for (int i = 0; i < 4; ++i) {
            auto d = make_double<test_demodulator>();
            d->label = "d" + std::to_string(i);
            d->module = module.get();
            // Each demodulator starts in the hub subnet. A test that wants one to count as
            // belonging to a destination's subnet replaces this field.
            d->subnet = com_ptr<IIpSubnet>(static_cast<IIpSubnet*>(hub.get()));
            const std::u16string name = u"demod" + std::u16string(1, static_cast<char16_t>(u'a' + i));
            d->name = monikers.make(name);
            monikers.name_object(name, static_cast<IKwsDemodulator*>(d.get()));
            demodulators.push_back(d);
        }
        // The order is part of what the tests expect, since the search takes d1 first, then d2,
        // then d3. d0 is left out because it is the home demodulator; taking the subnet home
        // therefore shows no allocate call for it.
        module->free_pool = {demodulators[1], demodulators[2], demodulators[3]};
        extension = add_inband(remote_managed.get(), modulator.get(), demodulators[0].get());
    }

    // Stops the listener first so that no new request comes in, then waits for switches already
    // queued, and destroys the server only after that. The server was built on the manager's
    // switch engine and so has to go before the manager is unbound and terminated, as does the
    // extension.
    ~switch_fixture() override {
        if (listener)
            listener->stop();
        inband->switches().wait_idle();
        listener.reset();
        extension = nullptr;
        inband->Unbind();
        inband->Terminate();
        krx::log::detach();
    }

    // An in-band extension of the managed subnet with its home carrier, put at Home.
    com_ptr<IOnchannelSubnet> add_inband(IManagedSubnet* managed, IKwsIbModulator* mod,
                                         IKwsDemodulator* home) {
        com_ptr<IOnchannelSubnet> made;
        EXPECT_EQ(
            managed->CreateExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet, made.put_void()),
            S_OK);
        // The policy for application 3: enabled, with 64000 and 512000 as its rates. The 64000
        // takes effect even where a record asks for a minimum of 1, which is why the slot provider
        // is asked for at least 64000 x 1.25 = 80000 Hz.
        IBS_APPLICATION_POLICY applications[1] = {{3, onchannel::policy::enabled, 64000, 512000}};
        IBS_SUBNET_DATA data{};
        // Power is in hundredths of a dBm, so -1000 is -10 dBm. Many expectations derive from
        // these home values: -900 after a switch to a slot, and 128000 bit/s whenever the subnet
        // returns home.
        data.Home.Power = -1000;
        data.Home.BitRate = 128000;
        data.Home.Frequency = 1200000000;
        data.Home.Modulator = mod;
        data.Home.Demodulator = home;
        data.Modulator = mod;
        data.Policy.EnablePelp = onchannel::policy::inherit;
        data.Policy.EnableLoad = onchannel::policy::inherit;
        data.Policy.EnableManual = onchannel::policy::inherit;
        data.Policy.EnableScheduled = onchannel::policy::inherit;
        data.Policy.ApplicationCount = 1;
        // Points at the array on this stack frame, which is valid until add_inband returns;
        // SetPolicy is called while it still is.
        data.Policy.Applications = applications;
        EXPECT_EQ(made->SetPolicy(&data), S_OK);
        // A subnet whose type is still type_unknown refuses sessions, so the current state is set
        // by hand from the home values that SetPolicy has just stored. The bandwidth is not set,
        // and the switch event accordingly reports 0 for the home carrier.
        onchannel::subnet_ref::of(made.get())->with_state([&](onchannel::subnet_state& state) {
            state.type = onchannel::type_home;
            state.status = onchannel::status_idle;
            state.frequency = state.home_frequency;
            state.bit_rate = state.home_bit_rate;
            state.power = state.home_power;
            state.primary = state.home_demodulator;
        });
        return made;
    }

    // Copies the listed fields and no others. The home carrier, the policy and the rest keep the
    // defaults of a new subnet_state, so a test that needs them has to read them inside
    // with_state, and a field added to the state has to be added here before tests can see it.
    onchannel::subnet_state state_of(IOnchannelSubnet* target) {
        onchannel::subnet_state copy;
        onchannel::subnet_ref::of(target)->with_state([&](onchannel::subnet_state& state) {
            copy.type = state.type;
            copy.status = state.status;
            copy.frequency = state.frequency;
            copy.bit_rate = state.bit_rate;
            copy.power = state.power;
            copy.bandwidth = state.bandwidth;
            copy.primary_allocated = state.primary_allocated;
            copy.primary = state.primary;
            copy.sessions = state.sessions;
            copy.secondaries = state.secondaries;
        });
        return copy;
    }

    // Not started by the fixture, because several tests drive the interfaces directly. The ASSERT
    // inside leaves this helper but not the calling test, which would then carry on with an
    // address that was not filled in.
    void start_listener() {
        onchannel::pelp::server_options options;
        options.address = listener_address();
        // Port 0 lets the system choose a free port; the real one is read back through bound_port
        // once the server has started.
        options.port = 0;
        // Tests that wait for resends or for silence are timed against this interval, with waits
        // of 1500 and 3000 ms. Raising it without raising those waits would make them end too
        // early.
        options.resend_interval_ms = 1000;
        listener = std::make_unique<onchannel::pelp::server>(inband->switches(), options);
        ASSERT_TRUE(listener->start());
        to = loopback(listener_address(), listener->bound_port());
    }

    // Reads back what the extension stored in the registry under its subnet's key, which is named
    // by address and mask. sub_key goes one level further down, as for the stored sessions, which
    // lie under Sessions with their index as value name.
    std::u16string value(const char16_t* name, const char16_t* sub_key = nullptr) {
        std::u16string key =
            std::u16string(u"Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.0.0:255.255.0.0\\Extensions\\") +
            CLSID_OnchannelSubnet_text;
        if (sub_key)
            key += u"\\" + std::u16string(sub_key);
        return text_value(HKEY_LOCAL_MACHINE, key.c_str(), name);
    }

    // The log double records events of other kinds too, so a test that counts switch events has to
    // filter by kind first.
    std::vector<fake_event_log::event> switch_events() {
        std::vector<fake_event_log::event> found;
        for (const auto& e : onchannel_log->events)
            if (IsEqualGUID(e.kind, onchannel::switch_event_kind))
                found.push_back(e);
        return found;
    }

    glue_monikers monikers;
    com_ptr<IManagedSubnet> hub;
    com_ptr<IManagedSubnet> remote_managed;
    com_ptr<fake_site> onchannel_site = make_double<fake_site>();
    com_ptr<krx::modulekit::testing::fake_object_service> object_service =
        make_double<krx::modulekit::testing::fake_object_service>();
    com_ptr<fake_event_log> onchannel_log;
    com_ptr<COnchannelManager> inband;
    com_ptr<test_module> module;
    com_ptr<test_modulator> modulator;
    std::vector<com_ptr<test_demodulator>> demodulators;
    com_ptr<IOnchannelSubnet> extension;
    std::unique_ptr<onchannel::pelp::server> listener;
    // The listener's address and chosen port, filled by start_listener. Requests go here, while
    // acknowledgements go to the socket that a final reply came from.
    sockaddr_in to{};
};

TEST_F(switch_fixture, a_session_granted_in_full_switches_once_and_answers_on_the_wire) {
    start_listener();
    client relay;
    wire request = request_header(0x1234, 1);
    record(request, 0x01, 3, 1, 256000, remote, 0x1A2B);
    relay.send(request.data, to);

    auto interim = relay.receive();
    ASSERT_TRUE(interim);
    // The interim reply is sent before the outcome is known and has no records. The final reply
    // repeats the request id, which is how a relay matches the two.
    EXPECT_EQ(*interim, reply_header(0x1234, 0, 0).data);
    auto final_reply = relay.receive();
    ASSERT_TRUE(final_reply);
    wire expected = reply_header(0x1234, 1, 1);
    reply_record(expected, 0, 256000, remote, 0x1A2B);
    EXPECT_EQ(*final_reply, expected.data);
    // The final reply does not show that the engine has finished its work on the switch, so the
    // test waits for it to be idle before it looks at plans, state, registry and events.
    inband->switches().wait_idle();

    // The session needs 64000 to 256000 + 48000 excess: a slot of 1.25 x 304000 carries 304000.
    const auto plans = module->taken_plans();
    // An ASSERT and not an EXPECT, because the lines after it index the first plan and would read
    // past an empty vector.
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].flags, 0u);
    ASSERT_EQ(plans[0].entries.size(), 1u);
    const recorded_entry& entry = plans[0].entries[0];
    EXPECT_EQ(entry.flags, 0x6000u);
    EXPECT_EQ(entry.bit_rate, 304000);
    // The carrier sits in the middle of its slot: the slot starts at 1300000000 Hz and is 380000
    // Hz wide, so the centre is 1300190000. The switch event further down carries the same number.
    EXPECT_EQ(entry.frequency, 1300000000 + 380000 / 2);
    EXPECT_EQ(entry.power, -900);
    EXPECT_EQ(entry.new_demodulator, "d1");
    EXPECT_EQ(entry.old_demodulator, "d0");
    // No release is expected: the demodulator being left, d0, is the home one and was not
    // allocated from the pool. Going home later releases d1 in the same way without allocating d0.
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"allocate d1"}));
    ASSERT_EQ(modulator->provider->asked.size(), 1u);
    // Both limits are bit rates times 1.25: 64000 gives 80000 Hz and 256000 + 48000 = 304000 gives
    // 380000 Hz. The provider may answer with anything in between.
    EXPECT_EQ(modulator->provider->asked[0].minimum, 80000);
    EXPECT_EQ(modulator->provider->asked[0].maximum, 380000);

    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_automatic);
    EXPECT_EQ(after.status, onchannel::status_switched);
    EXPECT_EQ(after.bit_rate, 304000);
    EXPECT_TRUE(after.primary_allocated);
    ASSERT_EQ(after.sessions.size(), 1u);
    // The stored rate is the 256000 granted to the session, not the carrier's 304000; the 48000
    // excess belongs to the carrier and to no session.
    EXPECT_EQ(after.sessions[0], (onchannel::session{3, remote, {}, 0x1A2B, 256000}));
    EXPECT_EQ(value(u"Current-Type"), u"Automatic");
    EXPECT_EQ(value(u"Current-Status"), u"Switched");
    EXPECT_EQ(value(u"Current-Primary-Allocated"), u"true");
    EXPECT_EQ(value(u"Current-BitRate"), u"304Kbps");
    EXPECT_EQ(value(u"Current-Primary-Demodulator"), u"glue:demodb");
    EXPECT_EQ(value(u"Current-Slot"), u"glue:slot");
    // The stored text has application, source, an empty destination list, the session id in
    // hexadecimal and the granted rate.
    EXPECT_EQ(value(u"0", u"Sessions"), u"3, (10.1.0.5->{  }):1A2B, 256Kbps");

    // The redundant updates: the transition, then the finish with the current-state block.
    const std::u16string name = display_name(extension.get());
    // Two updates per switch, in this order. A standby server marks the subnet busy on the first
    // and takes over the result on the second, so neither can be left out or swapped.
    ASSERT_EQ(onchannel_site->updates.size(), 2u);
    field_bytes transition;
    transition.u32(0x12344321).u32(1).text(name);
    EXPECT_EQ(onchannel_site->updates[0], transition.data);
    field_bytes finish_head;
    finish_head.u32(0x43211234)
        .u32(1)
        .text(name)
        .u32(onchannel::type_automatic)
        .u32(onchannel::status_switched);
    // Only the beginning of the finish update is compared, since the current-state block goes on
    // with more fields. The size check has to come first, or the iterator range below could run
    // past the end.
    ASSERT_GE(onchannel_site->updates[1].size(), finish_head.data.size());
    EXPECT_EQ(
        bytes(onchannel_site->updates[1].begin(),
              onchannel_site->updates[1].begin() + static_cast<std::ptrdiff_t>(finish_head.data.size())),
        finish_head.data);

    // One switch event: phase 3, one channel from home to the automatic carrier, the end mark.
    const auto events = switch_events();
    ASSERT_EQ(events.size(), 1u);
    field_bytes event;
    event.u32(3).u32(1).u32(remote_subnet).u32(mask16);
    // The carrier being left comes first, then the one taken, each as type, bandwidth, frequency,
    // bit rate and power. The signed power is written as its 16-bit two's complement: -1000
    // becomes 0xFC18.
    event.u32(onchannel::type_home).u32(0).u64(1200000000).u32(128000).u16(static_cast<std::uint16_t>(-1000));
    event.u32(onchannel::type_automatic).u32(380000).u64(1300190000).u32(304000);
    event.u16(static_cast<std::uint16_t>(-900)).u32(0);
    EXPECT_EQ(events[0].data, event.data);
}

// Sends one request and gives its final reply (after the interim reply when one comes).
bytes exchange(client& relay, const sockaddr_in& to, const wire& request) {
    relay.send(request.data, to);
    // Reads up to three datagrams, skipping interim replies. An empty result means that a wait ran
    // out or that three datagrams brought no final reply; callers compare it with an expected
    // reply or check that it is not empty, so both cases fail the test.
    for (int i = 0; i < 3; ++i) {
        auto got = relay.receive();
        if (!got)
            return {};
        // Offset 6 is the status, and 0 is the interim one. The size is tested first so that a
        // shorter datagram is not indexed past its end.
        if (got->size() > 6 && (*got)[6] != 0)
            return *got;
    }
    return {};
}

TEST_F(switch_fixture, sessions_get_what_the_slot_carries_or_fail_without_a_switch) {
    struct row {
        const char* name;
        INT capacity;
        std::uint16_t result;
        std::uint32_t granted;
        std::uint8_t status;
        std::size_t plans;
        std::int32_t type;
        std::int32_t status_after;
    };
    // Capacity 200000 Hz carries 160000 bit/s; 50000 Hz holds not even the minimum of 80000 Hz.
    const row rows[] = {
        {"granted less", 200000, 0, 160000, 1, 1, onchannel::type_automatic, onchannel::status_switched},
        {"no bandwidth", 50000, 2, 0, 4, 0, onchannel::type_home, onchannel::status_idle},
    };
    start_listener();
    std::uint16_t id = 0x100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the plans recorded so far, among them the one made by the previous row's return
        // home, so that the count below belongs to this row alone.
        module->clear();
        modulator->provider->capacity = r.capacity;
        // A new client and a new request id for each row. The replies are not acknowledged here,
        // so the server may still be resending the previous one while this row waits for its own.
        client relay;
        wire request = request_header(++id, 1);
        record(request, 0x01, 3, 1, 256000, remote, 7);
        wire expected = reply_header(id, r.status, 1);
        reply_record(expected, r.result, r.granted, remote, 7);
        EXPECT_EQ(exchange(relay, to, request), expected.data);
        inband->switches().wait_idle();
        EXPECT_EQ(module->taken_plans().size(), r.plans);
        const onchannel::subnet_state after = state_of(extension.get());
        EXPECT_EQ(after.type, r.type);
        EXPECT_EQ(after.status, r.status_after);
        // Back home for the next row.
        EXPECT_EQ(extension->RevertUplink(), S_OK);
    }
}

TEST_F(switch_fixture, a_primary_that_keeps_failing_is_searched_again_up_to_the_retry_count) {
    // The module reports a failure for the new primary alone. That kind of failure makes the
    // engine look for another demodulator, whereas a failing modulator, used in a later test, ends
    // the batch at once.
    module->outcome = [](KWS_SWITCH_TARGET& t) { t.new_demodulator = E_FAIL; };
    start_listener();
    client relay;
    wire request = request_header(0x77, 1);
    record(request, 0x01, 3, 1, 256000, remote, 9);
    wire expected = reply_header(0x77, 4, 1);
    // Result 16 with nothing granted, and header status 4 as no record succeeded. The relay gets
    // one final reply after the last try, not one for each try.
    reply_record(expected, 16, 0, remote, 9);
    EXPECT_EQ(exchange(relay, to, request), expected.data);
    inband->switches().wait_idle();

    const auto plans = module->taken_plans();
    // Each try is a full plan of its own with the next free demodulator. The calls below show that
    // a failed one is released before the next is allocated, so at most one is held at a time and
    // none is left allocated at the end.
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].entries[0].new_demodulator, "d1");
    EXPECT_EQ(plans[1].entries[0].new_demodulator, "d2");
    EXPECT_EQ(plans[2].entries[0].new_demodulator, "d3");
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"allocate d1", "release d1", "allocate d2",
                                                               "release d2", "allocate d3", "release d3"}));
    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_home);
    EXPECT_EQ(after.status, onchannel::status_idle);
    EXPECT_TRUE(after.sessions.empty());
    // The failure reaches the switch event.
    const auto events = switch_events();
    // Three tries but a single event, because the event describes the switch as a whole.
    ASSERT_EQ(events.size(), 1u);
    // The event starts with the phase, which is 3 after the successful switch in the first test
    // and 2 for this failed one.
    EXPECT_EQ(events[0].data[0], 2);
    field_bytes failure;
    failure.u32(static_cast<std::uint32_t>(E_FAIL)).text(u"communications failure").u32(0);
    // The failure block is at the end of the event, so the tail is compared and the channel fields
    // before it are left alone. The size check keeps the subtraction below inside the buffer.
    ASSERT_GE(events[0].data.size(), failure.data.size());
    EXPECT_EQ(
        bytes(events[0].data.end() - static_cast<std::ptrdiff_t>(failure.data.size()), events[0].data.end()),
        failure.data);
}

TEST_F(switch_fixture, a_subnet_never_switched_refuses_and_a_record_without_subnet_is_invalid) {
    start_listener();
    // Undoes what add_inband set and makes the subnet look as if it had no known carrier to start
    // from.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_unknown;
        state.status = onchannel::status_unknown;
    });
    client relay;
    wire request = request_header(0x55, 2);
    record(request, 0x01, 3, 1, 256000, remote, 1);
    record(request, 0x01, 3, 1, 256000, ip(10, 200, 0, 1), 2);
    wire expected = reply_header(0x55, 4, 2);
    reply_record(expected, 16, 0, remote, 1);
    reply_record(expected, 64, 0, ip(10, 200, 0, 1), 2);
    EXPECT_EQ(exchange(relay, to, request), expected.data);
    inband->switches().wait_idle();
    EXPECT_TRUE(module->taken_plans().empty());
    EXPECT_EQ(state_of(extension.get()).type, onchannel::type_unknown);
    // The refusal comes before the subnet is marked busy, so there is no transition for standby
    // servers to hear about.
    EXPECT_TRUE(onchannel_site->updates.empty());
}

TEST_F(switch_fixture, a_session_ending_takes_the_subnet_home_and_releases_its_demodulator) {
    start_listener();
    client relay;
    wire open = request_header(1, 1);
    record(open, 0x01, 3, 1, 256000, remote, 5);
    ASSERT_FALSE(exchange(relay, to, open).empty());
    inband->switches().wait_idle();
    // Forgets the opening switch with its allocation of d1, so the later checks see just what the
    // query and the close cause.
    module->clear();

    wire query = request_header(2, 1);
    // The query gives no rates and is answered from the stored session: 256000 is what was granted
    // at the opening. The empty plan list below shows that asking does not switch.
    record(query, 0x81, 3, 0, 0, remote, 5);
    wire held = reply_header(2, 1, 1);
    reply_record(held, 0, 256000, remote, 5);
    EXPECT_EQ(exchange(relay, to, query), held.data);
    inband->switches().wait_idle();
    EXPECT_TRUE(module->taken_plans().empty());

    wire close = request_header(3, 1);
    // With flags 0 the record ends session 5. It was the only one, so nothing keeps the automatic
    // carrier and the subnet goes home; the reply reports success with a granted rate of 0.
    record(close, 0x00, 3, 0, 0, remote, 5);
    wire closed = reply_header(3, 1, 1);
    reply_record(closed, 0, 0, remote, 5);
    EXPECT_EQ(exchange(relay, to, close), closed.data);
    inband->switches().wait_idle();
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].entries[0].flags, 0x2000u);
    EXPECT_EQ(plans[0].entries[0].new_demodulator, "d0");
    EXPECT_EQ(plans[0].entries[0].old_demodulator, "d1");
    EXPECT_EQ(plans[0].entries[0].bit_rate, 128000);
    // d1 came from the pool and goes back to it. d0 takes over as primary without a call because
    // it is the subnet's own home demodulator, and primary_allocated turns false for the same
    // reason.
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"release d1"}));
    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_home);
    EXPECT_EQ(after.status, onchannel::status_idle);
    EXPECT_FALSE(after.primary_allocated);
    EXPECT_TRUE(after.sessions.empty());
    EXPECT_EQ(value(u"Current-Type"), u"Home");
}

TEST_F(switch_fixture, a_load_switch_is_granted_the_capacity_left_and_a_malformed_one_is_invalid) {
    start_listener();
    client relay;
    wire load = request_header(0x10, 1);
    // Application 0 with session 0 is a load switch: it asks for a carrier rate and not for a
    // session of an application.
    record(load, 0x01, 0, 1, 400000, remote, 0);
    // 400000 (above the application sum) is the needed maximum: a slot of 500000 Hz carries 400000.
    wire expected = reply_header(0x10, 1, 1);
    reply_record(expected, 0, 400000, remote, 0);
    EXPECT_EQ(exchange(relay, to, load), expected.data);
    inband->switches().wait_idle();
    EXPECT_EQ(module->taken_plans().size(), 1u);

    wire malformed = request_header(0x11, 1);
    // Differs from the load record above in its session number, 3 instead of 0. That alone makes
    // it invalid, with result 64 and nothing granted.
    record(malformed, 0x01, 0, 1, 400000, remote, 3);
    wire invalid = reply_header(0x11, 4, 1);
    reply_record(invalid, 64, 0, remote, 3);
    EXPECT_EQ(exchange(relay, to, malformed), invalid.data);
}

TEST_F(switch_fixture, an_unacknowledged_final_reply_goes_out_three_times_and_an_ack_stops_it) {
    start_listener();
    client relay;
    wire request = request_header(0x42, 1);
    record(request, 0x01, 3, 1, 256000, remote, 1);
    relay.send(request.data, to);
    int finals = 0;
    // The wait of 3000 ms is longer than the resend interval of 1000 ms, so the loop ends when the
    // server has really stopped sending and not in a gap between two copies.
    while (auto got = relay.receive(3000)) {
        // An interim reply is exactly 8 bytes and a final one with a single record is 8 + 15 = 23,
        // so the size tells them apart.
        if (got->size() > 8)
            ++finals;
    }
    EXPECT_EQ(finals, 3);

    // A foreign acknowledgement (another request id) does not stop the resends; the proper one does.
    wire second = request_header(0x43, 1);
    record(second, 0x01, 3, 1, 256000, remote, 1);
    relay.send(second.data, to);
    std::optional<bytes> first_final;
    while (auto got = relay.receive()) {
        if (got->size() > 8) {
            first_final = got;
            break;
        }
    }
    ASSERT_TRUE(first_final);
    // The acknowledgement goes to the address the final reply came from, which is taken from the
    // client and not assumed to be the listener's.
    const sockaddr_in reply_socket = relay.last_sender();
    // Here the fields after the type byte are low byte first, unlike the request header: id 0x0099
    // is sent as 99 00, and the matching one below as 43 00.
    relay.send(bytes{0x00, 0x82, 0x02, 0x00, 0x99, 0x00}, reply_socket);
    auto again = relay.receive(3000);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first_final);
    relay.send(bytes{0x00, 0x82, 0x02, 0x00, 0x43, 0x00}, reply_socket);
    // 1500 ms covers a whole resend interval. Two copies have arrived by now and a third would be
    // due within 1000 ms, so silence means that the acknowledgement took effect.
    EXPECT_FALSE(relay.receive(1500));
}

TEST_F(switch_fixture, execute_switch_refuses_bad_transitions_before_marking_anything) {
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_scheduled;
        state.status = onchannel::status_switched;
    });
    IBS_SWITCH_CHANNEL channel{};
    channel.Kind = onchannel::type_manual;
    channel.Subnet = extension.get();
    channel.NewSlot = 1;
    channel.BitRate = 200000;
    // The request holds a pointer to channel, so changing channel.Kind further down changes this
    // same request without building it again.
    IBS_SWITCH_REQUEST request{1, &channel};
    EXPECT_EQ(inband->ExecuteSwitch(&request), DISP_E_EXCEPTION);
    // The HRESULT says only that there is error information; the reason is in its description. The
    // two refusals in this test return the same code and differ in the text alone.
    EXPECT_EQ(error_description(),
              u"Cannot execute manual switch, subnet is currently in a scheduled switch.");
    onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_scheduled);
    EXPECT_EQ(after.status, onchannel::status_switched);
    EXPECT_TRUE(onchannel_site->updates.empty());

    // An automatic switch of a subnet never switched is refused with the general text.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_unknown;
    });
    channel.Kind = onchannel::type_automatic;
    EXPECT_EQ(inband->ExecuteSwitch(&request), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Cannot execute the switch because is is in another type of switch.");
    // Puts the scheduled type back, so that the revert below starts from a subnet in a scheduled
    // switch, the very state in which the manual switch was refused.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_scheduled;
    });

    // A revert home proceeds.
    EXPECT_EQ(extension->RevertUplink(), S_OK);
    after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_home);
    EXPECT_EQ(after.status, onchannel::status_idle);
    ASSERT_EQ(module->taken_plans().size(), 1u);
    // Compare the plans of a session switch and of a freed slot, whose flags are 0: this value is
    // expected where RevertUplink or the removal of the subnet takes it home.
    EXPECT_EQ(module->taken_plans()[0].flags, 0x8000000u);
}

TEST_F(switch_fixture, a_refused_transition_update_fails_the_switch_and_restores_the_subnet) {
    onchannel_site->update_answer = E_FAIL;
    struct row {
        std::int32_t type;
        std::int32_t status;
    };
    // A subnet never switched included: it must not stay Busy.
    const row rows[] = {{onchannel::type_home, onchannel::status_idle},
                        {onchannel::type_unknown, onchannel::status_unknown},
                        {onchannel::type_satellite, onchannel::status_idle}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        onchannel::subnet_ref::of(extension.get())->with_state([&](onchannel::subnet_state& state) {
            state.type = r.type;
            state.status = r.status;
        });
        // The site's own error code comes back to the caller. The transition update is sent before
        // the hardware is touched, so a refusal there needs just the old type and status put back,
        // and no plan is expected for any row.
        EXPECT_EQ(extension->ResizeUplink(200000, nullptr), E_FAIL);
        const onchannel::subnet_state after = state_of(extension.get());
        EXPECT_EQ(after.type, r.type);
        EXPECT_EQ(after.status, r.status);
    }
    EXPECT_TRUE(module->taken_plans().empty());
}

TEST_F(switch_fixture, a_resize_switches_to_a_new_slot_and_keeps_the_primary) {
    EXPECT_EQ(extension->ResizeUplink(200000, nullptr), S_OK);
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].entries[0].flags, 0x6000u);
    EXPECT_EQ(plans[0].entries[0].bit_rate, 200000);
    EXPECT_EQ(plans[0].entries[0].new_demodulator, "d0");
    EXPECT_EQ(plans[0].entries[0].power, -900);
    // The primary stays d0, so nothing is allocated or released. A switch for sessions differs in
    // this, since it looks for a new primary in the pool.
    EXPECT_TRUE(module->taken_calls().empty());
    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_manual);
    EXPECT_EQ(after.status, onchannel::status_switched);
    // 200000 bit/s x 1.25 = 250000 Hz, the same factor as for slots taken by sessions.
    EXPECT_EQ(after.bandwidth, 250000);
}

TEST_F(switch_fixture, a_standby_applying_the_updates_ends_in_the_same_state) {
    start_listener();
    client relay;
    wire request = request_header(0x61, 1);
    record(request, 0x01, 3, 1, 256000, remote, 4);
    ASSERT_FALSE(exchange(relay, to, request).empty());
    inband->switches().wait_idle();
    ASSERT_EQ(onchannel_site->updates.size(), 2u);
    // Kept for comparison, because the steps below overwrite the state this switch has reached.
    const onchannel::subnet_state active = state_of(extension.get());

    // The same server as its own standby: put home again, then the updates applied.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_home;
        state.status = onchannel::status_idle;
        state.sessions.clear();
        state.primary = state.home_demodulator;
        state.primary_allocated = false;
        state.bit_rate = state.home_bit_rate;
        state.frequency = state.home_frequency;
    });
    module->clear();
    // A copy, so the bytes handed over stay valid even if applying them were to add to the
    // recorded updates.
    auto transition = onchannel_site->updates[0];
    EXPECT_EQ(inband->ApplyRedundantUpdate(static_cast<ULONG>(transition.size()), transition.data()), S_OK);
    // The transition changes the status and nothing else: the type is still home until the finish
    // update brings the new carrier. A standby that gets no further than this is left with a busy
    // subnet.
    EXPECT_EQ(state_of(extension.get()).status, onchannel::status_busy);
    EXPECT_EQ(state_of(extension.get()).type, onchannel::type_home);
    auto finish = onchannel_site->updates[1];
    EXPECT_EQ(inband->ApplyRedundantUpdate(static_cast<ULONG>(finish.size()), finish.data()), S_OK);
    const onchannel::subnet_state standby = state_of(extension.get());
    EXPECT_EQ(standby.type, active.type);
    EXPECT_EQ(standby.status, active.status);
    EXPECT_EQ(standby.bit_rate, active.bit_rate);
    EXPECT_EQ(standby.frequency, active.frequency);
    EXPECT_EQ(standby.bandwidth, active.bandwidth);
    EXPECT_EQ(standby.sessions, active.sessions);
    EXPECT_TRUE(standby.primary_allocated);
    EXPECT_EQ(test_module::label_of(standby.primary.object()), "d1");
    // The standby takes the primary the update names.
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"allocate d1"}));

    // Short and unknown updates.
    BYTE three[3] = {1, 2, 3};
    // Three bytes cannot hold the 32-bit mark at the start of an update, so this is an error. Four
    // bytes with an unfamiliar mark are accepted and ignored, and so is a transition that names no
    // subnets.
    EXPECT_NE(inband->ApplyRedundantUpdate(3, three), S_OK);
    BYTE unknown[4] = {1, 2, 3, 4};
    EXPECT_EQ(inband->ApplyRedundantUpdate(4, unknown), S_OK);
    field_bytes none;
    none.u32(0x12344321).u32(0);
    EXPECT_EQ(inband->ApplyRedundantUpdate(static_cast<ULONG>(none.data.size()), none.data.data()), S_OK);
}

TEST_F(switch_fixture, activation_after_an_automatic_switch_over_resets_only_busy_subnets) {
    auto other_managed = create(ip(10, 2, 0, 0), mask16);
    auto other_modulator = make_double<test_modulator>();
    other_modulator->module = module.get();
    other_modulator->name = monikers.make(u"othermodulator");
    com_ptr<IOnchannelSubnet> other =
        add_inband(other_managed.get(), other_modulator.get(), demodulators[0].get());
    // Stands for a server that went away in the middle of a switch. The other subnet is left idle
    // at home, so that a reset of everything would show up as a second plan entry or a second
    // plan.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_automatic;
        state.status = onchannel::status_busy;
    });
    EXPECT_EQ(inband->Activate(static_cast<SERVICE_DEACTIVATE_REASON>(3)), S_OK);
    EXPECT_EQ(inband->Activate(static_cast<SERVICE_DEACTIVATE_REASON>(4)), S_OK);
    // The reset is not finished when Activate returns, so the state is polled instead of being
    // read once.
    ASSERT_TRUE(eventually([&] { return state_of(extension.get()).status == onchannel::status_idle; }));
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    // A class with several COM interfaces has several IUnknown bases, so the cast goes through
    // IKwsIbModulator to name the one to compare. It shows that the single plan is for the busy
    // subnet's modulator.
    EXPECT_EQ(plans[0].entries[0].modulator,
              static_cast<IUnknown*>(static_cast<IKwsIbModulator*>(modulator.get())));
    EXPECT_EQ(state_of(other.get()).status, onchannel::status_idle);
}

TEST_F(switch_fixture, freeing_the_current_slot_takes_the_subnet_home_directly) {
    ASSERT_EQ(extension->ResizeUplink(200000, nullptr), S_OK);
    module->clear();
    ASSERT_EQ(modulator->provider->slots.size(), 1u);
    // Holds its own reference, so that the freed mark can still be read after the subnet has let
    // the slot go.
    com_ptr<test_slot> slot = modulator->provider->slots[0];
    com_ptr<IKrxAllocator> allocator;
    ASSERT_EQ(extension->QueryInterface(IID_IKrxAllocator, allocator.put_void()), S_OK);
    // A slot the subnet does not use is freed and nothing else changes.
    auto other = make_double<test_slot>();
    EXPECT_EQ(allocator->Free(other.get()), S_OK);
    EXPECT_TRUE(other->freed);
    EXPECT_EQ(state_of(extension.get()).type, onchannel::type_manual);

    // The caller wants the slot back while the carrier is still on it, so the subnet has to leave
    // it first. The plan is the usual return to 128000 bit/s on d0, and the slot is freed with it.
    EXPECT_EQ(allocator->Free(slot.get()), S_OK);
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].flags, 0u);
    EXPECT_EQ(plans[0].entries[0].flags, 0x2000u);
    EXPECT_EQ(plans[0].entries[0].bit_rate, 128000);
    EXPECT_EQ(plans[0].entries[0].new_demodulator, "d0");
    EXPECT_TRUE(slot->freed);
    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_home);
    EXPECT_EQ(after.status, onchannel::status_idle);
    EXPECT_EQ(after.bit_rate, 128000);
}

TEST_F(switch_fixture, a_home_change_of_the_modulator_applies_only_when_it_differs_and_fails_visibly) {
    com_ptr<IKwsIbModulatorSite> site;
    ASSERT_EQ(extension->QueryInterface(IID_IKwsIbModulatorSite, site.put_void()), S_OK);
    KWS_IB_SWITCH_REQUEST same{1200000000, 128000, -1000, 0, {}, demodulators[0].get(), modulator.get()};
    EXPECT_EQ(site->RequestSwitch(modulator.get(), &same), S_OK);
    // Without a demodulator the request is accepted but has no effect, although its frequency
    // differs from the home one. The checks below cover both this request and the identical one
    // before it.
    KWS_IB_SWITCH_REQUEST no_demodulator{1250000000, 128000, -1000, 0, {}, nullptr, modulator.get()};
    EXPECT_EQ(site->RequestSwitch(modulator.get(), &no_demodulator), S_OK);
    EXPECT_EQ(state_of(extension.get()).type, onchannel::type_home);
    EXPECT_TRUE(onchannel_site->updates.empty());

    // The modulator double has no up-converter: the change fails and says so until cleared.
    KWS_IB_SWITCH_REQUEST moved{1250000000, 128000, -1000, 0, {}, demodulators[1].get(), modulator.get()};
    // The call returns S_OK even though the change fails. The failure shows in the subnet's state,
    // as a failed satellite switch, and stays there until ClearFailure sets the status to idle.
    EXPECT_EQ(site->RequestSwitch(modulator.get(), &moved), S_OK);
    onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_satellite);
    EXPECT_EQ(after.status, onchannel::status_failed);
    EXPECT_TRUE(onchannel_site->updates.empty());
    EXPECT_EQ(extension->ClearFailure(), S_OK);
    EXPECT_EQ(state_of(extension.get()).status, onchannel::status_idle);
}

// Holds the hardware module inside its switch until opened.
struct gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    // Runs inside the module double's switch. It announces itself through waiting before it
    // blocks, so the test can tell that a switch is really under way. Once the gate is open the
    // predicate is true at once, and later switches go straight through.
    void pass() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    bool wait_for_switch() {
        // Gives up after 20 seconds and returns false, so a switch that does not start fails the
        // test instead of hanging it.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting > 0; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

TEST_F(switch_fixture, a_repeat_while_switching_gets_interim_replies_and_requests_behind_are_merged) {
    gate held;
    module->outcome = [&](KWS_SWITCH_TARGET&) { held.pass(); };
    start_listener();
    client first;
    wire request = request_header(0x21, 1);
    record(request, 0x01, 3, 1, 128000, remote, 1);
    first.send(request.data, to);
    ASSERT_EQ(first.receive(), reply_header(0x21, 0, 0).data);
    ASSERT_TRUE(held.wait_for_switch());

    // The repeat is answered with an interim reply; two more sessions queue behind the running switch.
    first.send(request.data, to);
    // The same client with the same id is recognised as the running request. It is not queued a
    // second time, which the count of two plans at the end confirms.
    EXPECT_EQ(first.receive(), reply_header(0x21, 0, 0).data);
    client second;
    client third;
    wire two = request_header(0x22, 1);
    record(two, 0x01, 3, 1, 64000, remote, 2);
    wire three = request_header(0x23, 1);
    record(three, 0x01, 3, 1, 64000, ip(10, 1, 0, 6), 3);
    second.send(two.data, to);
    third.send(three.data, to);
    // The gate must stay shut until the server knows all three requestors. Opened earlier, the
    // first switch could end before the other two requests arrive, and they might then be switched
    // one by one instead of together.
    ASSERT_TRUE(eventually([&] { return listener->requestors() >= 3; }));
    held.release();

    wire one_done = reply_header(0x21, 1, 1);
    reply_record(one_done, 0, 128000, remote, 1);
    bytes got;
    // Several interim replies may have piled up while the switch was held, so they are skipped
    // until a datagram with a record arrives.
    while (auto next = first.receive()) {
        got = *next;
        if (got.size() > 8)
            break;
    }
    EXPECT_EQ(got, one_done.data);
    wire two_done = reply_header(0x22, 1, 1);
    reply_record(two_done, 0, 64000, remote, 2);
    // The request itself was sent long ago. The empty datagram merely lets exchange be used for
    // its loop, which skips the interim reply and returns the final one.
    EXPECT_EQ(exchange(second, to, wire{}), two_done.data);
    wire three_done = reply_header(0x23, 1, 1);
    reply_record(three_done, 0, 64000, ip(10, 1, 0, 6), 3);
    EXPECT_EQ(exchange(third, to, wire{}), three_done.data);
    inband->switches().wait_idle();
    // One switch for the first session, one for the two merged.
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 2u);
    // The merged switch is sized for all the sessions then held, not just the two new ones: 128000
    // + 64000 + 64000 with the excess of 48000 counted once, which is 304000.
    EXPECT_EQ(plans[1].entries[0].bit_rate, 128000 + 64000 + 64000 + 48000);
    EXPECT_EQ(state_of(extension.get()).sessions.size(), 3u);
}

TEST_F(switch_fixture, datagrams_that_are_not_requests_get_no_answer) {
    start_listener();
    client relay;
    wire past_end = request_header(0x31, 2);
    record(past_end, 0x01, 3, 1, 128000, remote, 1);
    // In order: a header announcing two records with one present, a header cut off in the middle
    // of its id, a header with 3 where request_header writes 2, and an acknowledgement for which
    // no reply is outstanding.
    const bytes cases[] = {
        past_end.data,
        bytes{0x00, 0x80, 0x00, 0x02, 0x00},
        wire{}.u8(0).u8(0x80).u16(3).u16(0x32).u8(0).data,
        bytes{0x00, 0x82, 0x02, 0x00, 0x31, 0x00},
    };
    for (const bytes& datagram : cases)
        relay.send(datagram, to);
    EXPECT_FALSE(relay.receive(1000));
    EXPECT_TRUE(module->taken_plans().empty());
}

TEST_F(switch_fixture, a_stored_session_of_type_254_changes_the_list_without_a_switch) {
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        // 0xFE is the 254 of the test's name. The entry is put straight into the list, since its
        // presence is what changes how the next request is handled.
        state.sessions.push_back(onchannel::session{0xFE, remote, {}, 99, 1000});
    });
    start_listener();
    client relay;
    wire request = request_header(0x41, 1);
    record(request, 0x01, 3, 1, 128000, remote, 1);
    wire expected = reply_header(0x41, 1, 1);
    // The request succeeds but is granted 0, as no carrier was set up for it. It is still stored,
    // so the list ends up with two entries.
    reply_record(expected, 0, 0, remote, 1);
    EXPECT_EQ(exchange(relay, to, request), expected.data);
    inband->switches().wait_idle();
    EXPECT_TRUE(module->taken_plans().empty());
    EXPECT_TRUE(switch_events().empty());
    EXPECT_EQ(state_of(extension.get()).sessions.size(), 2u);
}

TEST_F(switch_fixture, channels_of_two_hardware_modules_are_refused_before_any_subnet_is_marked) {
    auto other_managed = create(ip(10, 2, 0, 0), mask16);
    auto other_module = make_double<test_module>();
    auto other_modulator = make_double<test_modulator>();
    other_modulator->module = other_module.get();
    other_modulator->name = monikers.make(u"othermodulator");
    com_ptr<IOnchannelSubnet> other =
        add_inband(other_managed.get(), other_modulator.get(), demodulators[0].get());
    IBS_SWITCH_CHANNEL channels[2] = {};
    channels[0].Kind = onchannel::type_home;
    channels[0].Subnet = extension.get();
    channels[1].Kind = onchannel::type_home;
    // Names the managed subnet, where the first channel names the extension itself. Either is
    // accepted, so the refusal and the later success both cover the lookup from one to the other.
    channels[1].Subnet = other_managed.get();
    IBS_SWITCH_REQUEST request{2, channels};
    EXPECT_EQ(inband->ExecuteSwitch(&request), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Can only switch multiple channels from the same hardware module.");
    EXPECT_TRUE(onchannel_site->updates.empty());
    EXPECT_EQ(state_of(other.get()).status, onchannel::status_idle);

    // Both on one module: one plan with two entries, the managed subnet standing for its extension.
    other_modulator->module = module.get();
    EXPECT_EQ(inband->ExecuteSwitch(&request), S_OK);
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].entries.size(), 2u);
}

TEST_F(switch_fixture, a_subnet_held_by_another_switch_times_out_and_an_abandoned_one_is_taken) {
    onchannel::engine_services services;
    services.subnets = [&] { return subnets; };
    services.send_update = [](std::span<const std::uint8_t>) { return S_OK; };
    services.max_retries = [] { return 3u; };
    // A separate engine with a wait of 200 ms lets the timeout be tested quickly. The mutex
    // belongs to the subnet and not to an engine, so this engine still meets the holder below.
    services.mutex_wait_ms = 200;
    onchannel::engine quick(services);
    HANDLE mutex = onchannel::subnet_ref::of(extension.get())->switch_mutex();

    std::mutex lock;
    std::condition_variable changed;
    bool taken = false;
    bool done = false;
    // A Windows mutex belongs to a thread, and its owner can take it again without waiting. The
    // holder therefore has to be a thread other than the one that calls the engine.
    std::thread holder([&] {
        WaitForSingleObject(mutex, INFINITE);
        std::unique_lock guard(lock);
        taken = true;
        changed.notify_all();
        changed.wait(guard, [&] { return done; });
        // Ends without releasing: the mutex is abandoned.
    });
    {
        std::unique_lock guard(lock);
        // Waits until the holder really owns the mutex; without this the first call to home could
        // get there first and succeed.
        changed.wait(guard, [&] { return taken; });
    }
    EXPECT_EQ(quick.home(extension.get(), false), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(state_of(extension.get()).status, onchannel::status_idle);
    EXPECT_TRUE(module->taken_plans().empty());
    {
        std::lock_guard guard(lock);
        done = true;
        changed.notify_all();
    }
    // The mutex counts as abandoned once its owning thread has ended, so the join must come before
    // the second call. The next waiter is then given ownership, and the engine goes on with the
    // switch.
    holder.join();
    EXPECT_EQ(quick.home(extension.get(), false), S_OK);
    EXPECT_EQ(module->taken_plans().size(), 1u);
}

TEST_F(switch_fixture, requests_queued_behind_a_failed_batch_are_switched_in_the_next) {
    gate held;
    // Atomic because it is changed on whichever thread runs the switch. The first execution alone
    // is held and failed, so the second request meets working hardware.
    std::atomic<int> executions{0};
    module->outcome = [&](KWS_SWITCH_TARGET& t) {
        if (executions++ == 0) {
            held.pass();
            // Failing the modulator and not the primary avoids a new search. The two plans counted
            // at the end are thus one failed batch and one good one, without repeats.
            t.modulator = E_FAIL;
        }
    };
    start_listener();
    client first;
    wire one = request_header(0x51, 1);
    record(one, 0x01, 3, 1, 128000, remote, 1);
    first.send(one.data, to);
    ASSERT_TRUE(held.wait_for_switch());
    client second;
    wire two = request_header(0x52, 1);
    record(two, 0x01, 3, 1, 64000, remote, 2);
    second.send(two.data, to);
    ASSERT_TRUE(eventually([&] { return listener->requestors() >= 2; }));
    held.release();

    wire failed = reply_header(0x51, 4, 1);
    reply_record(failed, 16, 0, remote, 1);
    EXPECT_EQ(exchange(first, to, wire{}), failed.data);
    wire done = reply_header(0x52, 1, 1);
    reply_record(done, 0, 64000, remote, 2);
    EXPECT_EQ(exchange(second, to, wire{}), done.data);
    inband->switches().wait_idle();
    EXPECT_EQ(module->taken_plans().size(), 2u);
    // Only the second session is stored. The failed one leaves no entry behind that would enlarge
    // the next carrier.
    EXPECT_EQ(state_of(extension.get()).sessions.size(), 1u);
}

TEST_F(switch_fixture, a_load_switch_behind_sessions_that_exceed_the_carrier_is_granted_zero) {
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        // The held session of 300000 is larger than the 200000 the carrier may have, so 200000 -
        // 300000 leaves less than nothing for the load. It must come out as 0 and not as a huge
        // number in the unsigned reply field.
        state.policy.maximum = 200000;
        state.sessions.push_back(onchannel::session{3, remote, {}, 9, 300000});
    });
    start_listener();
    client relay;
    wire load = request_header(0x61, 1);
    record(load, 0x01, 0, 1, 100000, remote, 0);
    wire expected = reply_header(0x61, 1, 1);
    reply_record(expected, 0, 0, remote, 0);
    EXPECT_EQ(exchange(relay, to, load), expected.data);
    inband->switches().wait_idle();
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    // The carrier is still switched, up to the policy's maximum of 200000, even though the load
    // request itself gets nothing.
    EXPECT_EQ(plans[0].entries[0].bit_rate, 200000);
}

TEST_F(switch_fixture, a_weaker_destination_demodulator_raises_the_power_up_to_the_converter_limit) {
    auto destination = create(ip(10, 2, 0, 0), mask16);
    // Gains are in hundredths of a dB. The destination's demodulator d2 is 400 - 100 = 300 weaker
    // than the primary d1, so the power becomes -1000 + 100 + 300 = -600. A limit of 0 leaves that
    // alone, while -700 cuts it down.
    demodulators[1]->gain = 400;
    demodulators[2]->gain = 100;
    struct row {
        SHORT limit;
        SHORT power;
    };
    // Home -10 dBm + 1 dB from the site, then +3 dB for the weaker demodulator: -6 dBm, or the limit.
    const row rows[] = {{0, -600}, {-700, -700}};
    start_listener();
    std::uint16_t id = 0x70;
    for (const row& r : rows) {
        SCOPED_TRACE(r.limit);
        auto converter = make_double<test_up_converter>();
        converter->power_limit = r.limit;
        modulator->converter = com_ptr<IUpConverter>(static_cast<IUpConverter*>(converter.get()));
        module->clear();
        // The pool is set again for each row, so that d1 is found as primary and d2 for the
        // destination both times.
        module->free_pool = {demodulators[1], demodulators[2]};
        client relay;
        wire request = request_header(++id, 1);
        request.u8(0x01).u8(3).u32(1).u32(128000).u32(remote).u32(id).u8(1).u32(ip(10, 2, 0, 9));
        ASSERT_EQ(exchange(relay, to, request).size(), 8u + 19u);
        inband->switches().wait_idle();
        const auto plans = module->taken_plans();
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].entries[0].new_demodulator, "d1");
        EXPECT_EQ(plans[0].entries[0].a, (std::vector<std::string>{"d2"}));
        EXPECT_EQ(plans[0].entries[0].power, r.power);
        EXPECT_EQ(extension->RevertUplink(), S_OK);
    }
}

TEST_F(switch_fixture, with_one_try_a_failing_primary_is_not_searched_again) {
    // Allows a single try. The value outlives this test, and the fixture's constructor puts the
    // default back for the next one.
    onchannel::set_max_retry_count(1);
    module->outcome = [](KWS_SWITCH_TARGET& t) { t.new_demodulator = E_FAIL; };
    EXPECT_EQ(extension->ResizeUplink(200000, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"communications failure");
    EXPECT_EQ(module->taken_plans().size(), 1u);
    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_home);
    EXPECT_EQ(after.status, onchannel::status_idle);
    EXPECT_EQ(after.bit_rate, 128000);
    // The slot the failed resize took is free again.
    ASSERT_EQ(modulator->provider->slots.size(), 1u);
    // The resize had taken a slot before the hardware failed, so going back includes giving that
    // slot up as well as restoring the home type, status and rate.
    EXPECT_TRUE(modulator->provider->slots[0]->freed);
}

TEST_F(switch_fixture, a_session_whose_minimum_the_capacity_left_misses_fails_and_is_not_stored) {
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        state.type = onchannel::type_automatic;
        // The held session leaves at most 250000 - 200000 = 50000, below the minimum of 100000
        // asked for. The record fails with result 2 before a plan is made, and the list keeps
        // session 9 alone.
        state.policy.maximum = 250000;
        state.sessions.push_back(onchannel::session{3, ip(10, 1, 0, 7), {}, 9, 200000});
    });
    start_listener();
    client relay;
    wire request = request_header(0x81, 1);
    record(request, 0x01, 3, 100000, 300000, remote, 1);
    wire expected = reply_header(0x81, 4, 1);
    reply_record(expected, 2, 0, remote, 1);
    EXPECT_EQ(exchange(relay, to, request), expected.data);
    inband->switches().wait_idle();
    EXPECT_TRUE(module->taken_plans().empty());
    const onchannel::subnet_state after = state_of(extension.get());
    ASSERT_EQ(after.sessions.size(), 1u);
    EXPECT_EQ(after.sessions[0].id, 9u);
}

// A modulator placed on an up-converter of an antenna on the satellite.
com_ptr<test_antenna> place(test_modulator* modulator, ISatellite* satellite) {
    // Builds the chain from modulator to up-converter to antenna to satellite. The antenna is
    // returned so that a test can count its moves; the limit of 3000 is far above the powers used
    // here, so it does not cut them.
    auto antenna = make_double<test_antenna>();
    antenna->satellite = com_ptr<ISatellite>(satellite);
    auto converter = make_double<test_up_converter>();
    converter->power_limit = 3000;
    converter->antenna = com_ptr<IAntenna>(static_cast<IAntenna*>(antenna.get()));
    modulator->converter = com_ptr<IUpConverter>(static_cast<IUpConverter*>(converter.get()));
    return antenna;
}

TEST_F(switch_fixture, a_home_change_moves_routes_and_satellite_and_a_standby_takes_its_record) {
    auto first_satellite = make_double<test_satellite>();
    auto second_satellite = make_double<test_satellite>();
    com_ptr<test_antenna> antenna = place(modulator.get(), first_satellite.get());
    auto other = make_double<test_modulator>();
    other->module = module.get();
    other->name = monikers.make(u"othermodulator");
    monikers.name_object(u"othermodulator", static_cast<IKwsIbModulator*>(other.get()));
    com_ptr<IKwsIbModulatorSite> site;
    ASSERT_EQ(extension->QueryInterface(IID_IKwsIbModulatorSite, site.put_void()), S_OK);
    BYTE extra[2] = {7, 8};

    struct row {
        const char* name;
        ISatellite* satellite;
        std::vector<std::string> calls;
        std::size_t moves;
        std::int32_t type;
        std::int32_t status;
    };
    const std::string transfer = "transfer 1 wait 1 first " + std::to_string(remote_subnet);
    const row rows[] = {
        {"same satellite",
         first_satellite.get(),
         {transfer},
         0,
         onchannel::type_home,
         onchannel::status_idle},
        // The home modulator is the other one already: no routes move.
        {"another satellite", second_satellite.get(), {}, 1, onchannel::type_home, onchannel::status_idle},
    };
    // Raised by 1000 in each row, so that every request differs from the current home. An
    // identical request would be taken as no change and would send no record.
    LONGLONG frequency = 1250000000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts the other modulator on this row's satellite. In the first row it shares the
        // satellite with the present modulator, so routes are transferred and the antenna stays;
        // in the second the subnet has to move to another antenna's satellite.
        place(other.get(), r.satellite);
        module->clear();
        // Cleared in each row, so that index 0 is this row's record. After the loop it holds the
        // second row's, whose frequency is 1250002000.
        onchannel_site->updates.clear();
        // The home modulator is the subnet's own until the first change names the other one.
        KWS_IB_SWITCH_REQUEST request{frequency += 1000,     192000,     -800, 0, {2, extra},
                                      demodulators[2].get(), other.get()};
        EXPECT_EQ(site->RequestSwitch(modulator.get(), &request), S_OK);
        const onchannel::subnet_state after = state_of(extension.get());
        EXPECT_EQ(after.type, r.type);
        EXPECT_EQ(after.status, r.status);
        EXPECT_EQ(after.frequency, frequency);
        EXPECT_EQ(after.bit_rate, 192000);
        EXPECT_EQ(test_module::label_of(after.primary.object()), "d2");
        EXPECT_EQ(antenna->moves.size(), r.moves);
        const std::vector<std::string> calls = module->taken_calls();
        if (r.moves) {
            // The direct return to home went first.
            ASSERT_EQ(module->taken_plans().size(), 1u);
            EXPECT_EQ(module->taken_plans()[0].flags, 0x8000000u);
            EXPECT_EQ(module->taken_plans()[0].entries[0].flags, 0xA000u);
        }
        EXPECT_EQ(calls, r.calls);

        // The record to the standby servers, byte for byte.
        ASSERT_EQ(onchannel_site->updates.size(), 1u);
        field_bytes record;
        record.u32(0x82376549).text(display_name(extension.get())).u64(static_cast<std::uint64_t>(frequency));
        // The extra bytes are preceded by their count, 2. The modulator and demodulator follow as
        // display names, since a pointer would mean nothing on another server; d2 is demodc.
        record.u32(192000).u16(static_cast<std::uint16_t>(-800)).u32(2).u8(7).u8(8);
        record.text(u"glue:othermodulator").text(u"glue:demodc");
        EXPECT_EQ(onchannel_site->updates[0], record.data);
    }

    // A standby applying the record takes the home it names.
    onchannel::subnet_ref::of(extension.get())->with_state([](onchannel::subnet_state& state) {
        // Spoils the home values first. The record describes the home this server already has, so
        // without this the checks below would pass even if applying it did nothing.
        state.home_frequency = 1;
        state.home_bit_rate = 1;
    });
    auto record = onchannel_site->updates[0];
    EXPECT_EQ(inband->ApplyRedundantUpdate(static_cast<ULONG>(record.size()), record.data()), S_OK);
    onchannel::subnet_ref::of(extension.get())->with_state([&](onchannel::subnet_state& state) {
        EXPECT_EQ(state.home_frequency, frequency);
        EXPECT_EQ(state.home_bit_rate, 192000);
        EXPECT_EQ(state.home_power, -800);
        EXPECT_EQ(state.home_extra, (std::vector<std::uint8_t>{7, 8}));
        EXPECT_EQ(test_module::label_of(state.home_demodulator.object()), "d2");
    });
}

TEST_F(switch_fixture, removing_a_switched_subnet_takes_it_home_first) {
    ASSERT_EQ(extension->ResizeUplink(200000, nullptr), S_OK);
    module->clear();
    // Removing the managed subnet also ends its extension, which is on a slot of its own at this
    // point. The plan and the freed slot show that the carrier is taken home and the slot returned
    // as part of the removal.
    EXPECT_EQ(remote_managed->Destroy(), S_OK);
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].flags, 0x8000000u);
    EXPECT_EQ(plans[0].entries[0].flags, 0x2000u);
    EXPECT_EQ(plans[0].entries[0].bit_rate, 128000);
    ASSERT_EQ(modulator->provider->slots.size(), 1u);
    EXPECT_TRUE(modulator->provider->slots[0]->freed);
}

TEST_F(switch_fixture, a_destination_naming_a_distribution_list_adds_its_enabled_members) {
    auto members = create(ip(10, 2, 0, 0), mask16);
    com_ptr<IMonikerSource> source;
    ASSERT_EQ(members->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> member;
    ASSERT_EQ(source->GetMoniker(member.put()), S_OK);
    constexpr std::uint32_t list_address = ip(10, 50, 0, 1);
    struct row {
        onchannel::policy::ienable enabled;
        std::vector<std::string> added;
    };
    const row rows[] = {{onchannel::policy::enabled, {"d2"}}, {onchannel::policy::disabled, {}}};
    start_listener();
    std::uint16_t id = 0x90;
    for (const row& r : rows) {
        SCOPED_TRACE(r.enabled);
        onchannel::subnet_ref::of(extension.get())->with_state([&](onchannel::subnet_state& state) {
            onchannel::policy::distribution_entry entry;
            entry.address = list_address;
            entry.name = u"list";
            entry.enabled = r.enabled;
            entry.members = {member};
            // Replaces the entry of the previous row under the same address, so the second row
            // runs with the list disabled and the same request brings in no further demodulator.
            state.policy.distribution[list_address] = entry;
        });
        module->clear();
        module->free_pool = {demodulators[1], demodulators[2]};
        client relay;
        wire request = request_header(++id, 1);
        request.u8(0x01).u8(3).u32(1).u32(128000).u32(remote).u32(id).u8(1).u32(list_address);
        ASSERT_EQ(exchange(relay, to, request).size(), 8u + 19u);
        inband->switches().wait_idle();
        const auto plans = module->taken_plans();
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].entries[0].a, r.added);
        EXPECT_EQ(extension->RevertUplink(), S_OK);
    }
}

TEST_F(switch_fixture, a_destination_served_before_keeps_its_demodulator_and_the_new_one_goes_back) {
    auto destination = create(ip(10, 2, 0, 0), mask16);
    std::vector<com_ptr<test_demodulator>> more;
    for (const char* label : {"e4", "e5"}) {
        auto d = make_double<test_demodulator>();
        d->label = label;
        d->module = module.get();
        d->subnet = com_ptr<IIpSubnet>(static_cast<IIpSubnet*>(destination.get()));
        // Continues the lettering of the fixture, where d0 to d3 use demoda to demodd.
        d->name = monikers.make(label[1] == '4' ? u"demode" : u"demodf");
        more.push_back(d);
    }
    // d2 and e4 are demodulators of the destination's subnet.
    demodulators[2]->subnet = more[0]->subnet;
    // The order decides the outcome: d1 and d3 are taken as primaries, d2 and e4 for the
    // destination. e5 is not in the pool.
    module->free_pool = {demodulators[1], demodulators[2], demodulators[3], more[0]};
    start_listener();
    client relay;
    std::uint16_t id = 0xA0;
    // The same session 1 is asked for twice under different request ids, the second time with a
    // higher maximum. That needs a larger carrier and so a second switch, while the destination
    // stays the same.
    for (std::uint32_t maximum : {128000u, 192000u}) {
        wire request = request_header(++id, 1);
        request.u8(0x01).u8(3).u32(1).u32(maximum).u32(remote).u32(1).u8(1).u32(ip(10, 2, 0, 9));
        ASSERT_EQ(exchange(relay, to, request).size(), 8u + 19u);
        inband->switches().wait_idle();
    }
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].entries[0].a, (std::vector<std::string>{"d2"}));
    // The second switch: a new primary; d2 follows the carrier, the e4 found for its subnet goes back.
    EXPECT_EQ(plans[1].entries[0].new_demodulator, "d3");
    EXPECT_TRUE(plans[1].entries[0].a.empty());
    EXPECT_EQ(plans[1].entries[0].b, (std::vector<std::string>{"d2"}));
    EXPECT_TRUE(plans[1].entries[0].c.empty());
    // The second switch allocates d3 and e4 first. As d2 already serves the destination, e4 is
    // given back, and d1, the old primary, is released last.
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"allocate d1", "allocate d2", "allocate d3",
                                                               "allocate e4", "release e4", "release d1"}));
    const onchannel::subnet_state after = state_of(extension.get());
    ASSERT_EQ(after.secondaries.size(), 1u);
    EXPECT_EQ(test_module::label_of(after.secondaries[0].demodulator.object()), "d2");
    // d2 is still marked as taken from the pool after being carried over, which records that it
    // has to be returned when the destination is no longer served.
    EXPECT_TRUE(after.secondaries[0].allocated);
}

} // namespace
