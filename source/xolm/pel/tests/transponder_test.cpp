// The network component on a real model and the event log service in this process: its membership and
// registration records byte for byte, its container events and counts, and its binding to the model
// transponder.
#include "tallog_fixture.h"

#include <manager_hooks.h>
#include <transponder.h>

#include <xolm/core/event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <krx/platform/caller.h>
#include <krx/platform/test_clock.h>
#include <modulekit/log.h>
#include <naming/pel_moniker.h>
#include <win/objbase.h>
#include <krx/testing/ole_notimpl.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;
using pel::CTransponder;
using pel::transponder_components;
using tarnwick::node_key;

constexpr DWORD long_wait = 60000;
constexpr node_key first_node{'4', 0x0A010203};  // qx410l-10.1.2.3
constexpr node_key second_node{'5', 0xC0A80005}; // qx410i-192.168.0.5

// The manager as the model sees it: records whose registration was started.
class recording_manager : public tarnwick::manager {
public:
    void start_registration(node_key node) override { started.push_back(node); }
    std::vector<node_key> started;
};

// The MOKA and RT3180 units of the manager in the networks they name.
class fake_units : public pel::network_units {
public:
    std::size_t count(std::uint8_t id) override { return id == network ? units.size() : 0; }
    void append(std::uint8_t id, std::vector<com_ptr<IUnknown>>& out) override {
        if (id == network)
            out.insert(out.end(), units.begin(), units.end());
    }
    std::uint8_t network = 0;
    std::vector<com_ptr<IUnknown>> units;
};

// Any object: a node's or a unit's component.
class plain_object : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// A console's sink of the network's container events.
class container_sink : public CComObjectRootEx<CComMultiThreadModel>, public IContainerEvents {
public:
    BEGIN_COM_MAP(container_sink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown* container, IUnknown* item) override {
        return record("Inserted", container, item);
    }
    HRESULT Removed(IUnknown* container, IUnknown* item) override {
        return record("Removed", container, item);
    }

    struct call {
        std::string name;
        IUnknown* container;
        IUnknown* item;
    };
    std::vector<call> calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

private:
    HRESULT record(const char* name, IUnknown* container, IUnknown* item) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back({name, container, item});
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<call> m_calls;
};

class network_test : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        m_monikers = make_object<CPelMoniker::CFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(m_monikers.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_moniker_cookie),
                  S_OK);
        tarnwick::set_manager(&m_manager);
        tarnwick::timer::start_thread();
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{7, 0}, {8, 0}});
        }
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    void TearDown() override {
        pel::set_network_units(nullptr);
        for (CTransponder* component : m_components) {
            component->unbind();
            component->GetUnknown()->Release();
        }
        {
            tarnwick::model_guard lock;
            for (tarnwick::node::object* node : m_nodes) {
                node->set_component(nullptr);
                node->remove();
            }
            tarnwick::transponder::object::apply_networks({});
        }
        tarnwick::timer::stop_thread();
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::set_manager(nullptr);
        CoRevokeClassObject(m_moniker_cookie);
        krx::log::detach();
        service_fixture::TearDown();
    }

    CTransponder* component(std::uint8_t id) {
        CTransponder* made = nullptr;
        transponder_components::create(id, &made);
        m_components.push_back(made);
        return made;
    }
    tarnwick::node::object* node(node_key key, std::uint8_t network) {
        tarnwick::model_guard lock;
        m_nodes.push_back(tarnwick::node::object::create(key, network));
        return m_nodes.back();
    }
    void move(tarnwick::node::object* moved, std::uint8_t network) {
        {
            tarnwick::model_guard lock;
            moved->set_network(network);
        }
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    com_ptr<IMoniker> transponder_moniker(DWORD id) {
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(m_monikers->CreateTransponderMoniker(id, moniker.put()), S_OK);
        return moniker;
    }

    krx::platform::test_clock m_clock;
    recording_manager m_manager;
    com_ptr<CPelMoniker::CFactory> m_monikers;
    DWORD m_moniker_cookie = 0;
    std::vector<CTransponder*> m_components;
    std::vector<tarnwick::node::object*> m_nodes;
};

