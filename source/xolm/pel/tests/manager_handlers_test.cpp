// The manager's handlers of model events on a real model, with the event log service and the equipment
// moniker class in this process: the port-failure and network records byte for byte, the network
// components they attach and detach, and the MAC-binding update only on the active server.
#include "event_fakes.h"
#include "tallog_fixture.h"

#include <activity_record.h>
#include <manager.h>
#include <pel_monikers.h>
#include <transponder.h>

#include <foundation/win32/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/log.h>
#include <naming/pel_moniker.h>
#include <xolm/core/event.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>

#include <win/objbase.h>
#include <modulekit/testing/service_contract_notimpl.h>
#include <system/testing/ip_model_notimpl.h>
#include <xolm/xolm.h>
#include <krx/testing/ole_notimpl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;

// The upper limit for waits that are expected to succeed; a run that works does not use it up.
constexpr DWORD long_wait = 60000;
constexpr GUID port_failure_kind = KIND_PortFailure;

// Any object: a node's component.
class plain_object : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    // IPersist is the one interface offered, so a successful query for it, with the pointer
    // compared, identifies this object.
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// A subnet the stand-in node's interface lies in; answers nothing.
class stand_in_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IIpSubnet> {
public:
    BEGIN_COM_MAP(stand_in_subnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    END_COM_MAP()
};

// Stands in for a node's component: its moniker, and one IP interface in the subnet given to it.
class stand_in_node : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IMonikerSource>,
                      public krx::testing::notimpl<IIpNode>,
                      public krx::testing::notimpl<IIpInterface> {
public:
    // One object plays node, interface and moniker source. The first entry is the one ATL answers
    // IUnknown with, which is why the tests register the component through IMonikerSource.
    BEGIN_COM_MAP(stand_in_node)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    END_COM_MAP()
    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = com_ptr<IMoniker>(static_cast<IMoniker*>(name.get())).detach();
        return S_OK;
    }
    // Index 0 is the single valid one, in step with the count of 1. The interface returned is this
    // same object, so it lives as long as the node, and detach passes the temporary's reference to
    // the caller.
    HRESULT GetInterface(ULONG index, IIpInterface** face) override {
        if (index != 0)
            return E_INVALIDARG;
        *face = com_ptr<IIpInterface>(static_cast<IIpInterface*>(this)).detach();
        return S_OK;
    }
    HRESULT GetInterfaceCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }
    // The parameter hides the member, hence this->. While no subnet has been set the call still
    // succeeds and hands out null, so a caller has to check the pointer as well as the result.
    HRESULT GetSubnet(IIpSubnet** subnet) override {
        *subnet = com_ptr<IIpSubnet>(this->subnet).detach();
        return S_OK;
    }

    // Its moniker is the one the fault event is expected to carry, which lets a test tell that the
    // event came from this component.
    com_ptr<pel_test::argument> name = pel_test::make_object<pel_test::argument>();
    com_ptr<IIpSubnet> subnet;
};

// Gives every node the stand-in as its component.
class stand_in_hooks : public pel::manager_hooks {
public:
    explicit stand_in_hooks(stand_in_node* component) : m_component(component) {}
    // The node is looked up by key under the model lock, since it may have left the model since
    // the event. In that case nothing is attached.
    void create_node_component(tarnwick::node_key key) override {
        tarnwick::model_guard lock;
        if (tarnwick::node::object* node = tarnwick::node::object::find(key))
            node->set_component(static_cast<IMonikerSource*>(m_component));
    }

private:
    // Held without a reference: the test that installs the hooks keeps the component alive for as
    // long as nodes can be added.
    stand_in_node* m_component;
};

