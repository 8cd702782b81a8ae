// The in-band policy and its distribution list in their registry, stream, COM and event forms, the
// manager's validation rules and the application lookup.
#include "onchannel_testing.h"

#include <distribution.h>
#include <policy.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace onchannel_test;
using onchannel::policy::application;
using onchannel::policy::settings;
namespace policy = onchannel::policy;
namespace distribution = onchannel::distribution;

constexpr std::uint32_t hub_address = 0x0A010203; // 10.1.2.3

std::u16string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const error& e) {
        WCHAR text[512];
        e.describe(text, 512);
        return text;
    }
    return u"(none)";
}

void set_text(HKEY key, const char16_t* name, const std::u16string& text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

void set_dword(HKEY key, const char16_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

class policy_forms : public ::testing::Test {
protected:
    void SetUp() override { fresh_key(m_key, u"PolicyTest"); }

    // A policy with every part set: extra bytes, rates, mixed enables, one application and one
    // distribution entry with a subnet and a null member.
    settings full_policy() {
        settings s;
        s.extra = {1, 2, 3};
        s.excess = 48000;
        s.minimum = 64000;
        s.maximum = 1544000;
        s.enable_load = policy::enabled;
        s.enable_pelp = policy::disabled;
        s.enable_manual = policy::inherit;
        s.enable_scheduled = policy::enabled;
        s.applications = {{3, policy::enabled, 64000, 512000}};
        policy::distribution_entry entry;
        entry.address = hub_address;
        entry.name = u"hub";
        entry.enabled = policy::enabled;
        entry.members = {m_monikers.make(u"alpha"), nullptr};
        s.distribution.emplace(hub_address, std::move(entry));
        return s;
    }

    // full_policy's stream form, field by field.
    static bytes full_stream() {
        field_bytes s;
        s.u32(48000).u32(64000).u32(1544000);
        s.u32(3).u8(1).u8(2).u8(3);
        s.u32(1).u32(0).u32(2).u32(1);
        s.u32(1).u8(3).u32(1).u32(64000).u32(512000);
        s.u32(1).u32(hub_address).u32(hub_address).u32(1).text(u"hub").u32(2).text(u"glue:alpha").u16(0);
        return s.data;
    }

    static std::u16string member_name(IMoniker* member) {
        if (!member)
            return u"(null)";
        com_ptr<IBindCtx> context;
        EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
        LPOLESTR text = nullptr;
        EXPECT_EQ(member->GetDisplayName(context.get(), nullptr, &text), S_OK);
        std::u16string name = text;
        CoTaskMemFree(text);
        return name;
    }

    static void expect_same(const settings& a, const settings& b) {
        EXPECT_EQ(a.extra, b.extra);
        EXPECT_EQ(a.excess, b.excess);
        EXPECT_EQ(a.minimum, b.minimum);
        EXPECT_EQ(a.maximum, b.maximum);
        EXPECT_EQ(a.enable_load, b.enable_load);
        EXPECT_EQ(a.enable_pelp, b.enable_pelp);
        EXPECT_EQ(a.enable_manual, b.enable_manual);
        EXPECT_EQ(a.enable_scheduled, b.enable_scheduled);
        ASSERT_EQ(a.applications.size(), b.applications.size());
        for (std::size_t i = 0; i < a.applications.size(); ++i) {
            EXPECT_EQ(a.applications[i].type, b.applications[i].type);
            EXPECT_EQ(a.applications[i].enable, b.applications[i].enable);
            EXPECT_EQ(a.applications[i].minimum, b.applications[i].minimum);
            EXPECT_EQ(a.applications[i].maximum, b.applications[i].maximum);
        }
        ASSERT_EQ(a.distribution.size(), b.distribution.size());
        for (auto i = a.distribution.begin(), j = b.distribution.begin(); i != a.distribution.end();
             ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_EQ(i->second.name, j->second.name);
            EXPECT_EQ(i->second.enabled, j->second.enabled);
            ASSERT_EQ(i->second.members.size(), j->second.members.size());
            for (std::size_t m = 0; m < i->second.members.size(); ++m)
                EXPECT_EQ(member_name(i->second.members[m].get()), member_name(j->second.members[m].get()));
        }
    }

    glue_monikers m_monikers;
    krx::registry::_key m_key;
};

TEST_F(policy_forms, absent_values_give_the_manager_defaults_or_zero_and_inherit) {
    struct expected {
        bool manager;
        std::int32_t minimum, maximum, excess;
        policy::ienable enable;
    };
    for (const expected& c : {expected{true, 64000, 1544000, 48000, policy::enabled},
                              expected{false, 0, 0, 0, policy::inherit}}) {
        SCOPED_TRACE(c.manager);
        settings s;
        s.load(m_key, c.manager);
        EXPECT_EQ(s.minimum, c.minimum);
        EXPECT_EQ(s.maximum, c.maximum);
        EXPECT_EQ(s.excess, c.excess);
        for (policy::ienable e : {s.enable_load, s.enable_pelp, s.enable_manual, s.enable_scheduled})
            EXPECT_EQ(e, c.enable);
        EXPECT_TRUE(s.extra.empty());
        EXPECT_TRUE(s.applications.empty());
        EXPECT_TRUE(s.distribution.empty());
    }
}

TEST_F(policy_forms, save_writes_the_texts_and_load_reads_them_back) {
    const settings saved = full_policy();
    saved.save(m_key);
    const struct {
        const char16_t* path;
        const char16_t* name;
        const char16_t* text;
    } values[] = {
        {u"", u"Policy-Minimum", u"64Kbps"},
        {u"", u"Policy-Maximum", u"1.544Mbps"},
        {u"", u"Policy-Excess", u"48Kbps"},
        {u"", u"Policy-Enable-Load", u"Enabled"},
        {u"", u"Policy-Enable-Pelp", u"Disabled"},
        {u"", u"Policy-Enable-Manual", u"Inherit"},
        {u"", u"Policy-Enable-Scheduled", u"Enabled"},
        {u"Policy-Applications", u"0", u"3, Enabled, 64Kbps, 512Kbps"},
        {u"DistributionList\\10.1.2.3", u"Enabled", u"Enabled"},
        {u"DistributionList\\10.1.2.3", u"Name", u"hub"},
        {u"DistributionList\\10.1.2.3", u"0", u"glue:alpha"},
        {u"DistributionList\\10.1.2.3", u"1", u"(none)"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(std::string(v.name, v.name + std::char_traits<char16_t>::length(v.name)));
        EXPECT_EQ(text_value(m_key, v.path, v.name), v.text);
    }
    BYTE extra[8];
    DWORD size = sizeof extra;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(m_key, u"Policy-Extra", nullptr, &type, extra, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes(extra, extra + size), (bytes{1, 2, 3}));

    settings loaded;
    loaded.load(m_key, true);
    expect_same(loaded, saved);
}

TEST_F(policy_forms, emptied_lists_leave_no_keys_behind) {
    settings s = full_policy();
    policy::distribution_entry other;
    other.address = 0x0A000001;
    other.enabled = policy::disabled;
    s.distribution.emplace(other.address, other);
    s.save(m_key);
    ASSERT_TRUE(key_exists(m_key, u"DistributionList\\10.0.0.1"));

    s.distribution.erase(other.address);
    s.save(m_key);
    EXPECT_FALSE(key_exists(m_key, u"DistributionList\\10.0.0.1"));
    EXPECT_TRUE(key_exists(m_key, u"DistributionList\\10.1.2.3"));

    s.applications.clear();
    s.distribution.clear();
    s.save(m_key);
    EXPECT_FALSE(key_exists(m_key, u"Policy-Applications"));
    EXPECT_FALSE(key_exists(m_key, u"DistributionList"));
}

TEST_F(policy_forms, stored_entries_load_with_their_rules) {
    krx::registry::_key entry;
    // No Enabled value: Disabled. Two names of one address: the first enumerated (names in order) is kept.
    entry.create(m_key, u"DistributionList\\10.0.0.007");
    set_text(entry, u"Name", u"first");
    set_dword(entry, u"Count", 1);
    set_text(entry, u"0", u"(none)");
    entry.create(m_key, u"DistributionList\\10.0.0.7");
    set_text(entry, u"Name", u"second");
    set_text(entry, u"Enabled", u"enabled");

    settings s;
    s.load(m_key, false);
    ASSERT_EQ(s.distribution.size(), 1u);
    const auto& loaded = s.distribution.at(0x0A000007);
    EXPECT_EQ(loaded.name, u"first");
    EXPECT_EQ(loaded.enabled, policy::disabled);
    ASSERT_EQ(loaded.members.size(), 1u);
    EXPECT_EQ(loaded.members[0].get(), nullptr);
}

TEST_F(policy_forms, values_of_the_wrong_form_fail_the_load) {
    const struct {
        const char16_t* name;
        DWORD type;
        std::u16string text;
        const char16_t* message;
    } cases[] = {
        {u"Policy-Minimum", REG_DWORD, u"", u"The value 'Policy-Minimum' had a bad value type."},
        {u"Policy-Maximum", REG_SZ, u"64", u"expected a unit specifier"},
        {u"Policy-Enable-Load", REG_SZ, u"xyz", u"Expected an enable label."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        SetUp();
        if (c.type == REG_DWORD)
            set_dword(m_key, c.name, 5);
        else
            set_text(m_key, c.name, c.text);
        settings s;
        EXPECT_EQ(message_of([&] { s.load(m_key, true); }), c.message);
    }
    // A malformed entry name fails the whole load.
    SetUp();
    krx::registry::_key entry;
    entry.create(m_key, u"DistributionList\\hub");
    settings s;
    EXPECT_NE(message_of([&] { s.load(m_key, true); }), u"(none)");
}

TEST(policy_texts, application_items_read_in_both_forms) {
    const struct {
        const char16_t* text;
        int type;
        policy::ienable enable;
        std::int32_t minimum, maximum;
    } cases[] = {
        {u"3, Enabled, 64Kbps, 512Kbps", 3, policy::enabled, 64000, 512000},
        {u"4, disabled, 1Mbps, 2.048Mbps", 4, policy::disabled, 1000000, 2048000},
        {u"5, true, 64Kbps, 32Kbps, 128Kbps", 5, policy::enabled, 32000, 128000},
        {u"6, false, 64Kbps, 32Kbps, 128Kbps", 6, policy::disabled, 32000, 128000},
        // Neither form: what was read before the failure stays.
        {u"7, Enabled, 64Kbps", 7, policy::enabled, 64000, -1},
        {u"9; Enabled", 9, policy::inherit, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        application item{0, policy::inherit, -1, -1};
        policy::read_application(c.text, item);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.enable, c.enable);
        EXPECT_EQ(item.minimum, c.minimum);
        EXPECT_EQ(item.maximum, c.maximum);
    }
}

TEST(policy_texts, labels_read_by_their_longest_shared_start) {
    const struct {
        const char16_t* text;
        policy::ienable value;
        std::size_t consumed;
    } cases[] = {
        {u"Enabled", policy::enabled, 7},     {u"enabled", policy::enabled, 7}, {u"DIS", policy::disabled, 3},
        {u"Inheritance", policy::inherit, 7}, {u"En", policy::enabled, 2},
    };
    for (const auto& c : cases) {
        io::text::input in(c.text);
        EXPECT_EQ(policy::read_enable(in), c.value);
        EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
    }
    EXPECT_EQ(std::u16string(policy::label(3)), u"(invalid)");
    EXPECT_EQ(std::u16string(policy::label(-1)), u"(invalid)");
}

TEST_F(policy_forms, the_stream_form_matches_its_bytes_and_reads_back) {
    com_ptr<IStream> stream = stream_of({});
    full_policy().write(stream.get());
    EXPECT_EQ(content_of(stream.get()), full_stream());

    settings read;
    com_ptr<IStream> in = stream_of(full_stream());
    read.read(in.get());
    EXPECT_EQ(unread(in.get()), 0u);
    expect_same(read, full_policy());
}

TEST_F(policy_forms, reading_adds_entries_and_keeps_the_held_one_of_an_address) {
    settings held;
    policy::distribution_entry mine;
    mine.address = hub_address;
    mine.name = u"mine";
    held.distribution.emplace(hub_address, mine);
    policy::distribution_entry other;
    other.address = 0x0A000001;
    held.distribution.emplace(other.address, other);

    com_ptr<IStream> in = stream_of(full_stream());
    held.read(in.get());
    EXPECT_EQ(held.distribution.size(), 2u);
    EXPECT_EQ(held.distribution.at(hub_address).name, u"mine");
    EXPECT_EQ(held.minimum, 64000);
}

TEST_F(policy_forms, a_member_name_of_260_characters_is_refused) {
    field_bytes s;
    s.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    s.u32(1).u32(1).u32(1).u32(1).text(u"").u32(1).text(std::u16string(260, u'a'));
    settings read;
    com_ptr<IStream> in = stream_of(s.data);
    EXPECT_NE(message_of([&] { read.read(in.get()); }), u"(none)");
}

TEST(policy_record, validation_stops_at_the_first_broken_rule) {
    IBS_APPLICATION_POLICY fine{3, policy::enabled, 64000, 128000};
    const struct {
        LONG minimum, maximum;
        IBS_APPLICATION_POLICY item;
        const char16_t* message;
    } cases[] = {
        {0, 128000, fine, u"Minimum bitrate must be greater than zero."},
        {-5, 128000, fine, u"Minimum bitrate must be greater than zero."},
        {64000, 32000, fine, u"Maximum bitrate must be greater or equal than the minimum."},
        {64000, 64000, {0, policy::enabled, 0, 0}, u"Application type cannot be zero."},
        {64000, 64000, {3, policy::enabled, 0, 1}, u"Application minimum bitrate must be greater than zero."},
        {64000,
         64000,
         {3, policy::enabled, 9, 8},
         u"Application maximum bitrate must be greater or equal to the minimum."},
        {64000, 64000, fine, u"(none)"},
    };
    for (const auto& c : cases) {
        IBS_APPLICATION_POLICY item = c.item;
        IBS_POLICY record{};
        record.Minimum = c.minimum;
        record.Maximum = c.maximum;
        record.ApplicationCount = 1;
        record.Applications = &item;
        EXPECT_EQ(message_of([&] { policy::validate(record); }), c.message);
    }
}

TEST_F(policy_forms, assign_leaves_out_inherit_and_copy_out_sorts) {
    settings s = full_policy();
    IBS_APPLICATION_POLICY items[] = {
        {9, policy::enabled, 1000, 2000}, {4, policy::inherit, 1, 2}, {2, policy::disabled, 3000, 4000}};
    BYTE extra[] = {7};
    IBS_POLICY record{};
    record.Extra = {1, extra};
    record.Minimum = 1;
    record.Maximum = 2;
    record.ApplicationCount = 3;
    record.Applications = items;
    s.assign(record);
    // Without distribution entries the list held stays.
    EXPECT_EQ(s.distribution.size(), 1u);

    IBS_POLICY out{};
    s.copy_out(out);
    EXPECT_EQ(bytes(out.Extra.Data, out.Extra.Data + out.Extra.Size), bytes{7});
    ASSERT_EQ(out.ApplicationCount, 2u);
    EXPECT_EQ(out.Applications[0].Type, 2);
    EXPECT_EQ(out.Applications[1].Type, 9);
    ASSERT_EQ(out.DistributionCount, 1u);
    EXPECT_EQ(out.Distribution[0].Address, hub_address);
    EXPECT_EQ(std::u16string(out.Distribution[0].Name), u"hub");
    ASSERT_EQ(out.Distribution[0].MemberCount, 2u);
    EXPECT_EQ(member_name(out.Distribution[0].Members[0]), u"glue:alpha");
    EXPECT_EQ(out.Distribution[0].Members[1], nullptr);

    // Entries given replace the list; Inherit ones are left out.
    IBS_DISTRIBUTION_ENTRY entries[2] = {};
    entries[0] = {0x0A000001, const_cast<LPWSTR>(u"one"), policy::enabled, 0, nullptr};
    entries[1] = {0x0A000002, const_cast<LPWSTR>(u"two"), policy::inherit, 0, nullptr};
    record.DistributionCount = 2;
    record.Distribution = entries;
    s.assign(record);
    ASSERT_EQ(s.distribution.size(), 1u);
    EXPECT_EQ(s.distribution.begin()->second.name, u"one");
    policy::free_record(out);
}

TEST(policy_record, the_changed_event_carries_the_given_record) {
    BYTE extra[] = {0xAA, 0xBB};
    IBS_APPLICATION_POLICY items[] = {{5, policy::inherit, 64000, 128000}};
    IBS_POLICY record{};
    record.Extra = {2, extra};
    record.Excess = 1;
    record.Minimum = 2;
    record.Maximum = 3;
    record.EnableLoad = 0;
    record.EnablePelp = 1;
    record.EnableManual = 2;
    record.EnableScheduled = 1;
    record.ApplicationCount = 1;
    record.Applications = items;
    BYTE buffer[1024];
    std::memset(buffer, 0xEE, sizeof buffer);
    io::binary::output out(buffer, sizeof buffer);
    policy::write_changed_event(record, out);
    field_bytes expected;
    expected.u32(2).u8(0xAA).u8(0xBB).u32(1).u32(2).u32(3).u32(0).u32(1).u32(2).u32(1);
    expected.u32(1).u8(5).u8(0).u8(0).u8(0).u32(2).u32(64000).u32(128000);
    EXPECT_EQ(bytes(out.begin(), out.cursor()), expected.data);

    // Extra bytes beyond the buffer: what fitted stays, the overflow is raised.
    std::vector<BYTE> large(1020, 1);
    record.Extra = {static_cast<ULONG>(large.size()), large.data()};
    io::binary::output small(buffer, sizeof buffer);
    EXPECT_THROW(policy::write_changed_event(record, small), io::overflow);
    EXPECT_EQ(small.cursor() - small.begin(), 4 + 1020);
}

TEST(policy_lookup, the_first_item_of_a_type_grants_within_its_bounds) {
    const std::vector<application> list = {
        {3, policy::enabled, 64000, 256000}, {3, policy::disabled, 0, 0}, {4, policy::disabled, 1, 2}};
    const struct {
        std::uint8_t type;
        std::int32_t lower, upper;
        policy::lookup result;
        std::int32_t granted_lower, granted_upper;
    } cases[] = {
        {3, 0, 0, policy::granted, 256000, 256000},
        {3, 32000, 512000, policy::granted, 64000, 256000},
        {3, 100000, 0, policy::granted, 100000, 256000},
        {4, 5, 5, policy::refused, 5, 5},
        {7, 5, 5, policy::not_found, 5, 5},
    };
    for (const auto& c : cases) {
        std::int32_t lower = c.lower;
        std::int32_t upper = c.upper;
        EXPECT_EQ(policy::find_application(list, c.type, lower, upper), c.result);
        EXPECT_EQ(lower, c.granted_lower);
        EXPECT_EQ(upper, c.granted_upper);
    }
}

TEST(policy_lookup, a_subnet_resolves_against_the_manager) {
    settings manager;
    manager.minimum = 64000;
    manager.maximum = 1544000;
    manager.excess = 48000;
    manager.enable_load = policy::enabled;
    manager.enable_pelp = policy::disabled;
    manager.applications = {{5, policy::enabled, 64000, 256000}};
    settings subnet;
    subnet.maximum = 512000;
    subnet.enable_load = policy::inherit;
    subnet.enable_pelp = policy::inherit;
    subnet.applications = {{6, policy::enabled, 1000, 2000}};

    policy::switch_limits limits = policy::load_switch_limits(subnet, manager);
    EXPECT_EQ(limits.minimum, 64000);
    EXPECT_EQ(limits.maximum, 512000);
    EXPECT_EQ(limits.excess, 48000);
    EXPECT_TRUE(limits.allowed);
    manager.enable_load = policy::inherit;
    EXPECT_FALSE(policy::load_switch_limits(subnet, manager).allowed);

    const struct {
        policy::ienable subnet_pelp, manager_pelp;
        std::uint8_t type;
        policy::lookup result;
        std::int32_t granted;
    } cases[] = {
        // Inherit follows the manager's gate.
        {policy::inherit, policy::disabled, 5, policy::refused, 0},
        {policy::inherit, policy::enabled, 5, policy::granted, 256000},
        // The subnet's own item before the manager's; a type neither lists is not found.
        {policy::enabled, policy::disabled, 6, policy::granted, 2000},
        {policy::enabled, policy::disabled, 7, policy::not_found, 0},
        {policy::disabled, policy::enabled, 6, policy::refused, 0},
    };
    for (const auto& c : cases) {
        subnet.enable_pelp = c.subnet_pelp;
        manager.enable_pelp = c.manager_pelp;
        std::int32_t lower = 0;
        std::int32_t upper = 0;
        EXPECT_EQ(policy::find_effective_application(subnet, manager, c.type, lower, upper), c.result);
        EXPECT_EQ(upper, c.granted);
    }
}

TEST_F(policy_forms, member_lookup_binds_the_subnets_of_an_enabled_entry) {
    policy::distribution_list list;
    auto add = [&](std::uint32_t address, policy::ienable enabled, std::vector<com_ptr<IMoniker>> members) {
        policy::distribution_entry entry;
        entry.address = address;
        entry.enabled = enabled;
        entry.members = std::move(members);
        list.emplace(address, std::move(entry));
    };
    add(1, policy::enabled, {m_monikers.make(u"alpha"), m_monikers.make(u"beta"), m_monikers.make(u"alpha")});
    add(2, policy::disabled, {m_monikers.make(u"alpha")});
    add(3, policy::enabled, {nullptr});
    add(4, policy::enabled, {m_monikers.make(u"missing")});
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);

    distribution::subnet_set found;
    EXPECT_TRUE(distribution::find_members(list, 1, context.get(), found));
    ASSERT_EQ(found.size(), 2u);
    com_ptr<IUnknown> alpha;
    found[0]->QueryInterface(IID_IUnknown, alpha.put_void());
    EXPECT_EQ(alpha.get(), m_monikers.subnet(u"alpha"));

    distribution::subnet_set none;
    EXPECT_TRUE(distribution::find_members(list, 2, context.get(), none));
    EXPECT_FALSE(distribution::find_members(list, 9, context.get(), none));
    EXPECT_TRUE(none.empty());

    auto failure = [&](std::uint32_t address) {
        try {
            distribution::find_members(list, address, context.get(), none);
        } catch (const com::error& e) {
            return e.hr;
        }
        return S_OK;
    };
    EXPECT_EQ(failure(3), E_UNEXPECTED);
    EXPECT_EQ(failure(4), MK_E_NOOBJECT);
}

} // namespace