TEST_F(network_test, nodes_joining_and_leaving_are_logged_and_sent_to_the_sinks) {
    CTransponder* network = component(7);
    auto sink = make_object<container_sink>();
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(network->FindConnectionPoint(IID_IContainerEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IContainerEvents*>(sink.get()), &cookie), S_OK);

    // The first node has a component, the second none: both are logged, only the first is sent.
    auto first_component = make_object<plain_object>();
    tarnwick::node::object* first = node(first_node, 8);
    tarnwick::node::object* second = node(second_node, 8);
    {
        tarnwick::model_guard lock;
        first->set_component(first_component->GetUnknown());
    }
    const ULONG before = last_instance();
    move(first, 7);
    move(second, 7);
    move(first, 8);

    struct expected_record {
        GUID kind;
        bytes data;
    } const expected[] = {
        {pel::node_joined_event, {'4', 0x03, 0x02, 0x01, 0x0A}},
        {pel::node_joined_event, {'5', 0x05, 0x00, 0xA8, 0xC0}},
        {pel::node_left_event, {'4', 0x03, 0x02, 0x01, 0x0A}},
    };
    ASSERT_EQ(last_instance(), before + 3);
    for (ULONG i = 0; i < 3; ++i) {
        const event_copy event = get(before + 1 + i);
        EXPECT_TRUE(IsEqualGUID(event.kind, expected[i].kind)) << i;
        EXPECT_EQ(event.data, expected[i].data) << i;
        EXPECT_EQ(event.source, u"Network 7") << i;
        EXPECT_TRUE(event.sid.empty()) << i;
        ASSERT_TRUE(event.moniker) << i;
        EXPECT_EQ(event.moniker->IsEqual(transponder_moniker(7).get()), S_OK) << i;
    }

    const auto calls = sink->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "Inserted");
    EXPECT_EQ(calls[1].name, "Removed");
    for (const auto& call : calls) {
        EXPECT_EQ(call.container, network->GetUnknown());
        EXPECT_EQ(call.item, first_component->GetUnknown());
    }
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(network_test, force_registration_starts_every_node_of_the_network_and_is_logged_with_the_caller) {
    CTransponder* network = component(7);
    CTransponder* empty = component(8);
    node(first_node, 7);
    node(second_node, 7);

    const std::uint32_t groups[] = {4321};
    const ULONG before = last_instance();
    krx::platform::set_thread_caller(4321, groups);
    EXPECT_EQ(network->ForceRegistration(), S_OK);
    EXPECT_EQ(empty->ForceRegistration(), S_OK);
    krx::platform::clear_thread_caller();

    ASSERT_EQ(m_manager.started.size(), 2u);
    EXPECT_EQ(m_manager.started[0], first_node);
    EXPECT_EQ(m_manager.started[1], second_node);
    ASSERT_EQ(last_instance(), before + 2);
    for (ULONG i = 0; i < 2; ++i) {
        const event_copy event = get(before + 1 + i);
        EXPECT_TRUE(IsEqualGUID(event.kind, pel::force_registration_event));
        EXPECT_EQ(event.data, (bytes{static_cast<BYTE>(i == 0 ? 7 : 8)}));
        EXPECT_EQ(event.source, u"Tarnwick Manager");
        EXPECT_FALSE(event.sid.empty());
        ASSERT_TRUE(event.moniker);
        EXPECT_EQ(event.moniker->IsEqual(transponder_moniker(i == 0 ? 7 : 8).get()), S_OK);
    }
}