class manager_handlers : public service_fixture {
protected:
    // The base fixture runs first because it provides the event log service that is handed out
    // below. The site gets its object service before the log is attached to it, and the manager is
    // initialized last, when everything it may ask the site for is in place.
    void SetUp() override {
        service_fixture::SetUp();
        register_server_monikers();
        m_provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        m_site->object_service = static_cast<IServiceProvider*>(m_provider.get());
        m_site->moniker_answer = S_OK;
        krx::log::attach(m_site.get());
        // Registering the factory lets this process create equipment monikers itself, without an
        // installed class. The cookie is kept because TearDown needs it to revoke the
        // registration.
        m_monikers = make_object<CPelMoniker::CFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(m_monikers.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_moniker_cookie),
                  S_OK);
        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        tarnwick::model_guard lock;
        // Networks 7 and 8 exist in the model from here on but have no component yet; a test
        // attaches one with global_transponder_added. Network 9 is left out and serves as the
        // unknown one.
        tarnwick::transponder::object::apply_networks({{7, 0}, {8, 0}});
    }
    // The model and the MAC bindings are shared by the process, so they are emptied here for the
    // next test. Then queued events drain, the manager ends, and the links between site, provider
    // and service are cut before the base fixture takes the service down.
    void TearDown() override {
        {
            tarnwick::mac_bindings::guard bindings;
            tarnwick::mac_bindings::by_mac().clear();
            tarnwick::mac_bindings::by_node().clear();
        }
        {
            tarnwick::model_guard lock;
            // The component is taken off before the node is removed. The pointers are valid only
            // while the model holds the nodes, so a test must not remove from the model a node it
            // made through node().
            for (tarnwick::node::object* node : m_nodes) {
                node->set_component(nullptr);
                node->remove();
            }
            tarnwick::transponder::object::apply_networks({});
        }
        // Both locks were released at the end of their scopes, so an event that needs the model
        // lock can still finish during this wait.
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        if (m_manager)
            m_manager->Terminate();
        m_manager.reset();
        CoRevokeClassObject(m_moniker_cookie);
        krx::log::detach();
        m_site->object_service.reset();
        m_provider->event_log.reset();
        service_fixture::TearDown();
    }

    // The store's counter equals the number of its newest record, so it both counts new records
    // and names the last one for get(). It is read under the service's own lock.
    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    // False both for a network the model lacks and for one that has no component.
    bool has_component(std::uint8_t id) {
        tarnwick::model_guard lock;
        const tarnwick::component_slot* slot = pel::binding_traits<std::uint8_t>::find_slot(id);
        return slot && slot->component();
    }

    // Takes the model lock only for the creation and notes the node for TearDown. A caller that
    // goes on to change the node has to take the lock again.
    tarnwick::node::object* node(tarnwick::node_key key, std::uint8_t network) {
        tarnwick::model_guard lock;
        m_nodes.push_back(tarnwick::node::object::create(key, network));
        return m_nodes.back();
    }

    std::vector<tarnwick::node::object*> m_nodes;
    com_ptr<fake_object_service> m_provider = make_object<fake_object_service>();
    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<CPelMoniker::CFactory> m_monikers;
    DWORD m_moniker_cookie = 0;
    com_ptr<pel::CManager> m_manager;
};

TEST_F(manager_handlers, a_port_failure_logs_its_text_without_source_moniker_or_sid) {
    const DWORD code = 98; // address in use
    WCHAR text[1023] = {};
    win32::error(code).describe(text, 1023);
    const std::u16string expected_text(text);
    ASSERT_FALSE(expected_text.empty());
    // The expected record is the text's length in characters as two bytes, low byte first, then
    // each UTF-16 unit low byte first, with no terminator. A text of 22 characters would give
    // 0x16, 0x00 and 44 more bytes, 46 in all.
    bytes expected{static_cast<BYTE>(expected_text.size()), static_cast<BYTE>(expected_text.size() >> 8)};
    for (char16_t c : expected_text) {
        expected.push_back(static_cast<BYTE>(c));
        expected.push_back(static_cast<BYTE>(c >> 8));
    }

    const ULONG before = last_instance();
    m_manager->global_multicast_port_failed(code);
    // The handler writes the record before it returns, so the counter is compared without a wait.
    ASSERT_EQ(last_instance(), before + 1);
    const event_copy event = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(event.kind, port_failure_kind));
    EXPECT_EQ(event.data, expected);
    EXPECT_FALSE(event.has_source);
    EXPECT_FALSE(event.moniker);
    EXPECT_TRUE(event.sid.empty());

    // Without the event-log link nothing is written.
    krx::log::detach();
    m_manager->global_multicast_port_failed(code);
    EXPECT_EQ(last_instance(), before + 1);
}

