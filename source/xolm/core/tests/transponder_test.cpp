#include <xolm/core/enumerations.h>
#include <xolm/core/global_event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/transponder.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using tarnwick::node_key;
using tarnwick::transponder::object;

namespace {

constexpr DWORD long_wait = 60000;

// A node as the node object keeps its membership: a flow id for QX units of a mode-1 transponder, a count
// of delayed saves, and a removal that leaves the transponder and tells the global receivers.
class test_node : public tarnwick::referenced,
                  public tarnwick::global_list<test_node, tarnwick::node::traits>,
                  public tarnwick::node::member {
public:
    static test_node* create(node_key key, std::uint8_t network_id) {
        ensure_absent(key);
        auto* created = new test_node(key, network_id);
        created->add_ref();
        return created;
    }

    node_key key() const noexcept override { return global_list::key(); }
    void remove() override {
        object* left = held_transponder();
        const std::uint8_t id = left ? left->id() : 0;
        if (left)
            object::detach_node(left, this);
        tarnwick::fire<tarnwick::global_node_removed>(key(), id);
        release();
    }

    int saves = 0;
    int flow_choices = 0;

private:
    test_node(node_key key, std::uint8_t network_id) : global_list(this, key), member(network_id) {}

    void choose_flow_id() override {
        ++flow_choices;
        object* t = held_transponder();
        set_flow_id(t && t->mode() == 1 && tarnwick::is_qx_family(key().type) ? 2 : 0);
    }
    void save_later() override { ++saves; }
};
using nodes = tarnwick::global_list<test_node, tarnwick::node::traits>;
using transponders = tarnwick::global_list<object, tarnwick::transponder::traits>;

// Records what the global receivers and the transponders' sinks are told, as text, in one list.
class recorder : public tarnwick::global_event_sink, public tarnwick::transponder::event_sink {
public:
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void global_multicast_port_failed(std::uint32_t) override {}
    void global_node_added(node_key k, std::uint8_t id) override { record("node+ " + text(k), id); }
    void global_node_removed(node_key k, std::uint8_t id) override { record("node- " + text(k), id); }
    void global_node_heartbeat_ok(node_key) override {}
    void global_node_heartbeat_lost(node_key) override {}
    void global_node_heartbeat_faulted(node_key) override {}
    void global_node_heartbeat_restored(node_key) override {}
    void global_node_subnet_changed(node_key) override {}
    void global_mac_binding_changed(const tarnwick::mac_address&, node_key) override {}
    void global_transponder_added(std::uint8_t id) override { record("transponder+", id); }
    void global_transponder_removed(std::uint8_t id) override { record("transponder-", id); }
    void global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) override {}
    void node_added(node_key k) override { record("added " + text(k), -1); }
    void node_removed(node_key k) override { record("removed " + text(k), -1); }

