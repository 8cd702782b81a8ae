// IKwsIbModule on the manager, in process: switch requests checked before anything is switched, the
// demodulators lent to an owner (RT3180 stand-ins that keep their allocation, legacy devices of the model in
// the allocation store and its registry values) and the transfer of routes between the modulators' nodes.
// The modem objects are stand-ins that the hooks map to the model's devices.
#include "allocatable_demodulator.h"
#include "manager.h"

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlenum.h>
#include <win/objbase.h>
#include <win/text.h>
#include <xolm/core/demodulator_store.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace store = tarnwick::demodulator_allocations;
using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using tarnwick::device_key;
using entries = std::map<std::string, std::string>;

const std::u16string demodulators = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Allocations\\Demodulators\\";
constexpr std::uint32_t first_address = 0x7F010001; // loopback: whatever the model sends stays here
constexpr std::uint8_t network = 7;

// An object that is only an identity: an owner, a modem of the module, or an object of another module.
// It answers IKwsDemodulator so that the manager can hand it out as a demodulator.
class plain final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKwsDemodulator)
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

// An RT3180 demodulator: keeps its own allocation.
class rt3180_demodulator final : public pel::IAllocatableDemodulator {
public:
    explicit rt3180_demodulator(unsigned failures, bool available = true)
        : m_failures(failures), m_available(available) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKwsDemodulator && iid != pel::IID_IAllocatableDemodulator)
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<pel::IAllocatableDemodulator*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

    bool is_available(IKrxAllocator*) override { return m_available; }
    unsigned failure_count() override { return m_failures; }
    void allocate(IKrxAllocator* owner) override { record("allocate", owner); }
    void reserve(IKrxAllocator* owner) override { record("reserve", owner); }
    void commit(IKrxAllocator* owner) override { record("commit", owner); }
    void release(IKrxAllocator* owner) override { record("release", owner); }

    std::vector<std::string> calls;
    std::vector<IKrxAllocator*> owners;

private:
    void record(const char* call, IKrxAllocator* owner) {
        calls.push_back(call);
        owners.push_back(owner);
    }

    unsigned m_failures;
    bool m_available;
    std::atomic<ULONG> m_refs{1};
};

// The modem objects of the module: stand-ins mapped to the model's devices both ways; the switch counted.
class stand_in_hooks : public pel::manager_hooks {
public:
    void add(IUnknown* modem, const device_key& key) { m_modems.push_back({modem, key}); }

    std::optional<device_key> legacy_device_key(IUnknown* modem) override {
        for (const auto& [object, key] : m_modems)
            if (object == modem)
                return key;
        return std::nullopt;
    }
    void query_device_component(const device_key& device, REFIID iid, void** object) override {
        for (const auto& [modem, key] : m_modems)
            if (key == device) {
                com::check(modem->QueryInterface(iid, object));
                return;
            }
        pel::manager_hooks::query_device_component(device, iid, object);
    }
    HRESULT execute_switch(KWS_SWITCH_PLAN*, KWS_SWITCH_TARGETS*) override {
        ++switches;
        return S_OK;
    }

    int switches = 0;

private:
    std::vector<std::pair<IUnknown*, device_key>> m_modems;
};

entries values(const WCHAR* state) {
    entries out;
    krx::registry::_key key;
    try {
        key.open(HKEY_LOCAL_MACHINE, (demodulators + state).c_str(), KEY_READ);
    } catch (const error&) {
        return out;
    }
    WCHAR name[260];
    for (DWORD i = 0; key.enum_value_name(i, name, 260); ++i) {
        std::u16string data;
        key.query_value(name, data);
        out[krx::platform::to_utf8(name)] = krx::platform::to_utf8(data);
    }
    return out;
}

template <class I>
I* as(IUnknown* object) {
    return reinterpret_cast<I*>(object);
}