TEST_F(manager_handlers, a_network_gets_its_component_and_records_as_it_comes_and_goes) {
    // Both records carry these same five bytes, so it is their kind that tells coming from going.
    const bytes id_7_succeeded = {0x07, 0x00, 0x00, 0x00, 0x00};
    const ULONG before = last_instance();
    // Network 7 is already in the model; this call attaches its component and writes the one
    // record.
    m_manager->global_transponder_added(7);
    EXPECT_TRUE(has_component(7));
    ASSERT_EQ(last_instance(), before + 1);
    event_copy added = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(added.kind, pel::activity::network_id_added.kind));
    EXPECT_EQ(added.data, id_7_succeeded);
    EXPECT_EQ(added.source, u"Tarnwick Manager");

    m_manager->global_transponder_removed(7);
    EXPECT_FALSE(has_component(7));
    ASSERT_EQ(last_instance(), before + 2);
    event_copy removed = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(removed.kind, pel::activity::network_id_removed.kind));
    EXPECT_EQ(removed.data, id_7_succeeded);

    // A network without a component, or one the model lacks, logs nothing.
    m_manager->global_transponder_removed(7);
    // Network 7 lost its component above and 9 was not among the networks applied in SetUp, so
    // neither call finds anything to change.
    m_manager->global_transponder_added(9);
    EXPECT_EQ(last_instance(), before + 2);
}

TEST_F(manager_handlers, only_the_active_server_sends_the_mac_binding_update) {
    const tarnwick::mac_address mac = {0x00, 0x10, 0x5A, 0x20, 0x28, 0x38};
    const tarnwick::node_key node{'4', 0x0A010203};
    m_manager->set_active(false);
    m_manager->global_mac_binding_changed(mac, node);
    // The update would be sent within the call, so an empty list right after it is conclusive.
    EXPECT_TRUE(m_site->updates.empty());

    m_manager->set_active(true);
    m_manager->global_mac_binding_changed(mac, node);
    ASSERT_EQ(m_site->updates.size(), 1u);
    // Sixteen bytes: 101 as four bytes low byte first, the node's type '4', the address 0x0A010203
    // low byte first as 03 02 01 0A, the six MAC bytes in their own order, and a closing zero.
    const bytes expected = {101, 0, 0, 0, '4', 0x03, 0x02, 0x01, 0x0A, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38, 0};
    EXPECT_EQ(m_site->updates[0], expected);
    m_manager->set_active(false);
}

TEST_F(manager_handlers, the_container_counts_the_networks_and_takes_nothing) {
    IContainer* container = m_manager.get();
    LONG count = 0;
    EXPECT_EQ(container->ContainedCount(&count), S_OK);
    // The count covers the networks of the model, 7 and 8, although neither has a component yet.
    // The enumeration further down is narrower and gives only networks with a component, so the
    // two numbers may differ.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(container->ContainedCount(nullptr), E_POINTER);
    auto item = make_object<plain_object>();
    // S_FALSE is a success code that means no, so a caller must compare with S_OK and not use
    // SUCCEEDED. Insert itself fails, and a null object is reported as E_POINTER by both.
    EXPECT_EQ(container->CanInsert(item->GetUnknown()), S_FALSE);
    EXPECT_EQ(container->Insert(item->GetUnknown()), E_UNEXPECTED);
    EXPECT_EQ(container->CanInsert(nullptr), E_POINTER);
    EXPECT_EQ(container->Insert(nullptr), E_POINTER);

    m_manager->global_transponder_added(8);
    com_ptr<IEnumUnknown> networks;
    ASSERT_EQ(container->EnumContained(networks.put()), S_OK);
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    ASSERT_EQ(networks->Next(1, first.put(), &fetched), S_OK);
    com_ptr<ITransponderX> network;
    EXPECT_EQ(first->QueryInterface(IID_ITransponderX, network.put_void()), S_OK);
    com_ptr<IUnknown> second;
    EXPECT_EQ(networks->Next(1, second.put(), &fetched), S_FALSE) << "only network 8 has a component";
    // Takes the component off while the model still has the network, as TearDown clears only the
    // components of nodes.
    m_manager->global_transponder_removed(8);
}