    // What was recorded since the last call, sorted: events of one step arrive in no fixed order.
    std::vector<std::string> take() {
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> taken;
        taken.swap(m_calls);
        std::sort(taken.begin(), taken.end());
        return taken;
    }

private:
    static std::string text(node_key k) {
        WCHAR buffer[64];
        io::text::write_range out(buffer, 64);
        tarnwick::write_node_key(out, k);
        return krx::platform::to_utf8(std::u16string(buffer));
    }
    void record(std::string call, int id) {
        if (id >= 0)
            call += " " + std::to_string(id);
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }

    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Holds the model lock for the whole test, with a recorder as global receiver and sink of every
// transponder it makes; leaves no transponder, node or event behind.
class xolm_transponder_test : public ::testing::Test {
protected:
    void SetUp() override { tarnwick::register_receiver(&m_recorder); }
    void TearDown() override {
        nodes::for_each([](test_node* n) { n->remove(); });
        object::apply_networks({});
        EXPECT_EQ(transponders::count(), 0u);
        tarnwick::unregister_receiver(&m_recorder);
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    void apply(const std::vector<tarnwick::network_entry>& networks) {
        object::apply_networks(networks);
        transponders::for_each([&](object* t) { t->sinks().add(&m_recorder); });
    }
    static std::vector<std::uint8_t> ids() {
        std::vector<std::uint8_t> all;
        transponders::for_each([&](object* t) { all.push_back(t->id()); });
        return all;
    }
    static std::vector<node_key> members(std::uint8_t id) {
        std::vector<node_key> keys;
        for (tarnwick::node::member* n : transponders::get(id)->nodes())
            keys.push_back(n->key());
        return keys;
    }

    tarnwick::model_guard m_lock;
    recorder m_recorder;
};

const node_key a{tarnwick::unit_type::qx410l, 0x0A000001};
const node_key b{tarnwick::unit_type::rt3180, 0x0A000002};

TEST_F(xolm_transponder_test, a_taken_id_is_refused_and_leaves_the_list_as_it_was) {
    object* t = object::create(7);
    t->set_mode(1);
    try {
        object::create(7);
        FAIL() << "a second transponder 7";
    } catch (const transponders::already_exists_error& e) {
        WCHAR buffer[128];
        e.describe(buffer, 128);
        EXPECT_EQ(std::u16string(buffer), u"The tarnwick::transponder::object '7' already exists.");
    }
    EXPECT_EQ(ids(), std::vector<std::uint8_t>{7});
    EXPECT_EQ(transponders::get(7)->mode(), 1);
    object::remove(t);
    EXPECT_EQ(transponders::count(), 0u);
    EXPECT_EQ(m_recorder.take(), (std::vector<std::string>{"transponder+ 7", "transponder- 7"}));
}

TEST_F(xolm_transponder_test, applying_networks_creates_once_takes_the_last_mode_and_removes_the_rest) {
    apply({{3, 0}, {1, 1}, {3, 1}});
    EXPECT_EQ(ids(), (std::vector<std::uint8_t>{3, 1}));
    EXPECT_EQ(transponders::get(3)->mode(), 1);
    EXPECT_EQ(tarnwick::transponder::configured_networks(),
              (std::vector<tarnwick::network_entry>{{3, 0}, {1, 1}, {3, 1}}));
    EXPECT_EQ(m_recorder.take(), (std::vector<std::string>{"transponder+ 1", "transponder+ 3"}));

    apply({{1, 0}, {2, 0}});
    EXPECT_EQ(ids(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(transponders::get(1)->mode(), 0);
    EXPECT_EQ(m_recorder.take(), (std::vector<std::string>{"transponder+ 2", "transponder- 3"}));
}

TEST_F(xolm_transponder_test, an_empty_list_removes_every_transponder_with_its_nodes_only) {
    apply({{1, 1}, {2, 0}});
    test_node* in_1 = test_node::create(a, 1);
    test_node* in_2 = test_node::create(b, 2);
    test_node* outside = test_node::create({tarnwick::unit_type::moka, 9}, 5);
    in_1->set_network(1);
    in_2->set_network(2);
    m_recorder.take();

    apply({});
    EXPECT_EQ(transponders::count(), 0u);
    EXPECT_EQ(nodes::count(), 1u);
    EXPECT_EQ(nodes::find({tarnwick::unit_type::moka, 9}), outside);
    EXPECT_EQ(m_recorder.take(),
              (std::vector<std::string>{"node- qx410l-10.0.0.1 1", "node- rt3180-10.0.0.2 2",
                                        "transponder- 1", "transponder- 2"}));
}

TEST_F(xolm_transponder_test, a_move_tells_each_transponder_once_and_chooses_the_flow_id_again) {
    apply({{1, 1}, {2, 1}});
    m_recorder.take();
    test_node* n = test_node::create(a, 1);
    n->set_network(1);
    EXPECT_EQ(n->flow_id(), 2u);
    EXPECT_EQ(members(1), std::vector<node_key>{a});
    EXPECT_EQ(m_recorder.take(), std::vector<std::string>{"added qx410l-10.0.0.1"});

    // The same network again: nothing at all.
    n->set_network(1);
    EXPECT_EQ(n->saves, 1);
    EXPECT_EQ(n->flow_choices, 1);
    EXPECT_TRUE(m_recorder.take().empty());

    transponders::get(2)->set_mode(0);
    n->set_network(2);
    EXPECT_EQ(n->held_transponder(), transponders::get(2));
    EXPECT_EQ(n->network_id(), 2);
    EXPECT_EQ(n->flow_id(), 0u);
    EXPECT_EQ(n->flow_choices, 2);
    EXPECT_EQ(n->saves, 2);
    EXPECT_TRUE(members(1).empty());
    EXPECT_EQ(members(2), std::vector<node_key>{a});
    EXPECT_EQ(m_recorder.take(),
              (std::vector<std::string>{"added qx410l-10.0.0.1", "removed qx410l-10.0.0.1"}));
}

TEST_F(xolm_transponder_test, an_unconfigured_network_leaves_the_old_transponder_and_joins_none) {
    apply({{1, 1}});
    test_node* n = test_node::create(a, 1);
    n->set_network(1);
    m_recorder.take();
    // A transponder object of id 4 that is not configured is never joined.
    object* stray = object::create(4);
    n->set_network(4);
    EXPECT_EQ(n->held_transponder(), nullptr);
    EXPECT_EQ(n->network_id(), 4);
    EXPECT_TRUE(members(1).empty());
    EXPECT_TRUE(members(4).empty());
    EXPECT_EQ(m_recorder.take(), (std::vector<std::string>{"removed qx410l-10.0.0.1", "transponder+ 4"}));
    // Still none, but the reported id is kept and saved.
    n->set_network(6);
    EXPECT_EQ(n->network_id(), 6);
    EXPECT_EQ(n->saves, 3);
    EXPECT_TRUE(m_recorder.take().empty());
    object::remove(stray);
}

TEST_F(xolm_transponder_test, binding_stops_at_a_missing_network_and_keeps_what_was_bound) {
    apply({{1, 0}});
    test_node* first = test_node::create(a, 1);
    test_node* second = test_node::create(b, 3);
    try {
        tarnwick::node::bind_transponders<test_node>();
        FAIL() << "bound a node of a network without transponder";
    } catch (const transponders::not_found_error& e) {
        EXPECT_EQ(e.key, 3);
    }
    EXPECT_EQ(first->held_transponder(), transponders::get(1));
    EXPECT_EQ(second->held_transponder(), nullptr);
    EXPECT_THROW(second->transponder(), transponders::not_found_error);
    tarnwick::node::unbind_transponders<test_node>();
    EXPECT_EQ(first->held_transponder(), nullptr);
    EXPECT_EQ(first->transponder(), transponders::get(1));
    EXPECT_EQ(first->held_transponder(), transponders::get(1));
    first->unbind_transponder();
}

TEST_F(xolm_transponder_test, a_node_that_goes_while_a_member_leaves_the_transponder) {
    apply({{1, 0}});
    test_node* n = test_node::create(a, 1);
    n->set_network(1);
    n->release();
    EXPECT_TRUE(members(1).empty());
    EXPECT_EQ(nodes::count(), 0u);
}

} // namespace