class manager_ib_module : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"PEL");
        for (const char16_t* state : {u"Reserved", u"Commited"})
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (demodulators + state).c_str());

        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        auto hooks = std::make_unique<stand_in_hooks>();
        m_hooks = hooks.get();
        m_manager->set_hooks(std::move(hooks));
        m_hooks->add(&m_legacy[0], m_keys[0]);
        m_hooks->add(&m_legacy[1], m_keys[1]);

        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{network, 0}});
        for (const device_key& key : m_keys)
            m_nodes.push_back(tarnwick::node::object::create(key.node, network));
    }
    void TearDown() override {
        store::clear();
        {
            tarnwick::model_guard lock;
            for (tarnwick::node::object* node : m_nodes)
                node->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        if (m_manager)
            m_manager->Terminate();
    }

    // Both nodes report in and their demodulators may be lent.
    void make_allocatable() {
        {
            tarnwick::model_guard lock;
            for (tarnwick::node::object* node : m_nodes) {
                const std::uint32_t a = node->key().address;
                const std::uint8_t report[] = {std::uint8_t(a >> 24),
                                               std::uint8_t(a >> 16),
                                               std::uint8_t(a >> 8),
                                               std::uint8_t(a),
                                               1,
                                               0,
                                               0,
                                               '4',
                                               0};
                node->apply_report(report);
            }
        }
        for (const device_key& key : m_keys)
            tarnwick::device::set_allocatable(key, true);
    }

    // The candidates as the switching service hands them in.
    com_ptr<IEnumUnknown> candidates(std::vector<IUnknown*> objects) {
        com_ptr<IEnumUnknown> list;
        EXPECT_EQ(krx::com::create_enumerator(objects, list.put()), S_OK);
        return list;
    }

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<pel::CManager> m_manager;
    stand_in_hooks* m_hooks = nullptr;
    const device_key m_keys[2] = {{{'4', first_address}, 203, 2}, {{'4', first_address + 1}, 203, 2}};
    plain m_legacy[2];
    std::vector<tarnwick::node::object*> m_nodes;
};

TEST_F(manager_ib_module, a_switch_request_is_checked_before_anything_is_switched) {
    using tarnwick::switching::plan_device;
    plan_device devices[2] = {};
    HRESULT results[2] = {};
    KWS_SWITCH_ENTRY entry{};
    entry.a = {2, devices};
    KWS_SWITCH_TARGET target{};
    target.a = {2, results};
    KWS_SWITCH_PLAN plan{0, 1, &entry};
    KWS_SWITCH_TARGETS targets{1, &target};

    KWS_SWITCH_TARGET short_a = target;
    short_a.a.count = 1;
    KWS_SWITCH_TARGET extra_c = target;
    extra_c.c = {1, results};
    KWS_SWITCH_TARGET two[2] = {target, target};
    KWS_SWITCH_TARGETS none{1, nullptr};
    struct refused {
        const char* what;
        KWS_SWITCH_PLAN* plan;
        KWS_SWITCH_TARGETS targets;
        bool null_targets;
        HRESULT expected;
    } cases[] = {
        {"no plan", nullptr, targets, false, E_POINTER},
        {"no target list", &plan, targets, true, E_POINTER},
        {"a count with no records", &plan, none, false, E_POINTER},
        {"more targets than entries", &plan, {2, two}, false, E_INVALIDARG},
        {"fewer results than list A holds", &plan, {1, &short_a}, false, E_INVALIDARG},
        {"results for an empty list C", &plan, {1, &extra_c}, false, E_INVALIDARG},
    };
    for (refused& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_manager->ExecuteSwitch(c.plan, c.null_targets ? nullptr : &c.targets), c.expected);
    }
    EXPECT_EQ(m_hooks->switches, 0) << "nothing switched";

    EXPECT_EQ(m_manager->ExecuteSwitch(&plan, &targets), S_OK);
    EXPECT_EQ(m_hooks->switches, 1);

    // The manager's own hooks run the channel operation: an entry without a modulator ends it before
    // anything is sent.
    m_manager->set_hooks(std::make_unique<pel::manager_hooks>());
    EXPECT_EQ(m_manager->ExecuteSwitch(&plan, &targets), E_POINTER);
}