TEST_F(manager_handlers, the_binder_finds_networks_and_legacy_nodes_by_key_and_mac) {
    IPelBinder* binder = m_manager.get();
    const tarnwick::node_key key{'4', 0x0A010203};
    const tarnwick::mac_address mac = {0x00, 0x10, 0x5A, 0x20, 0x28, 0x38};
    auto component = make_object<plain_object>();
    {
        // Called before the guard below is taken, because node() locks the model for itself.
        tarnwick::node::object* legacy = node(key, 7);
        tarnwick::model_guard lock;
        legacy->set_component(component->GetUnknown());
    }
    {
        // Only the MAC-to-node direction is entered. BindMac goes from the address to the node key
        // and from there to the node's component. Each lock is released with its scope, so the
        // binder is called with neither held.
        tarnwick::mac_bindings::guard bindings;
        tarnwick::mac_bindings::by_mac()[mac] = key;
    }
    m_manager->global_transponder_added(7);

    com_ptr<IPersist> bound;
    EXPECT_EQ(binder->BindMac(mac.data(), IID_IPersist, bound.put_void()), S_OK);
    // The component was registered as IUnknown, so the pointers are compared as IPersist, the
    // interface asked for.
    EXPECT_EQ(bound.get(), static_cast<IPersist*>(component.get()));
    bound.reset();
    EXPECT_EQ(binder->BindNode(key.type, key.address, IID_IPersist, bound.put_void()), S_OK);
    EXPECT_EQ(bound.get(), static_cast<IPersist*>(component.get()));
    com_ptr<ITransponderX> network;
    EXPECT_EQ(binder->BindTransponder(7, IID_ITransponderX, network.put_void()), S_OK);
    EXPECT_TRUE(network);

    // With exact set the result must be E_FAIL itself; otherwise any failure code is accepted.
    struct refused {
        const char* name;
        HRESULT result;
        bool exact;
    };
    const tarnwick::mac_address unbound = {1, 2, 3, 4, 5, 6};
    // Starts null and is shared by the refused calls, which must leave it null.
    void* out = nullptr;
    // The calls run while the array is being built, in the order written, so all results are in
    // before the loop looks at the first one.
    const refused cases[] = {
        {"a MAC address nothing is bound to", binder->BindMac(unbound.data(), IID_IPersist, &out), true},
        {"a MOKA address no unit has", binder->BindNode(128, 0x0A000009, IID_IPersist, &out), true},
        {"an RT3180 address no unit has", binder->BindNode(':', 0x0A000009, IID_IPersist, &out), true},
        {"a null out pointer", binder->BindNode(key.type, key.address, IID_IPersist, nullptr), false},
        {"a node the model lacks", binder->BindNode('4', 0x0A000009, IID_IPersist, &out), false},
        {"a network without component", binder->BindTransponder(8, IID_IUnknown, &out), false},
        {"a device the node lacks", binder->BindDevice(key.type, key.address, 200, 3, IID_IUnknown, &out),
         false},
    };
    for (const refused& c : cases) {
        if (c.exact) {
            EXPECT_EQ(c.result, E_FAIL) << c.name;
        }
        EXPECT_TRUE(FAILED(c.result)) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // For a network the null out pointer has its own code, E_POINTER, where the node case above
    // only promises a failure.
    EXPECT_EQ(binder->BindTransponder(7, IID_IUnknown, nullptr), E_POINTER);

    // The node's moniker binds to its component through the manager the object service hands out.
    m_provider->add(CLSID_PelManager, static_cast<IPelBinder*>(m_manager.get()));
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(pel::create_node_moniker(key, moniker.put()), S_OK);
    LPOLESTR text = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), S_OK);
    // The name is built from the key: type '4' gives qx410l and 0x0A010203 gives 10.1.2.3.
    EXPECT_EQ(std::u16string(text), u"pel:qx410l-10.1.2.3");
    // GetDisplayName allocates the text for the caller, so it is freed here, after the comparison
    // has made its own copy.
    CoTaskMemFree(text);
    com_ptr<IBindCtx> context;
    // The context carries the provider, and through it the moniker reaches the manager registered
    // two steps above. Without that entry it would have no binder to ask.
    ASSERT_EQ(CreateKrxBindCtx(static_cast<IServiceProvider*>(m_provider.get()), context.put()), S_OK);
    bound.reset();
    EXPECT_EQ(moniker->BindToObject(context.get(), nullptr, IID_IPersist, bound.put_void()), S_OK);
    EXPECT_EQ(bound.get(), static_cast<IPersist*>(component.get()));
    m_manager->global_transponder_removed(7);
}

