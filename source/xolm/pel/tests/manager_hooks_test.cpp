// The order of the manager's steps, in process, through hooks that record each call: the later parts slot
// in where the steps call them. Load's loaders each swallow their own error; Stop waits for every queued
// event with no lock held.
#include "event_fakes.h"
#include "manager.h"
#include "transponder.h"

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <own_network.h>
#include <win/text.h>
#include <xolm/core/error.h>
#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/transponder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

// Locked because entries come from the test's thread and also from the thread that runs queued
// events.
struct call_log {
    std::mutex lock;
    std::vector<std::string> calls;
    void add(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Reads and empties the list in one locked step, so each check sees exactly the calls since
    // the previous one and none is lost in between.
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
};

// Serves both unit lists; the name in front of each entry tells them apart in the shared log.
class recording_units : public pel::unit_list_hook {
public:
    recording_units(call_log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void load(const krx::registry::_key&) override { m_log.add(m_name + " load"); }
    void save(krx::registry::_key&) override { m_log.add(m_name + " save"); }
    void bind_sites(IBindCtx*) override { m_log.add(m_name + " bind_sites"); }
    void release_sites() override { m_log.add(m_name + " release_sites"); }
    void connect() override { m_log.add(m_name + " connect"); }
    void disconnect() override { m_log.add(m_name + " disconnect"); }
    void stop_timers() override { m_log.add(m_name + " stop_timers"); }
    void clear() override { m_log.add(m_name + " clear"); }

private:
    call_log& m_log;
    std::string m_name;
};

class recording_hooks : public pel::manager_hooks {
public:
    explicit recording_hooks(call_log& log) : m_log(log), m_moka(log, "moka"), m_rt3180(log, "rt3180") {}
    // The name is read while the model lock is held. The log's own lock is taken inside it, which
    // cannot deadlock because adding an entry takes no other lock.
    void create_node_component(tarnwick::node_key key) override {
        tarnwick::model_guard lock;
        if (const tarnwick::node::object* node = tarnwick::node::object::find(key))
            m_log.add("node component " + krx::platform::to_utf8(node->name()));
    }
    void create_transponder_component(tarnwick::transponder::object& transponder) override {
        m_log.add("transponder component " + std::to_string(transponder.id()));
    }
    // Notes the call before it throws, so the log shows that it was reached. That Load still
    // returns S_OK with the other loaders listed after it shows that the error stayed with this
    // loader.
    void load_allocations() override {
        m_log.add("load_allocations");
        throw generic_error(u"damaged allocations");
    }
    void bind_allocations(IBindCtx*) override { m_log.add("bind_allocations"); }
    void rebind_allocations() override { m_log.add("rebind_allocations"); }
    void unbind_allocations() override { m_log.add("unbind_allocations"); }
    void clear_allocations() override { m_log.add("clear_allocations"); }
    void load_mac_bindings() override { m_log.add("load_mac_bindings"); }
    void start_poller() override { m_log.add("start_poller"); }
    void stop_poller(std::uint32_t wait_ms) override {
        // The poller is waited for without the model lock: another thread can take it meanwhile.
        bool taken = false;
        // A thread of its own makes the attempt, because the question is whether others can get
        // the lock, not the caller. The join settles the answer before it is logged and makes the
        // plain bool readable here.
        std::thread([&] {
            tarnwick::model_guard lock;
            taken = true;
        }).join();
        m_log.add("stop_poller " + std::to_string(wait_ms) + (taken ? " unlocked" : " locked"));
    }
    // The references point at members, so they are valid for as long as the manager keeps these
    // hooks.
    pel::unit_list_hook& moka_units() override { return m_moka; }
    pel::unit_list_hook& rt3180_units() override { return m_rt3180; }

private:
    call_log& m_log;
    recording_units m_moka;
    recording_units m_rt3180;
};

// A queued event that takes its time, as a slow delivery does.
struct slow_event : tarnwick::event {
    explicit slow_event(call_log& log) : m_log(log) {}
    void run() override {
        // Long enough that a Stop which did not wait would return before the entry below is
        // written.
        std::this_thread::sleep_for(300ms);
        m_log.add("slow event ran");
    }
    call_log& m_log;
};

class manager_hooks_test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"PEL");

        // Network 2 with its nodes, and the MOKA list's key only.
        krx::registry::_key key;
        krx::registry::open_module_key(key);
        key.set_value(u"NetworkConfigs", u"2:M&C");
        key.set_value(u"BasePort", DWORD{0});
        // A node as the model's save writes it; the Transponder value is the caller's.
        auto write_node = [](const WCHAR* name, auto transponder) {
            krx::registry::_key node;
            krx::registry::open_module_key(node, u"Nodes\\%s", name);
            // The argument's type selects the overload: DWORD{2} is stored as a number and u"2" as
            // a string, which is the wrong type the loader has to cope with.
            node.set_value(u"Transponder", transponder);
            node.set_value(u"Name", u"hub");
            node.set_value(u"SubnetMask", DWORD{0xFFFFFF00});
            const BYTE version[24] = {};
            // A failure leaves only this lambda, but it counts as fatal for SetUp, so the test
            // body is skipped all the same.
            ASSERT_EQ(RegSetValueExW(node, u"Version", 0, REG_BINARY, version, sizeof version),
                      ERROR_SUCCESS);
        };
        // Listed before the one that loads: a name that does not parse, a Transponder value of another type.
        write_node(u"qx402l_10.0.0.2", DWORD{2});
        write_node(u"qx404i-10.0.0.3", u"2");
        write_node(u"qx410l-10.0.0.1", DWORD{0x0102}); // the low 8 bits name the network
        krx::registry::_key moka;
        krx::registry::open_module_key(moka, u"moka");

