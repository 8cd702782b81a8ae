// The switch engine with the real subnet service and in-band subnets in this process, doubles of the
// modulator, the hub demodulators and the hardware module, a recording event log and site, and a client on
// 127.0.0.1 playing the relay with hand-written datagrams.
#include "onchannel_testing.h"
#include "pelp_client.h"
#include "subnet_fakes.h"
#include "switch_doubles.h"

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
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>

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

void register_classes() {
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

// Big-endian fields of the switch-request datagrams.
struct wire {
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
    return wire{}.u8(0).u8(0x80).u16(2).u16(id).u8(count);
}
wire& record(wire& w, std::uint8_t flags, std::uint8_t application, std::uint32_t minimum, std::uint32_t maximum,
             std::uint32_t address, std::uint32_t session) {
    return w.u8(flags).u8(application).u32(minimum).u32(maximum).u32(address).u32(session).u8(0);
}
wire reply_header(std::uint16_t id, std::uint8_t status, std::uint8_t count) {
    return wire{}.u8(0).u8(0x81).u16(2).u16(id).u8(status).u8(count);
}
wire& reply_record(wire& w, std::uint16_t result, std::uint32_t granted, std::uint32_t address,
                   std::uint32_t session) {
    return w.u16(result).u32(granted).u32(address).u32(session).u8(0);
}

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
    switch_fixture() {
        register_classes();
        onchannel::set_max_retry_count(onchannel::default_max_retry_count);
        {
            krx::registry::_key system;
            system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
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
        onchannel_site->update_answer = S_OK;
        inband = make_double<COnchannelManager>();
        EXPECT_EQ(inband->Initialize(onchannel_site.get()), S_OK);
        EXPECT_EQ(inband->Load(), S_OK);
        EXPECT_EQ(inband->Bind(nullptr), S_OK);

        module = make_double<test_module>();
        modulator = make_double<test_modulator>();
        modulator->module = module.get();
        modulator->name = monikers.make(u"modulator");
        modulator->provider->slot_name = monikers.make(u"slot");
        for (int i = 0; i < 4; ++i) {
            auto d = make_double<test_demodulator>();
            d->label = "d" + std::to_string(i);
            d->module = module.get();
            d->subnet = com_ptr<IIpSubnet>(static_cast<IIpSubnet*>(hub.get()));
            d->name = monikers.make(u"demod" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
            demodulators.push_back(d);
        }
        module->free_pool = {demodulators[1], demodulators[2], demodulators[3]};
        extension = add_inband(remote_managed.get(), modulator.get(), demodulators[0].get());
    }

    ~switch_fixture() override {
        if (listener)
            listener->stop();
        listener.reset();
        inband->switches().wait_idle();
        extension = nullptr;
        inband->Unbind();
        inband->Terminate();
        krx::log::detach();
    }

    // An in-band extension of the managed subnet with its home carrier, put at Home.
    com_ptr<IOnchannelSubnet> add_inband(IManagedSubnet* managed, IKwsIbModulator* mod, IKwsDemodulator* home) {
        com_ptr<IOnchannelSubnet> made;
        EXPECT_EQ(managed->CreateExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet, made.put_void()),
                  S_OK);
        IBS_APPLICATION_POLICY applications[1] = {{3, onchannel::policy::enabled, 64000, 512000}};
        IBS_SUBNET_DATA data{};
        data.Home.Power = -1000;
        data.Home.BitRate = 128000;
        data.Home.Frequency = 1200000000;
        data.Home.Modulator = mod;
        data.Home.Demodulator = home;
        data.Modulator = mod;
        data.Policy.EnablePelp = onchannel::policy::inherit;
        data.Policy.ApplicationCount = 1;
        data.Policy.Applications = applications;
        EXPECT_EQ(made->SetPolicy(&data), S_OK);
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

    void start_listener() {
        onchannel::pelp::server_options options;
        options.port = 0;
        options.resend_interval_ms = 300;
        listener = std::make_unique<onchannel::pelp::server>(inband->switches(), options);
        ASSERT_TRUE(listener->start());
        to = loopback(INADDR_LOOPBACK, listener->bound_port());
    }

    std::u16string value(const char16_t* name) {
        const std::u16string key = u"Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.0.0:255.255.0.0\\Extensions\\"
                                   u"{69AD186B-AB71-48F6-B48D-1C711194A15E}";
        return text_value(HKEY_LOCAL_MACHINE, key.c_str(), name);
    }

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
    EXPECT_EQ(*interim, reply_header(0x1234, 0, 0).data);
    auto final_reply = relay.receive();
    ASSERT_TRUE(final_reply);
    wire expected = reply_header(0x1234, 1, 1);
    reply_record(expected, 0, 256000, remote, 0x1A2B);
    EXPECT_EQ(*final_reply, expected.data);
    inband->switches().wait_idle();

    // The session needs 64000 to 256000 + 48000 excess: a slot of 1.25 x 304000 carries 304000.
    const auto plans = module->taken_plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].flags, 0u);
    ASSERT_EQ(plans[0].entries.size(), 1u);
    const recorded_entry& entry = plans[0].entries[0];
    EXPECT_EQ(entry.flags, 0x6000u);
    EXPECT_EQ(entry.bit_rate, 304000);
    EXPECT_EQ(entry.frequency, 1300000000 + 380000 / 2);
    EXPECT_EQ(entry.power, -900);
    EXPECT_EQ(entry.new_demodulator, "d1");
    EXPECT_EQ(entry.old_demodulator, "d0");
    EXPECT_EQ(module->taken_calls(), (std::vector<std::string>{"allocate d1"}));
    ASSERT_EQ(modulator->provider->asked.size(), 1u);
    EXPECT_EQ(modulator->provider->asked[0].minimum, 80000);
    EXPECT_EQ(modulator->provider->asked[0].maximum, 380000);

    const onchannel::subnet_state after = state_of(extension.get());
    EXPECT_EQ(after.type, onchannel::type_automatic);
    EXPECT_EQ(after.status, onchannel::status_switched);
    EXPECT_EQ(after.bit_rate, 304000);
    EXPECT_TRUE(after.primary_allocated);
    ASSERT_EQ(after.sessions.size(), 1u);
    EXPECT_EQ(after.sessions[0], (onchannel::session{3, remote, {}, 0x1A2B, 256000}));
    EXPECT_EQ(value(u"Current-Type"), u"Automatic");
    EXPECT_EQ(value(u"Current-Status"), u"Switched");
    EXPECT_EQ(value(u"Current-Primary-Allocated"), u"true");

    // The redundant updates: the transition, then the finish with the current-state block.
    const std::u16string name = display_name(extension.get());
    ASSERT_EQ(onchannel_site->updates.size(), 2u);
    field_bytes transition;
    transition.u32(0x12344321).u32(1).text(name);
    EXPECT_EQ(onchannel_site->updates[0], transition.data);
    field_bytes finish_head;
    finish_head.u32(0x43211234).u32(1).text(name).u32(onchannel::type_automatic).u32(onchannel::status_switched);
    ASSERT_GE(onchannel_site->updates[1].size(), finish_head.data.size());
    EXPECT_EQ(bytes(onchannel_site->updates[1].begin(),
                    onchannel_site->updates[1].begin() + static_cast<std::ptrdiff_t>(finish_head.data.size())),
              finish_head.data);

    // One switch event, phase 3, one channel.
    const auto events = switch_events();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_GE(events[0].data.size(), 8u);
    EXPECT_EQ(events[0].data[0], 3);
    EXPECT_EQ(events[0].data[4], 1);
}

} // namespace
