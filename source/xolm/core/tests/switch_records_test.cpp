#include <xolm/core/switch_records.h>

#include "fake_switch_modem.h"

#include <foundation/com/error.h>
#include <win/error.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;
using namespace tarnwick::switching;
using xolm_test::fake_modem;
using bytes = std::vector<std::uint8_t>;

std::uint32_t if_by_thousand(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

bytes block(std::uint8_t id, const bytes& payload) {
    bytes out{id, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Expected bytes, written from the record layouts: one record with its blocks.
bytes record(std::uint32_t address, std::initializer_list<bytes> blocks) {
    bytes body{static_cast<std::uint8_t>(blocks.size())};
    for (const bytes& block : blocks)
        body.insert(body.end(), block.begin(), block.end());
    const auto length = static_cast<std::uint16_t>(body.size());
    bytes out = cat(
        {{0x01}, be32(address), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}});
    for (std::uint8_t b : body)
        out.push_back(b);
    return out;
}
// Tuning, full form: carrier of the fixture (IF 1000, bit rate 0x100, power 5, QX4XX codes 2 1 1).
bytes tuning(std::uint32_t first, std::uint8_t key, std::uint8_t flags, std::uint32_t if_frequency = 1000) {
    return block(
        23,
        cat({be32(first),
             {static_cast<std::uint8_t>(if_frequency), static_cast<std::uint8_t>(if_frequency >> 8),
              static_cast<std::uint8_t>(if_frequency >> 16), static_cast<std::uint8_t>(if_frequency >> 24),
              0x00, 0x01, 0, 0, 0x05, 0x00, key, 0, flags, 2, 1, 1}}));
}
bytes clearing(std::uint8_t key, std::uint8_t flags) {
    return block(23, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, key, 0, flags, 0, 0, 0});
}
bytes pair(std::uint8_t kind, std::uint8_t key, std::uint32_t first, std::uint32_t second) {
    return cat({{kind, key}, be32(first), be32(second)});
}

// A modem face and its site on the test's stack: the site gives IF = RF - offset, or fails with its result;
// without a site GetKwsModemSite gives null.
class site_modem final : public krx::testing::notimpl<IKwsModem>,
                         public krx::testing::notimpl<IKwsModemSite> {
public:
    explicit site_modem(std::int64_t offset) : m_offset(offset) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IKwsModem)
            *out = static_cast<IKwsModem*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        ++asked;
        *site = has_site ? static_cast<IKwsModemSite*>(this) : nullptr;
        return S_OK;
    }

    HRESULT TxRfToIf(LONGLONG rf, LONGLONG* if_frequency) override {
        if (FAILED(result))
            return result;
        *if_frequency = rf - m_offset;
        return S_OK;
    }

    bool has_site = true;
    HRESULT result = S_OK;
    int asked = 0;

private:
    std::int64_t m_offset;
};

constexpr std::uint32_t mod_unit = 0x0A000001, d1_unit = 0x0A000002, d2_unit = 0x0A000003,
                        x_unit = 0x0A000004, y_unit = 0x0A000005;