TEST_F(manager_ib_module, the_available_rt3180_demodulator_with_fewest_failures_is_allocated) {
    plain owner;
    rt3180_demodulator worn(2);
    rt3180_demodulator fresh(0);
    rt3180_demodulator busy(0, false);
    make_allocatable();
    auto list = candidates({&worn, &busy, &m_legacy[0], &fresh});
    com_ptr<IUnknown> chosen;
    ASSERT_EQ(m_manager->AllocateFreeDemodulator(list.get(), as<IKrxAllocator>(&owner),
                                                 reinterpret_cast<IKwsDemodulator**>(chosen.put())),
              S_OK);
    EXPECT_EQ(chosen.get(), static_cast<IUnknown*>(static_cast<pel::IAllocatableDemodulator*>(&fresh)));
    EXPECT_EQ(fresh.calls, std::vector<std::string>{"allocate"});
    EXPECT_EQ(fresh.owners, std::vector<IKrxAllocator*>{as<IKrxAllocator>(&owner)});
    EXPECT_TRUE(worn.calls.empty());
    EXPECT_TRUE(busy.calls.empty());
    EXPECT_EQ(store::size(), 0u) << "the legacy candidate stays free";

    // The lending of one demodulator goes to its own face.
    auto* demodulator = as<IKwsDemodulator>(static_cast<pel::IAllocatableDemodulator*>(&worn));
    EXPECT_EQ(m_manager->ReserveDemodulator(as<IKrxAllocator>(&owner), demodulator), S_OK);
    EXPECT_EQ(m_manager->CommitDemodulator(as<IKrxAllocator>(&owner), demodulator), S_OK);
    EXPECT_EQ(m_manager->ReleaseDemodulator(as<IKrxAllocator>(&owner), demodulator), S_OK);
    EXPECT_EQ(worn.calls, (std::vector<std::string>{"reserve", "commit", "release"}));
    EXPECT_EQ(m_manager->AllocateDemodulator(as<IKrxAllocator>(&owner), demodulator), E_NOINTERFACE)
        << "only a legacy demodulator is allocated at once";
}

TEST_F(manager_ib_module, legacy_demodulators_are_lent_through_the_store) {
    plain a;
    plain b;
    plain foreign;
    auto* owner_a = as<IKrxAllocator>(&a);
    auto* owner_b = as<IKrxAllocator>(&b);
    make_allocatable();

    // A reservation holds the first demodulator: the free one is the second, committed at once.
    ASSERT_EQ(m_manager->ReserveDemodulator(owner_a, as<IKwsDemodulator>(&m_legacy[0])), S_OK);
    EXPECT_EQ(values(u"Reserved"), (entries{{"qx410l-127.1.0.1, 2, 203", "(none)"}}));
    com_ptr<IUnknown> chosen;
    ASSERT_EQ(m_manager->AllocateFreeDemodulator(candidates({&m_legacy[0], &foreign, &m_legacy[1]}).get(),
                                                 owner_b, reinterpret_cast<IKwsDemodulator**>(chosen.put())),
              S_OK);
    EXPECT_EQ(chosen.get(), &m_legacy[1]);
    EXPECT_TRUE(store::is_committed_to(m_keys[1], &b));
    EXPECT_EQ(values(u"Commited"), (entries{{"qx410l-127.1.0.2, 2, 203", "(none)"}}));
    chosen.reset();
    EXPECT_NE(m_manager->AllocateFreeDemodulator(candidates({&m_legacy[0], &m_legacy[1]}).get(), owner_a,
                                                 reinterpret_cast<IKwsDemodulator**>(chosen.put())),
              S_OK)
        << "no free demodulator left";
    EXPECT_EQ(chosen.get(), nullptr);

    // Only the owner that reserved commits, and only the owner releases.
    EXPECT_FALSE(SUCCEEDED(m_manager->CommitDemodulator(owner_b, as<IKwsDemodulator>(&m_legacy[0]))));
    EXPECT_EQ(m_manager->CommitDemodulator(owner_a, as<IKwsDemodulator>(&m_legacy[0])), S_OK);
    EXPECT_TRUE(store::is_committed_to(m_keys[0], &a));
    EXPECT_EQ(values(u"Reserved"), entries{});
    EXPECT_FALSE(SUCCEEDED(m_manager->AllocateDemodulator(owner_b, as<IKwsDemodulator>(&m_legacy[0]))));
    EXPECT_FALSE(SUCCEEDED(m_manager->ReleaseDemodulator(owner_b, as<IKwsDemodulator>(&m_legacy[0]))));
    EXPECT_EQ(m_manager->ReleaseDemodulator(owner_a, as<IKwsDemodulator>(&m_legacy[0])), S_OK);
    EXPECT_TRUE(store::is_free(m_keys[0]));
    EXPECT_EQ(m_manager->AllocateDemodulator(owner_b, as<IKwsDemodulator>(&m_legacy[0])), S_OK);
    EXPECT_EQ(values(u"Commited"),
              (entries{{"qx410l-127.1.0.1, 2, 203", "(none)"}, {"qx410l-127.1.0.2, 2, 203", "(none)"}}));

    // An object of no legacy device is not lent by the store.
    EXPECT_EQ(m_manager->ReserveDemodulator(owner_a, as<IKwsDemodulator>(&foreign)), E_NOINTERFACE);
    EXPECT_EQ(m_manager->ReserveDemodulator(nullptr, as<IKwsDemodulator>(&foreign)), E_POINTER);
    EXPECT_EQ(m_manager->AllocateFreeDemodulator(nullptr, owner_a,
                                                 reinterpret_cast<IKwsDemodulator**>(chosen.put())),
              E_POINTER);
}