        CComObjectCached<pel::CManager>* made = nullptr;
        ASSERT_EQ(CComObjectCached<pel::CManager>::CreateInstance(&made), S_OK);
        m_manager = made;
        // The hooks are in place before a test calls Initialize or Load, so no step can run
        // without being recorded.
        m_manager->set_hooks(std::make_unique<recording_hooks>(m_log));
    }
    // Only ends the manager. A test that loads the model unloads it again itself.
    void TearDown() override {
        if (m_manager)
            m_manager->Terminate();
    }

    // Declared before the manager and so destroyed after it, which keeps the log valid for the
    // hooks that refer to it.
    call_log m_log;
    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<pel::CManager> m_manager;
};

TEST_F(manager_hooks_test, every_step_calls_the_later_parts_in_its_order) {
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(m_manager->Load(), S_OK);
    // A list without its key (rt3180) loads too: it keeps nothing then.
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"load_allocations", "load_mac_bindings", "moka load", "rt3180 load",
                                        "node component hub", "transponder component 2"}));
    {
        tarnwick::model_guard lock;
        // Three nodes were written and one is left: the two that could not be read were skipped
        // without keeping the third from loading.
        EXPECT_EQ(tarnwick::node::object::count(), 1u);
        tarnwick::node::object* node = tarnwick::node::object::find({'4', 0x0A000001});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->network_id(), 2u);
    }
    const pel::CManager& manager = *m_manager;
    EXPECT_EQ(manager.heartbeat_interval(), 2500u);
    EXPECT_EQ(manager.heartbeat_timeout(), 10250u);
    EXPECT_EQ(manager.heartbeat_debounce(), 10u);

    ASSERT_EQ(m_manager->Bind(nullptr), S_OK);
    ASSERT_EQ(m_manager->Connect(), S_OK);
    ASSERT_EQ(m_manager->Start(), S_OK);
    EXPECT_TRUE(m_manager->model_running());
    ASSERT_EQ(m_manager->Update(), S_OK);
    // Four steps give six entries. Only the rt3180 list is asked to bind sites, and the
    // allocations are bound after it.
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"rt3180 bind_sites", "bind_allocations", "moka connect",
                                        "rt3180 connect", "start_poller", "rebind_allocations"}));

    {
        // The event is queued under the model lock, and the scope ends before Stop so that Stop
        // does not run with the lock held here.
        tarnwick::model_guard lock;
        tarnwick::fire<slow_event>(m_log);
    }
    ASSERT_EQ(m_manager->Stop(), S_OK);
    EXPECT_FALSE(m_manager->model_running());
    // The lists stop in the reverse of their loading order, rt3180 first. The last entry is
    // present only because Stop did not return before the queued event had run.
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"rt3180 stop_timers", "moka stop_timers",
                                                      "stop_poller 300000 unlocked", "slow event ran"}));

    ASSERT_EQ(m_manager->Save(), S_OK);
    ASSERT_EQ(m_manager->Disconnect(), S_OK);
    ASSERT_EQ(m_manager->Unbind(), S_OK);
    ASSERT_EQ(m_manager->Unload(), S_OK);
    // Saving follows the loading order, while disconnecting and clearing go backwards. The
    // allocations are unbound before the sites are released, the mirror of binding them after the
    // sites.
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"moka save", "rt3180 save", "rt3180 disconnect", "moka disconnect",
                                        "unbind_allocations", "rt3180 release_sites", "rt3180 clear",
                                        "moka clear", "clear_allocations"}));
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(tarnwick::node::object::count(), 0u);
        EXPECT_EQ(tarnwick::transponder::object::count(), 0u);
    }
    // Unload empties the model but keeps what Save stored.
    HKEY stored = nullptr;
    // Opened with the plain registry call because it fails on a missing key, whereas
    // open_module_key creates one, as SetUp relies on for moka.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\qx410l-10.0.0.1",
                            0, KEY_READ, &stored),
              ERROR_SUCCESS);
    RegCloseKey(stored);
}

TEST_F(manager_hooks_test, disconnect_without_connect_leaves_the_model_receivers_alone) {
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    // Only differences from this number are compared, so it does not matter who else holds
    // references.
    const LONG before = m_manager->m_dwRef;
    ASSERT_EQ(m_manager->Disconnect(), S_OK);
    // A Disconnect that released the model's reference without a Connect having taken it would
    // show here as one less.
    EXPECT_EQ(m_manager->m_dwRef, before);
    ASSERT_EQ(m_manager->Connect(), S_OK);
    EXPECT_EQ(m_manager->m_dwRef, before + 1); // the model's reference
    ASSERT_EQ(m_manager->Disconnect(), S_OK);
    EXPECT_EQ(m_manager->m_dwRef, before);
}