class switch_records_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pool.create());
        m_extra_data[0] = 200; // QX4XX codes: modulation 1, rate 2, FEC type 1
        m_extra_data[1] = 1;
        m_extra_data[2] = 2;
        m_extra_data[3] = 1;
    }

    plan_device device_of(fake_modem& modem, ULONG flags = 1) {
        return {flags, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&modem)};
    }

    // Modulator M; new demodulator D1 (kind 2); old D2 (kind 4); list A: X with pairs; list C: Y.
    plan_entry plan(ULONG flags, bool same_demodulator = false) {
        plan_entry p{};
        p.modulator = static_cast<ISwitchableMod*>(&m);
        p.flags = flags;
        p.new_carrier = {1'000'000, 0x100, 5, {4, m_extra_data}};
        p.old_carrier = {2'000'000, 0x100, 5, {4, m_extra_data}};
        p.new_demodulator = device_of(d1);
        p.old_demodulator = same_demodulator ? device_of(d1) : device_of(d2);
        m_x = {1, 0x11, 0x12, 1, m_x_pairs, static_cast<ISwitchableDemod*>(&x)};
        m_y = {0, 0x21, 0x22, 0, nullptr, static_cast<ISwitchableDemod*>(&y)};
        p.a = {1, &m_x};
        p.b = {0, nullptr};
        p.c = {1, &m_y};
        return p;
    }

    bytes phase(switch_entry& entry, void (*write)(switch_entry&, mcm::datagram_writer&)) {
        mcm::datagram d(m_pool.acquire());
        mcm::datagram_writer w(d, mcm::multicast_request);
        write(entry, w);
        w.finish();
        return {d.begin + 3, d.end}; // the records
    }

    // A reply slot of the unit: received with the 'A' bytes, or not received.
    mcm::reply_slot slot(std::uint32_t address, const bytes* reply) {
        mcm::reply_slot s;
        s.address = address;
        if (reply) {
            s.reply = m_pool.acquire();
            std::memcpy(s.reply.data(), reply->data(), reply->size());
            s.length = static_cast<std::uint32_t>(reply->size());
            s.received = true;
        }
        return s;
    }

    mcm::buffer_pool m_pool{10ms};
    BYTE m_extra_data[4];
    plan_pair m_x_pairs[1] = {{0x13, 0x14}};
    plan_device m_x{}, m_y{};
    fake_modem m{mod_unit, 200, 1, 0};
    fake_modem d1{d1_unit, 203, 2, 2};
    fake_modem d2{d2_unit, 203, 3, 4};
    fake_modem x{x_unit, 201, 4, 2};
    fake_modem y{y_unit, 201, 5, 2};
};

TEST_F(switch_records_test, phase_datagrams_of_each_plan_form) {
    const struct {
        const char* what;
        ULONG flags;
        bool same;
        bool forced;
        bytes switch_records;
        bytes clear_records;
    } cases[] = {
        {"retuned modulator, different demodulators, two steps", 0, false, false,
         cat({record(mod_unit, {tuning(d1_unit, 0x01, 0x08)}),
              record(d1_unit, {tuning(mod_unit, 0x02, 0x08),
                               block(21, cat({{2}, pair(1, 0x02, 0x11, 0x12), pair(1, 0x02, 0x13, 0x14)}))}),
              record(x_unit, {tuning(mod_unit, 0x04, 0x08)})}),
         cat({record(d2_unit, {block(22, cat({{0x03, 0x01}, be32(mod_unit), {0x01, 0x00}}))}),
              record(y_unit, {clearing(0x05, 0x00)})})},
        {"kept modulator, different demodulators, single step, forced", single_step | keep_modulator, false,
         true,
         cat({record(d2_unit, {block(22, cat({{0x03, 0x01}, be32(mod_unit), {0x01, 0x00}}))}),
              record(d1_unit, {tuning(mod_unit, 0x02, 0x48),
                               block(21, cat({{2}, pair(1, 0x02, 0x11, 0x12), pair(1, 0x02, 0x13, 0x14)}))}),
              record(y_unit, {clearing(0x05, 0x40)}), record(x_unit, {tuning(mod_unit, 0x04, 0x48)})}),
         cat({record(d2_unit, {block(22, cat({{0x03, 0x01}, be32(mod_unit), {0x01, 0x00}}))}),
              record(y_unit, {clearing(0x05, 0x40)})})},
        {"same demodulator", 0, true, false,
         cat({record(mod_unit, {tuning(d1_unit, 0x01, 0x08)}),
              record(d1_unit, {tuning(mod_unit, 0x02, 0x08), block(21, cat({{3},
                                                                            pair(2, 0x02, 0x21, 0x22),
                                                                            pair(1, 0x02, 0x11, 0x12),
                                                                            pair(1, 0x02, 0x13, 0x14)}))}),
              record(x_unit, {tuning(mod_unit, 0x04, 0x08)})}),
         record(y_unit, {clearing(0x05, 0x00)})},
    };
    for (const auto& c : cases) {
        const plan_entry p = plan(c.flags, c.same);
        switch_entry entry = make_switch_entry(p, c.forced, if_by_thousand);
        EXPECT_EQ(phase(entry, write_switch_records), c.switch_records) << c.what;
        EXPECT_EQ(phase(entry, write_clear_records), c.clear_records) << c.what;
        EXPECT_EQ(entry.modulator_status, c.flags & keep_modulator ? done : not_sent) << c.what;
    }
}