TEST_F(manager_handlers, node_events_follow_the_node_component_and_its_ip_configuration) {
    const tarnwick::node_key key{'4', 0x0A010203};
    auto component = make_object<stand_in_node>();
    // Installed before the node is reported, because the component is attached through these hooks
    // while global_node_added runs.
    m_manager->set_hooks(std::make_unique<stand_in_hooks>(component.get()));
    auto sink = pel_test::make_object<pel_test::recording_sink>();
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(m_manager->FindConnectionPoint(IID_IIpHardwareModuleEvents, point.put()), S_OK);
    DWORD ip_cookie = 0;
    // The sink implements several event interfaces, so the cast picks the one for this point. The
    // same sink is advised on both points, which puts the calls of both into a single list.
    ASSERT_EQ(point->Advise(static_cast<IIpHardwareModuleEvents*>(sink.get()), &ip_cookie), S_OK);
    com_ptr<IConnectionPoint> redundant;
    ASSERT_EQ(m_manager->FindConnectionPoint(IID_IRedundantHardwareEvents, redundant.put()), S_OK);
    DWORD redundant_cookie = 0;
    ASSERT_EQ(redundant->Advise(static_cast<IRedundantHardwareEvents*>(sink.get()), &redundant_cookie), S_OK);
    // Drains first and then returns the names of all calls so far. The sink's list is not cleared,
    // so a later result includes earlier calls.
    auto methods = [&] {
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        std::vector<std::string> names;
        for (const pel_test::call& c : sink->calls())
            names.push_back(c.method);
        return names;
    };
    auto set_mask = [&](tarnwick::node::object* n, std::uint32_t mask) {
        tarnwick::model_guard lock;
        n->set_subnet_mask(mask);
    };

    // The network needs its component first, since that is what logs nodes joining and leaving.
    // Its own record is written before the counter is noted below and so does not count.
    m_manager->global_transponder_added(7);
    tarnwick::node::object* added = node(key, 7);
    const ULONG before = last_instance();
    m_manager->global_node_added(key, 7);
    EXPECT_EQ(last_instance(), before + 1) << "the network logs the node joining";
    EXPECT_EQ(methods(), std::vector<std::string>{}) << "no IP configuration: no IpNodeCreated";

    // From here to the wait there are five handler calls: two subnet changes, heartbeat lost,
    // heartbeat restored and removal. They lead to five deliveries, each of another method.
    set_mask(added, 0xFFFFFF00);
    m_manager->global_node_subnet_changed(key);
    component->subnet = make_object<stand_in_subnet>();
    m_manager->global_node_subnet_changed(key);
    m_manager->global_node_heartbeat_lost(key);
    m_manager->global_node_heartbeat_restored(key);
    m_manager->global_node_removed(key, 7);
    // Deliveries come in no guaranteed order.
    std::vector<std::string> delivered = methods();
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::string>{"IpInterfaceChanged", "IpNodeCreated", "IpNodeDestroyed",
                                                   "OnDeviceStatusChanged", "OnFaultDetected"}));
    // These calls carry the manager first and the moniker last, hence back(). That the fault event
    // arrived at all is settled by the comparison above.
    for (const pel_test::call& c : sink->calls()) {
        if (c.method == "OnFaultDetected") {
            EXPECT_EQ(c.arguments.back(), static_cast<IMoniker*>(component->name.get()));
        }
    }
    EXPECT_EQ(last_instance(), before + 2) << "the network logs the node leaving";
    {
        // The removal handler takes the component off but leaves the node in the model, so the
        // pointer can still be read here and TearDown can remove the node.
        tarnwick::model_guard lock;
        EXPECT_EQ(added->component(), nullptr);
    }

    EXPECT_EQ(point->Unadvise(ip_cookie), S_OK);
    EXPECT_EQ(redundant->Unadvise(redundant_cookie), S_OK);
    m_manager->global_transponder_removed(7);
}

TEST_F(manager_handlers, ip_nodes_are_the_nodes_with_an_ip_configuration) {
    auto configured = make_object<stand_in_node>();
    auto plain = make_object<stand_in_node>();
    tarnwick::node::object* with_mask = node({'4', 0x0A010203}, 7);
    tarnwick::node::object* without_mask = node({'4', 0x0A010204}, 7);
    {
        tarnwick::model_guard lock;
        with_mask->set_subnet_mask(0xFFFFFF00);
        with_mask->set_component(static_cast<IMonikerSource*>(configured.get()));
        without_mask->set_component(static_cast<IMonikerSource*>(plain.get()));
    }
    IIpHardwareModule* module = m_manager.get();
    EXPECT_EQ(module->EnumIpNodes(nullptr), E_POINTER);
    com_ptr<IEnumUnknown> nodes;
    ASSERT_EQ(module->EnumIpNodes(nodes.put()), S_OK);
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    ASSERT_EQ(nodes->Next(1, first.put(), &fetched), S_OK);
    com_ptr<IIpNode> ip_node;
    ASSERT_EQ(first->QueryInterface(IID_IIpNode, ip_node.put_void()), S_OK);
    EXPECT_EQ(ip_node.get(), static_cast<IIpNode*>(configured.get()));
    com_ptr<IUnknown> second;
    EXPECT_EQ(nodes->Next(1, second.put(), &fetched), S_FALSE);
}

} // namespace