TEST_F(manager_hooks_test, load_gives_every_transponder_its_component) {
    // The recording hooks only note the call and attach nothing, so the base class's hooks are put
    // back to give the transponder its real component.
    m_manager->set_hooks(std::make_unique<pel::manager_hooks>());
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(m_manager->Load(), S_OK);
    com_ptr<IUnknown> component;
    EXPECT_NO_THROW(pel::transponder_components::query(2, IID_IUnknown, component.put_void()));
    EXPECT_TRUE(component);
    // Gives the test's own reference back before Unload, so that it does not keep the component
    // alive past the model.
    component.reset();
    EXPECT_EQ(m_manager->Unload(), S_OK);
}

// The receiver binds its port on every address: the test runs in a network namespace of its own, where no
// other program can hold either port.
TEST_F(manager_hooks_test, a_base_port_change_restarts_the_receiver_on_the_new_port) {
    if (!xolm_test::in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(m_manager->Load(), S_OK);
    const std::uint16_t first = 40000;
    const std::uint16_t second = first + 1;
    // Set after Load, because SetUp stored a BasePort of 0 and Start is to use this port instead.
    tarnwick::settings::set_base_port(first);
    ASSERT_EQ(m_manager->Start(), S_OK);
    // The port may be bound only some time after the call that asks for it, so this polls up to
    // 6000 times at 10 ms, about a minute, and then answers with a last comparison.
    auto bound_to = [&](std::uint16_t port) {
        for (int i = 0; i < 6000 && m_manager->receiver().bound_port() != port; ++i)
            std::this_thread::sleep_for(10ms);
        return m_manager->receiver().bound_port() == port;
    };
    EXPECT_TRUE(bound_to(first));
    tarnwick::settings::set_base_port(second);
    // Changing the setting is one step and restarting the receiver another. The call goes through
    // the base class, the view the model has of the manager.
    static_cast<tarnwick::manager&>(*m_manager).restart_receiver(second);
    EXPECT_TRUE(bound_to(second));
    EXPECT_EQ(m_manager->Stop(), S_OK);
    // After Stop the receiver reports port 0, which stands for not bound.
    EXPECT_EQ(m_manager->receiver().bound_port(), 0u);
    EXPECT_EQ(m_manager->Unload(), S_OK);
}

// Deliveries queued to the manager's sinks before Stop arrive before Stop returns, and Stop waits for them
// holding neither the module-wide lock nor the model lock.
TEST_F(manager_hooks_test, stop_returns_after_every_delivery_queued_to_the_sinks) {
    ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
    ASSERT_EQ(m_manager->Load(), S_OK);
    ASSERT_EQ(m_manager->Start(), S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(m_manager->FindConnectionPoint(IID_IContainerEvents, point.put()), S_OK);
    com_ptr<pel_test::recording_sink> sinks[2] = {make_object<pel_test::recording_sink>(),
                                                  make_object<pel_test::recording_sink>()};
    DWORD cookies[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The gate is closed before the sink is connected, so none of the deliveries fired below
        // can finish early.
        sinks[i]->set_gate(false);
        ASSERT_EQ(point->Advise(sinks[i]->GetUnknown(), &cookies[i]), S_OK);
    }
    com_ptr<pel_test::argument> item = make_object<pel_test::argument>();
    m_manager->fire_Inserted(item->node());
    m_manager->fire_Removed(item->node());
    // One arrival at each sink is enough to know that deliveries are under way and held when Stop
    // begins.
    for (auto& sink : sinks)
        ASSERT_TRUE(sink->wait_for_arrivals(1));

    // Atomic because it is read while the other thread still runs. The plain stop_result is read
    // only after the join.
    std::atomic<bool> stopped{false};
    HRESULT stop_result = E_FAIL;
    std::thread stopper([&] {
        stop_result = m_manager->Stop();
        stopped.store(true);
    });
    // Gives the other thread time to get into its wait; with the gates closed, Stop must not have
    // returned by then.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(stopped.load());
    // Both locks are taken while the gates are still closed. If Stop held one of them this thread
    // would block here, the gates would stay closed and the test would hang.
    m_manager->Lock();
    { tarnwick::model_guard model_lock; }
    m_manager->Unlock();
    for (auto& sink : sinks)
        sink->set_gate(true);
    stopper.join();
    EXPECT_EQ(stop_result, S_OK);
    // Each delivery is a work item of its own: their order is the pool's.
    IUnknown* const manager = m_manager->GetUnknown();
    for (auto& sink : sinks)
        EXPECT_THAT(sink->calls(),
                    ::testing::UnorderedElementsAre(pel_test::call{"Inserted", {manager, item->node()}},
                                                    pel_test::call{"Removed", {manager, item->node()}}));
    // Disconnects the sinks before the module is unloaded.
    for (DWORD cookie : cookies)
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(m_manager->Unload(), S_OK);
}

} // namespace