TEST_F(switch_records_test, revert_and_partial_revert_datagrams) {
    const plan_entry p = plan(0);
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);
    const bytes remove_a =
        block(21, cat({{2}, pair(2, 0x02, 0x11, 0x12), pair(2, 0x02, 0x13, 0x14)})); // list A's pairs
    EXPECT_EQ(
        phase(entry, write_revert_records),
        cat({record(mod_unit, {tuning(d2_unit, 0x01, 0x18, 2000)}), // back to the old carrier, kind 4
             record(d1_unit, {clearing(0x02, 0x00), remove_a}),
             record(d2_unit, {block(22, cat({{0x03, 0x01}, be32(mod_unit), {0x01, 0x01}}))}),
             record(x_unit, {clearing(0x04, 0x00)}), record(y_unit, {tuning(mod_unit, 0x05, 0x08, 2000)})}));

    // X of list A did not switch: the new demodulator drops its pairs and X is cleared.
    EXPECT_EQ(phase(entry, write_partial_revert_records),
              cat({record(d1_unit, {tuning(mod_unit, 0x02, 0x08), remove_a}),
                   record(x_unit, {clearing(0x04, 0x00)})}));
    entry.a[0].status = done;
    EXPECT_EQ(phase(entry, write_partial_revert_records), record(d1_unit, {tuning(mod_unit, 0x02, 0x08)}));
}

TEST_F(switch_records_test, kind_4_new_demodulator_gets_only_an_attach_and_empty_lists_no_pairs) {
    fake_modem attached{d1_unit, 203, 2, 4};
    plan_entry p = plan(keep_modulator);
    p.new_demodulator = device_of(attached);
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);
    EXPECT_EQ(phase(entry, write_switch_records),
              cat({record(d1_unit, {block(22, cat({{0x02, 0x01}, be32(mod_unit), {0x01, 0x01}}))}),
                   record(x_unit, {tuning(mod_unit, 0x04, 0x08)})}));

    plan_entry bare = plan(keep_modulator);
    bare.a = {0, nullptr};
    switch_entry no_lists = make_switch_entry(bare, false, if_by_thousand);
    EXPECT_EQ(phase(no_lists, write_switch_records), record(d1_unit, {tuning(mod_unit, 0x02, 0x08)}));
}

TEST_F(switch_records_test, replies_settle_statuses_and_targets) {
    const bytes success{0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x00};
    const bytes failure{0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x07};
    const bytes malformed{0x00, 'A', 0x01, 0x05, 0x00};
    const struct {
        const char* what;
        bool forced;
        const bytes* x_reply; // list A device's unit
        std::uint32_t x_status;
        HRESULT x_hr;
        std::string x_log;
    } cases[] = {
        {"success", false, &success, done, S_OK, "apply 1000 1000000 active; notify true; "},
        {"failure", false, &failure, unit_failed, static_cast<HRESULT>(0x80041001), ""},
        {"no answer", false, nullptr, no_answer, static_cast<HRESULT>(0x80041002), ""},
        {"malformed", false, &malformed, unit_failed, static_cast<HRESULT>(0x80041001), ""},
        {"forced, no answer", true, nullptr, done, S_OK, "notify false; "},
        {"forced, failure", true, &failure, done, S_OK, "apply 1000 1000000 active; notify true; "},
    };
    for (const auto& c : cases) {
        x.log.clear();
        m.log.clear();
        d1.log.clear();
        const plan_entry p = plan(single_step);
        switch_entry entry = make_switch_entry(p, c.forced, if_by_thousand);
        settle_switch(entry, slot(mod_unit, &success));
        settle_switch(entry, slot(d1_unit, &success));
        settle_switch(entry, slot(x_unit, c.x_reply));
        EXPECT_EQ(entry.a[0].status, c.x_status) << c.what;
        EXPECT_EQ(x.log, c.x_log) << c.what;
        EXPECT_EQ(m.log, "apply 1000 1000000 active; notify true; ") << c.what;
        EXPECT_EQ(d1.log, "confirm; apply 1000 1000000 active; notify true; ") << c.what;
        // X is required: its failure fails the single-step entry.
        EXPECT_EQ(entry_outcome(entry), c.x_status == done ? all_done : failed) << c.what;

        HRESULT a[1] = {}, cc[1] = {};
        target_record target{E_FAIL, E_FAIL, E_FAIL, {1, a}, {0, nullptr}, {1, cc}};
        fill_target(entry, target);
        EXPECT_EQ(target.modulator, S_OK) << c.what;
        EXPECT_EQ(target.new_demodulator, S_OK) << c.what;
        EXPECT_EQ(target.old_demodulator, static_cast<HRESULT>(0x80041000)) << c.what;
        EXPECT_EQ(a[0], c.x_hr) << c.what;
        EXPECT_EQ(cc[0], static_cast<HRESULT>(0x80041000)) << c.what;
    }
}

