// The demodulator allocation store: its operations with their registry values read back, the refusals by
// kind, a restart through the registry and through the backup entries, and values that do not parse.
#include <xolm/core/demodulator_store.h>

#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/device.h>
#include <xolm/core/switching.h>

#include <krx/platform/registry_store.h>
#include <modulekit/registry_key.h>
#include <win/error.h>
#include <win/text.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace {

namespace store = tarnwick::demodulator_allocations;
using krx::registry::_key;
using tarnwick::device_key;

constexpr std::uint32_t node_address = 0x0A000001;
const std::u16string demodulators = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Allocations\\Demodulators\\";

// A borrower: an identity and nothing more (no moniker source).
class owner final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    ULONG refs() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

class allocation_log : public tarnwick::device::modem::demodulator::event_sink {
public:
    explicit allocation_log(xolm_test::event_log& log) : m_log(log) {}
    void add_ref() override {}
    void release() override {}
    void allocation_changed() override { m_log.record("allocation_changed"); }

private:
    xolm_test::event_log& m_log;
};

// The values of one state's sub-key: name to data.
std::map<std::string, std::string> values(const WCHAR* state) {
    std::map<std::string, std::string> out;
    _key key;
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

std::string outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const tarnwick::switching::device_allocation_error& e) {
        return "kind " + std::to_string(e.reason);
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
    return "ok";
}

class demodulator_store_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        create('4', node_address);
        create('4', node_address + 1);
        tarnwick::model_guard lock;
        auto& d = tarnwick::device::find_demodulator(m_first);
        d.advise(&m_allocations);
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            tarnwick::device::find_demodulator(m_first).unadvise(&m_allocations);
        }
        store::clear();
        node_test::TearDown();
    }

    // Events of the first demodulator once the pool has run them.
    std::vector<std::string> events() {
        EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
        return m_log.take();
    }

    const device_key m_first{{'4', node_address}, 203, 2};
    const device_key m_second{{'4', node_address + 1}, 203, 2};
    allocation_log m_allocations{m_log};
    owner m_a;
    owner m_b;
};

using entries = std::map<std::string, std::string>;

TEST_F(demodulator_store_test, reserve_commit_release_move_the_registry_value) {
    const std::string first = "qx410l-10.0.0.1, 2, 203";
    store::reserve(m_first, &m_a);
    EXPECT_EQ(values(u"Reserved"), (entries{{first, "(none)"}}));
    EXPECT_TRUE(store::is_reserved(m_first));
    EXPECT_EQ(store::reserved_owner(m_first).get(), &m_a);
    EXPECT_EQ(events(), std::vector<std::string>{});

    store::commit(m_first, &m_a);
    EXPECT_EQ(values(u"Reserved"), entries{});
    EXPECT_EQ(values(u"Commited"), (entries{{first, "(none)"}}));
    EXPECT_EQ(store::size(), 1u);
    EXPECT_TRUE(store::is_committed_to(m_first, &m_a));
    EXPECT_FALSE(store::is_committed_to(m_first, &m_b));
    EXPECT_EQ(events(), std::vector<std::string>{"allocation_changed"});

    store::release(m_first, &m_a);
    EXPECT_EQ(values(u"Commited"), entries{});
    EXPECT_TRUE(store::is_free(m_first));
    EXPECT_EQ(events(), std::vector<std::string>{"allocation_changed"});
    // The store let its references go.
    EXPECT_EQ(m_a.refs(), 1u);

    store::update(m_first, &m_b);
    EXPECT_EQ(values(u"Commited"), (entries{{first, "(none)"}}));
    EXPECT_EQ(store::committed_owner(m_first).get(), &m_b);
    EXPECT_EQ(events(), std::vector<std::string>{"allocation_changed"});
}