TEST_F(manager_ib_module, routes_move_from_the_old_modulators_node_to_the_new_ones) {
    using tarnwick::node::route;
    {
        tarnwick::model_guard lock;
        m_nodes[0]->set_routes({route{true, 0x0A010000, 0xFFFF0000, 7, 2, true, false, true},
                                route{true, 0x0A030000, 0xFFFF0000, 7, 2, false, false, false}});
    }
    ULONG networks[] = {0x0A010000, 0xFFFF0000};
    ASSERT_EQ(m_manager->TransferRoutes(as<IKwsModulator>(&m_legacy[0]), as<IKwsModulator>(&m_legacy[1]), 1,
                                        networks, FALSE),
              S_OK);
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(m_nodes[0]->routes(),
                  (std::vector<route>{{false, 0x0A010000, 0xFFFF0000, 7, 2, true, false, true},
                                      {true, 0x0A030000, 0xFFFF0000, 7, 2, false, false, false}}));
        EXPECT_EQ(m_nodes[1]->routes(),
                  (std::vector<route>{{true, 0x0A010000, 0xFFFF0000, 0, 1, true, false, true}}));
    }

    // With no old modulator a new route comes with no flags.
    ULONG other[] = {0x0A040000, 0xFFFF0000};
    ASSERT_EQ(m_manager->TransferRoutes(nullptr, as<IKwsModulator>(&m_legacy[0]), 1, other, FALSE), S_OK);
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(m_nodes[0]->routes().back(),
                  (route{true, 0x0A040000, 0xFFFF0000, 0, 1, false, false, false}));
    }

    plain foreign;
    EXPECT_EQ(m_manager->TransferRoutes(nullptr, nullptr, 1, other, FALSE), DISP_E_EXCEPTION)
        << "a new modulator is required";
    EXPECT_EQ(m_manager->TransferRoutes(nullptr, as<IKwsModulator>(&foreign), 1, other, FALSE),
              E_NOINTERFACE);
    EXPECT_EQ(m_manager->TransferRoutes(nullptr, as<IKwsModulator>(&m_legacy[1]), 1, nullptr, FALSE),
              E_POINTER);
}

TEST_F(manager_ib_module, a_search_context_needs_a_modulator_of_this_module) {
    plain modulator;
    IKrxSearchContext* context = reinterpret_cast<IKrxSearchContext*>(&modulator);
    EXPECT_EQ(m_manager->CreateDemodSearchContext(as<IKwsModulator>(&modulator), &context), E_NOINTERFACE);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(m_manager->CreateDemodSearchContext(nullptr, &context), E_POINTER);
    EXPECT_EQ(m_manager->Reserved(), E_NOTIMPL);
}

} // namespace