TEST_F(switch_records_test, outcome_of_optional_device_and_unanswered_modulator) {
    plan_entry p = plan(single_step);
    m_x.flags = 0; // not required
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);
    const bytes success{0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x00};
    settle_switch(entry, slot(mod_unit, &success));
    settle_switch(entry, slot(d1_unit, &success));
    settle_switch(entry, slot(x_unit, nullptr));
    EXPECT_EQ(entry_outcome(entry), partly_done);

    switch_entry two_step = make_switch_entry(plan(0), false, if_by_thousand);
    m.log.clear();
    settle_switch(two_step, slot(mod_unit, nullptr));
    EXPECT_EQ(two_step.modulator_status, no_answer);
    EXPECT_EQ(m.log, "notify false; ");
    EXPECT_EQ(entry_outcome(two_step), all_done);

    // The revert: the modulator's unit answers now, so the new demodulator that was done is withdrawn.
    d1.log.clear();
    m.log.clear();
    settle_switch(two_step, slot(d1_unit, &success));
    d1.log.clear();
    settle_revert(two_step, slot(mod_unit, &success));
    EXPECT_EQ(two_step.modulator_status, done);
    EXPECT_EQ(two_step.new_carrier.demodulator.status, unit_failed);
    EXPECT_EQ(d1.log, "withdraw; ");
    EXPECT_EQ(m.log, "apply 2000 2000000 active; ");
}