TEST_F(demodulator_store_test, refusals_by_kind_change_nothing) {
    struct refusal_case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> call;
        std::string outcome;
    };
    const refusal_case cases[] = {
        {"commit of another owner's reservation", [&] { store::reserve(m_first, &m_a); },
         [&] { store::commit(m_first, &m_b); }, "kind 1"},
        {"commit without reservation", [] {}, [&] { store::commit(m_first, &m_a); }, "kind 1"},
        {"reserve of a reserved device", [&] { store::reserve(m_first, &m_a); },
         [&] { store::reserve(m_first, &m_b); }, "kind 3"},
        {"reserve of a committed device", [&] { store::update(m_first, &m_a); },
         [&] { store::reserve(m_first, &m_b); }, "kind 2"},
        {"allocation of a reserved device", [&] { store::reserve(m_first, &m_a); },
         [&] { store::update(m_first, &m_b); }, "kind 3"},
        {"allocation of a committed device", [&] { store::update(m_first, &m_a); },
         [&] { store::update(m_first, &m_a); }, "kind 2"},
        {"release by an owner that holds nothing", [&] { store::update(m_first, &m_a); },
         [&] { store::release(m_first, &m_b); }, "kind 0"},
        {"release of a modulator", [] {},
         [&] {
             store::release({{'4', node_address}, 202, 1}, &m_a);
         },
         "The specified device is not a demodulator."},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        store::clear();
        _key parent;
        parent.create(HKEY_LOCAL_MACHINE, demodulators.c_str());
        parent.delete_subkeys();
        c.setup();
        const auto reserved = values(u"Reserved");
        const auto committed = values(u"Commited");
        const std::size_t size = store::size();
        events();
        EXPECT_EQ(outcome(c.call), c.outcome);
        EXPECT_EQ(values(u"Reserved"), reserved);
        EXPECT_EQ(values(u"Commited"), committed);
        EXPECT_EQ(store::size(), size);
        EXPECT_EQ(events(), std::vector<std::string>{});
    }
}

TEST_F(demodulator_store_test, a_restart_loads_reservations_as_committed_without_owner) {
    store::reserve(m_first, &m_a);
    store::update(m_second, &m_b);
    store::clear();
    EXPECT_EQ(m_a.refs(), 1u);

    store::load();
    EXPECT_EQ(store::size(), 2u);
    EXPECT_TRUE(store::is_committed(m_first));
    EXPECT_FALSE(store::is_reserved(m_first));
    EXPECT_TRUE(store::is_committed(m_second));
    EXPECT_EQ(store::committed_owner(m_first).get(), nullptr);
    // Saved without a moniker: nothing to bind it to again.
    store::rebind_owners();
    EXPECT_EQ(store::committed_owner(m_first).get(), nullptr);
    // Only the owner itself may release what it holds: an unbound entry is nobody's.
    EXPECT_EQ(outcome([&] { store::release(m_first, &m_a); }), "kind 0");

    store::save_all();
    EXPECT_EQ(values(u"Reserved"), entries{});
    EXPECT_EQ(values(u"Commited"),
              (entries{{"qx410l-10.0.0.1, 2, 203", "(none)"}, {"qx410l-10.0.0.2, 2, 203", "(none)"}}));
}

// A start-up reads the allocations without writing: whatever keys are missing, the load makes none, so the
// hive does not change (no write transaction at start-up). Deleting a value makes no key either.
TEST_F(demodulator_store_test, loading_and_deleting_make_no_missing_key) {
    struct missing_case {
        const char* name;
        bool parent;
        const WCHAR* state; // the one state key made, with one value; null for none
        std::size_t loaded;
    };
    const missing_case cases[] = {
        {"no allocations key", false, nullptr, 0},
        {"no state keys", true, nullptr, 0},
        {"reservations only", true, u"Reserved", 1},
        {"allocations only", true, u"Commited", 1},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.name);
        store::clear();
        {
            _key parent;
            parent.create(HKEY_LOCAL_MACHINE, demodulators.c_str());
            parent.delete_subkeys();
            if (c.state) {
                _key state;
                state.create(parent, c.state);
                state.set_value(u"qx410l-10.0.0.1, 2, 203", u"(none)");
            }
        }
        if (!c.parent) {
            _key allocations;
            allocations.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Allocations",
                             KEY_ALL_ACCESS);
            allocations.delete_key(u"Demodulators", true);
        }
        krx::platform::registry_mark before;
        ASSERT_TRUE(krx::platform::machine_hive_mark(before));
        store::load();
        EXPECT_EQ(store::size(), c.loaded);
        krx::platform::registry_mark after;
        ASSERT_TRUE(krx::platform::machine_hive_mark(after));
        EXPECT_EQ(after, before);
    }
    // A commit deletes the reservation's value when no reservations key is left, and makes only the key it
    // writes.
    store::clear();
    {
        _key parent;
        parent.create(HKEY_LOCAL_MACHINE, demodulators.c_str());
        parent.delete_subkeys();
    }
    store::reserve(m_first, &m_a);
    {
        _key parent;
        parent.create(HKEY_LOCAL_MACHINE, demodulators.c_str());
        parent.delete_key(u"Reserved", true);
    }
    store::commit(m_first, &m_a);
    EXPECT_EQ(values(u"Commited"), (entries{{"qx410l-10.0.0.1, 2, 203", "(none)"}}));
    _key reserved;
    EXPECT_NE(
        outcome([&] { reserved.open(HKEY_LOCAL_MACHINE, (demodulators + u"Reserved").c_str(), KEY_READ); }),
        "ok");
}