TEST_F(network_test, container_counts_and_lists_nodes_then_units) {
    CTransponder* network = component(7);
    auto node_component = make_object<plain_object>();
    auto unit = make_object<plain_object>();
    {
        tarnwick::node::object* with_component = node(first_node, 7);
        node(second_node, 7);
        node({'6', 0x0A000009}, 8);
        tarnwick::model_guard lock;
        with_component->set_component(node_component->GetUnknown());
    }
    fake_units units;
    units.network = 7;
    units.units.push_back(com_ptr<IUnknown>(unit->GetUnknown()));
    pel::set_network_units(&units);

    LONG count = 0;
    ASSERT_EQ(network->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 3);

    com_ptr<IEnumUnknown> items;
    ASSERT_EQ(network->EnumContained(items.put()), S_OK);
    IUnknown* got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(items->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u); // the node without a component is skipped
    EXPECT_EQ(got[0], node_component->GetUnknown());
    EXPECT_EQ(got[1], unit->GetUnknown());
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();

    EXPECT_EQ(network->CanInsert(unit->GetUnknown()), S_FALSE);
    EXPECT_EQ(network->Insert(unit->GetUnknown()), E_UNEXPECTED);
    EXPECT_EQ(network->CanInsert(nullptr), E_POINTER);
    EXPECT_EQ(network->Insert(nullptr), E_POINTER);
    EXPECT_EQ(network->ContainedCount(nullptr), E_POINTER);
    EXPECT_EQ(network->EnumContained(nullptr), E_POINTER);
}

TEST_F(network_test, status_data_and_identity) {
    CTransponder* network = component(7);
    TRANSPONDERSTATUS status{};
    status.Identifier = 99;
    status.XolmCount = 99;
    status.Data.Name = const_cast<LPWSTR>(u"as passed");
    ASSERT_EQ(network->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Identifier, 7);
    EXPECT_EQ(status.XolmCount, 0);
    EXPECT_EQ(std::u16string(status.Data.Name), u"as passed");
    TRANSPONDERDATA data{};
    EXPECT_EQ(network->WriteData(&data), S_OK);
    EXPECT_EQ(network->ReadData(nullptr), E_POINTER);
    EXPECT_EQ(network->WriteData(nullptr), E_POINTER);
    EXPECT_EQ(network->ReadStatus(nullptr), E_POINTER);
    com_ptr<IEnumUnknown> none;
    EXPECT_EQ(network->EnumXolmes(none.put()), E_NOTIMPL);

    CLSID clsid{};
    ASSERT_EQ(network->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, pel::CLSID_Network));
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(network->GetMoniker(moniker.put()), S_OK);
    EXPECT_EQ(moniker->IsEqual(transponder_moniker(7).get()), S_OK);
}

TEST_F(network_test, binding_finds_creates_and_queries_the_component_of_a_transponder) {
    using error_type = transponder_components::_error;
    auto text_of = [](const error& e) {
        WCHAR text[512];
        e.describe(text, 512);
        return std::u16string(text);
    };

    // No component yet; no transponder at all.
    CTransponder* got = nullptr;
    try {
        transponder_components::get(7, &got);
        ADD_FAILURE() << "no component";
    } catch (const error_type& e) {
        EXPECT_EQ(e.kind, 0u);
    }
    using transponder_list =
        tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>;
    EXPECT_THROW(transponder_components::get(9, &got), transponder_list::not_found_error);
    try {
        CTransponder* made = nullptr;
        transponder_components::create(9, &made);
        ADD_FAILURE() << "no transponder 9";
    } catch (const error_type& e) {
        EXPECT_EQ(e.kind, 2u);
        EXPECT_EQ(text_of(e), u"Construct of the CTransponder with the binding 9 failed with 'The "
                              u"tarnwick::transponder::object '9' was not found.'.");
    }

    // Created, attached, the sink of its transponder; found again as itself and asked for interfaces.
    CTransponder* network = component(7);
    {
        tarnwick::model_guard lock;
        auto* transponder = transponder_list::get(7);
        EXPECT_EQ(transponder->component(), network->GetUnknown());
        ASSERT_EQ(transponder->sinks().sinks().size(), 1u);
    }
    transponder_components::get(7, &got);
    EXPECT_EQ(got, network);
    com_ptr<ITransponderX> face;
    transponder_components::query(7, IID_ITransponderX, face.put_void());
    EXPECT_EQ(face.get(), static_cast<ITransponderX*>(network));
    void* none = nullptr;
    EXPECT_THROW(transponder_components::query(7, IID_IAddressFilter, &none), com::error);
    EXPECT_THROW(transponder_components::query(8, IID_IUnknown, &none), error_type);
    got->GetUnknown()->Release();

    // A node that exists without a component, and one that does not exist.
    node(first_node, 7);
    try {
        pel::node_components::query(first_node, IID_IUnknown, &none);
        ADD_FAILURE() << "the node has no component";
    } catch (const pel::node_components::_error& e) {
        EXPECT_EQ(text_of(e),
                  u"The CXolm with the binding qx410l-10.1.2.3 does not have a component associated "
                  u"with it.");
    }
    EXPECT_THROW(pel::node_components::query(second_node, IID_IUnknown, &none), pel::node_components::_error);

    // Another object in the slot does not give its implementation.
    auto stranger = make_object<plain_object>();
    {
        tarnwick::model_guard lock;
        transponder_list::get(8)->set_component(stranger->GetUnknown());
    }
    try {
        transponder_components::get(8, &got);
        ADD_FAILURE() << "not a network component";
    } catch (const error_type& e) {
        EXPECT_EQ(e.kind, 1u);
    }
    {
        tarnwick::model_guard lock;
        transponder_list::get(8)->set_component(nullptr);
    }
}