TEST_F(switch_records_test, tuning_frequencies_come_from_each_modems_site) {
    // RF 14.0 GHz on the new carrier; each modem's site has its own converter offset.
    site_modem m_site{13'930'000'000}, d1_site{12'700'000'000}, x_site{12'800'000'000};
    m.modem = static_cast<IKwsModem*>(&m_site);
    d1.modem = static_cast<IKwsModem*>(&d1_site);
    x.modem = static_cast<IKwsModem*>(&x_site);
    plan_entry p = plan(0);
    p.new_carrier.Frequency = 14'000'000'000;
    switch_entry entry = make_switch_entry(p, false, rf_to_if);
    EXPECT_EQ(
        phase(entry, write_switch_records),
        cat({record(mod_unit, {tuning(d1_unit, 0x01, 0x08, 70'000'000)}),
             record(d1_unit, {tuning(mod_unit, 0x02, 0x08, 1'300'000'000),
                              block(21, cat({{2}, pair(1, 0x02, 0x11, 0x12), pair(1, 0x02, 0x13, 0x14)}))}),
             record(x_unit, {tuning(mod_unit, 0x04, 0x08, 1'200'000'000)})}));

    // A kind-2 device that answered is given the IF of its own site.
    const bytes success{0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x00};
    x.log.clear();
    settle_switch(entry, slot(x_unit, &success));
    EXPECT_EQ(x.log, "apply 1200000000 14000000000 active; notify true; ");

    // A carrier at 0 Hz is sent as IF 0 without asking any modem.
    const int asked = m_site.asked + d1_site.asked + x_site.asked;
    p.new_carrier.Frequency = 0;
    switch_entry off = make_switch_entry(p, false, rf_to_if);
    phase(off, write_switch_records);
    EXPECT_EQ(m_site.asked + d1_site.asked + x_site.asked, asked);
}

TEST_F(switch_records_test, a_modem_whose_site_cannot_convert_stops_the_datagram) {
    site_modem site{1'000};
    const struct {
        const char* what;
        bool modem_face;
        bool has_site;
        HRESULT result;
        HRESULT expected; // S_OK: bad_pointer
    } cases[] = {
        {"no modem face", false, true, S_OK, E_NOINTERFACE},
        {"no site", true, false, S_OK, S_OK},
        {"the site fails", true, true, E_UNEXPECTED, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        m.modem = c.modem_face ? static_cast<IKwsModem*>(&site) : nullptr;
        site.has_site = c.has_site;
        site.result = c.result;
        switch_entry entry = make_switch_entry(plan(0), false, rf_to_if);
        try {
            phase(entry, write_switch_records);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ::com::error& e) {
            EXPECT_EQ(e.hr, c.expected) << c.what;
        } catch (const bad_pointer&) {
            EXPECT_EQ(c.expected, S_OK) << c.what;
        }
    }
}

TEST_F(switch_records_test, a_device_without_the_switch_face_ends_before_anything_is_sent) {
    struct plain final : IUnknown {
        HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } other;
    plan_entry p = plan(0);
    m_y.object = &other;
    try {
        make_switch_entry(p, false, if_by_thousand);
        FAIL() << "no error";
    } catch (const ::com::error& e) {
        EXPECT_EQ(e.hr, E_NOINTERFACE);
    }
}

} // namespace

TEST(switch_request_check, null_or_mismatched_lists_are_refused) {
    using namespace tarnwick::switching;
    plan_device devices[3]{};
    plan_entry entries[2]{};
    entries[0].a = {2, devices};
    entries[1].c = {1, devices + 2};
    HRESULT results[3]{};
    target_record records[2]{};
    records[0].a = {2, results};
    records[1].c = {1, results + 2};
    const switch_plan plan{0, 2, entries};

    struct check_case {
        const char* name;
        std::function<void(switch_plan&, switch_targets&, target_record*)> change;
        HRESULT expected;
    };
    const check_case cases[] = {
        {"matching lists", [](switch_plan&, switch_targets&, target_record*) {}, S_OK},
        {"fewer targets than entries", [](switch_plan&, switch_targets& t, target_record*) { t.count = 1; },
         E_INVALIDARG},
        {"list a of another length",
         [](switch_plan&, switch_targets&, target_record* r) { r[0].a.count = 1; }, E_INVALIDARG},
        {"list b of another length",
         [](switch_plan&, switch_targets&, target_record* r) {
             r[1].b = {1, r[1].c.results};
         },
         E_INVALIDARG},
        {"list c of another length",
         [](switch_plan&, switch_targets&, target_record* r) { r[1].c.count = 0; }, E_INVALIDARG},
        {"no entries behind the count",
         [](switch_plan& p, switch_targets&, target_record*) { p.entries = nullptr; }, E_POINTER},
        {"no results behind a list count",
         [](switch_plan&, switch_targets&, target_record* r) { r[0].a.results = nullptr; }, E_POINTER},
        {"an empty plan", [](switch_plan& p, switch_targets& t, target_record*) { p.count = t.count = 0; },
         S_OK},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        switch_plan p = plan;
        target_record copy[2] = {records[0], records[1]};
        switch_targets t{2, copy};
        c.change(p, t, copy);
        EXPECT_EQ(check_switch_request(&p, &t), c.expected);
    }
    const switch_targets targets{2, records};
    EXPECT_EQ(check_switch_request(nullptr, &targets), E_POINTER);
    EXPECT_EQ(check_switch_request(&plan, nullptr), E_POINTER);
}