TEST_F(demodulator_store_test, a_value_that_does_not_parse_is_skipped_and_the_rest_loaded) {
    {
        _key reserved;
        reserved.create(HKEY_LOCAL_MACHINE, (demodulators + u"Reserved").c_str());
        reserved.set_value(u"qx410l-10.0.0.1", u"(none)"); // no device part
        reserved.set_value(u"qx410l-10.0.0.1, 2, 203", u"(none)");
        reserved.set_value(u"qx410l-10.0.0.1, 9, 203", u"no-such-class:x");
        _key committed;
        committed.create(HKEY_LOCAL_MACHINE, (demodulators + u"Commited").c_str());
        committed.set_value(u"qx410l-10.0.0.1, 2, 203", u"(none)"); // the same device again
        committed.set_value(u"qx410l-10.0.0.2, 2, 203", u"(none)");
        committed.set_value(u"rubbish", u"(none)");
        committed.set_value(u"qx410l-10.0.0.2, 3, 205", u"(none)");
    }
    store::load();
    EXPECT_EQ(store::size(), 3u);
    EXPECT_TRUE(store::is_committed(m_first));
    EXPECT_TRUE(store::is_committed(m_second));
    EXPECT_TRUE(store::is_committed({{'4', node_address + 1}, 205, 3}));

    // The next save keeps every entry that was read.
    store::save_all();
    EXPECT_EQ(values(u"Commited"), (entries{{"qx410l-10.0.0.1, 2, 203", "(none)"},
                                            {"qx410l-10.0.0.2, 2, 203", "(none)"},
                                            {"qx410l-10.0.0.2, 3, 205", "(none)"}}));
}

TEST_F(demodulator_store_test, backup_entries_come_back_without_owner) {
    store::reserve(m_first, &m_a);
    store::update(m_second, &m_b);
    const std::vector<tarnwick::demodulator_allocation> saved = store::backup_entries();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].owner, u"");
    EXPECT_EQ(saved[0].state, store::reserved_state);
    EXPECT_EQ(saved[0].node, m_first.node);
    EXPECT_EQ(saved[0].device_type, 203);
    EXPECT_EQ(saved[0].device_number, 2u);
    EXPECT_EQ(saved[1].state, store::committed_state);

    store::clear();
    store::restore(saved);
    EXPECT_TRUE(store::is_reserved(m_first));
    EXPECT_TRUE(store::is_committed(m_second));
    EXPECT_EQ(store::committed_owner(m_second).get(), nullptr);
    store::release_owners();
    EXPECT_EQ(store::size(), 2u);
}

TEST_F(demodulator_store_test, a_free_demodulator_is_allocated_in_allocation_order) {
    const auto online = [](tarnwick::node::object* node) {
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
    };
    {
        tarnwick::model_guard lock;
        for (tarnwick::node::object* node : m_nodes)
            online(node);
    }
    tarnwick::device::set_allocatable(m_first, true);
    tarnwick::device::set_allocatable(m_second, true);
    tarnwick::device::count_failure(m_first);
    const std::vector<device_key> candidates{m_first, m_second};

    EXPECT_EQ(store::allocate_free(candidates, &m_a), m_second);
    EXPECT_TRUE(store::is_committed_to(m_second, &m_a));
    EXPECT_EQ(store::allocate_free(candidates, &m_b), m_first);
    EXPECT_EQ(outcome([&] { store::allocate_free(candidates, &m_b); }), "No free demodulators.");
    store::release(m_second, &m_a);
    EXPECT_EQ(store::allocate_free(candidates, &m_b), m_second);
}

} // namespace