TEST_F(network_test, component_of_transponder_0_is_no_sink_and_its_last_release_empties_the_slot) {
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{0, 0}, {7, 0}});
    }
    CTransponder* made = nullptr;
    transponder_components::create(0, &made);
    using transponder_list =
        tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>;
    {
        tarnwick::model_guard lock;
        auto* transponder = transponder_list::get(0);
        EXPECT_EQ(transponder->component(), made->GetUnknown());
        EXPECT_TRUE(transponder->sinks().sinks().empty());
    }
    made->GetUnknown()->Release();
    tarnwick::model_guard lock;
    EXPECT_EQ(transponder_list::get(0)->component(), nullptr);
}

TEST_F(network_test, component_lives_while_its_transponder_holds_it_as_a_sink) {
    CTransponder* made = nullptr;
    transponder_components::create(8, &made);
    const LONG locks = krx::com::module_lock_count.load();
    made->GetUnknown()->Release();
    EXPECT_EQ(krx::com::module_lock_count.load(), locks) << "the sink registration keeps it";
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{7, 0}});
    }
    EXPECT_EQ(krx::com::module_lock_count.load(), locks - 1) << "gone with its transponder";
}

// The manager keeps each node's component until the node goes; releasing one keeps every other found, and
// a component made again for a kept node replaces its own.
TEST_F(network_test, node_components_kept_by_the_manager_are_released_one_by_one) {
    const node_key keys[] = {{'4', 0x0A000001}, {'4', 0x0A000002}, {'4', 0x0A000003}, {'4', 0x0A000004}};
    for (const node_key key : keys)
        node(key, 7);
    auto held = [](node_key key) {
        tarnwick::model_guard lock;
        return tarnwick::node::object::find(key)->component();
    };
    pel::manager_hooks hooks;
    for (const node_key key : keys)
        hooks.create_node_component(key);
    for (const node_key key : keys)
        EXPECT_NE(held(key), nullptr);

    struct step {
        const char* what;
        bool release;
        int node;
        std::vector<bool> held_after;
    };
    const step steps[] = {
        {"release the second", true, 1, {true, false, true, true}},
        {"make the fourth again", false, 3, {true, false, true, true}},
        {"release the fourth", true, 3, {true, false, true, false}},
        {"release the second again", true, 1, {true, false, true, false}},
        {"make the second again", false, 1, {true, true, true, false}},
        {"release the first", true, 0, {false, true, true, false}},
        {"release the third", true, 2, {false, true, false, false}},
        {"release the second", true, 1, {false, false, false, false}},
    };
    for (const step& s : steps) {
        const IUnknown* before = held(keys[s.node]);
        if (s.release)
            hooks.release_node_component(keys[s.node]);
        else
            hooks.create_node_component(keys[s.node]);
        for (std::size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(held(keys[i]) != nullptr, s.held_after[i]) << s.what << ", node " << i;
        if (!s.release && before) {
            EXPECT_NE(held(keys[s.node]), before) << s.what << ": the new component replaced the old";
        }
    }
}

} // namespace
