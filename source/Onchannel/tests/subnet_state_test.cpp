// The in-band subnet's stored forms: registry values and sub-keys, session texts, the backup stream, the
// current-state block and the home-change record, each against hand-written bytes or texts.
#include "onchannel_testing.h"

#include <subnet_state.h>

#include <foundation/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace onchannel_test;
using onchannel::session;
using onchannel::subnet_state;

// Packs the first octet highest, so ip(10, 1, 0, 1) is 0x0A010001. The unsigned type keeps the
// shift by 24 defined for octets above 127.
constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// Turns a thrown error into true. An exception of another type is not caught here, so it fails the
// test instead of passing as an expected refusal.
bool fails(const std::function<void()>& call) {
    try {
        call();
    } catch (const error&) {
        return true;
    }
    return false;
}

// The stored size counts bytes and includes the closing null: "-15dBm" takes (6 + 1) * 2 = 14. A
// failed ASSERT leaves this helper only; the calling test runs on.
void set_text(HKEY key, const char16_t* name, const std::u16string& text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

// A value that is absent, not REG_BINARY or larger than the buffer comes back as the single byte
// 0xEE, which no expectation here contains, so the comparison fails visibly.
bytes binary_value(HKEY key, const char16_t* name) {
    BYTE data[2048];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return {0xEE};
    return {data, data + size};
}

// Builds a reference from a moniker alone, with a null object. The state's stored forms need the
// name, so no live device is required.
template <class T>
krx::object_ref<T> ref_of(com_ptr<IMoniker> moniker) {
    return krx::object_ref<T>(nullptr, moniker.get());
}

// References are compared by display name, since the one read back is not the same moniker object
// as the one saved.
std::u16string name_of(const krx::link<IKwsDemodulator>& ref) {
    return onchannel::display_name_of(ref.moniker());
}

// Gives each test a key prepared in SetUp, and switched() as the common filled state whose
// expected texts and bytes the tests spell out. A change to switched() has to be followed in those
// texts, in backup_bytes and in the two record layouts of the last test.
class subnet_state_forms : public ::testing::Test {
protected:
    void SetUp() override { fresh_key(m_key, u"InbandSubnetTest"); }

    // A switched subnet: every reference, two sessions, one secondary, one domain extra.
    subnet_state switched() {
        subnet_state s;
        s.modulator = ref_of<IKwsIbModulator>(m_glue.make(u"mod"));
        // Powers are hundredths of a dBm: -1250 is saved as "-12.50dBm" and appears in the byte
        // forms as the 16-bit pattern 0xFB1E.
        s.home_power = -1250;
        s.home_extra = {1, 2};
        s.home_bit_rate = 128000;
        s.home_frequency = 1200000000;
        s.home_modulator = ref_of<IKwsIbModulator>(m_glue.make(u"hmod"));
        s.home_demodulator = ref_of<IKwsDemodulator>(m_glue.make(u"hdem"));
        s.policy.extra = {9};
        s.type = onchannel::type_automatic;
        s.status = onchannel::status_switched;
        s.slot = ref_of<IKwsSlot>(m_glue.make(u"slot"));
        s.power = -900;
        s.extra = {3};
        s.bit_rate = 512000;
        s.primary_allocated = true;
        s.primary = ref_of<IKwsDemodulator>(m_glue.make(u"dem"));
        s.frequency = 1300000000;
        s.bandwidth = 700000;
        s.secondaries.push_back({true, ref_of<IKwsDemodulator>(m_glue.make(u"sec"))});
        // The two sessions cover both list shapes: one destination with an id, and no destination
        // with id 0. The fields are a small number, the source address, the destinations, the id
        // and the bit rate.
        s.sessions.push_back({3, ip(10, 1, 0, 1), {ip(10, 2, 0, 0)}, 0x1A2B, 64000});
        s.sessions.push_back({0, ip(10, 1, 0, 1), {}, 0, 256000});
        s.domain_extras.push_back({ref_of<IKwsSlotProvider>(m_glue.make(u"sat")), {5, 6}});
        return s;
    }

    std::u16string text(const char16_t* name, const char16_t* sub = u"") {
        return text_value(m_key.get(), sub, name);
    }

    krx::registry::_key m_key;
    glue_monikers m_glue;
};

// A single destination is written bare, while none or several are put in braces. The id is
// hexadecimal without a prefix, and the rate takes the largest fitting unit, so 1544000 becomes
// 1.544Mbps.
TEST(session_texts, write_and_read_back) {
    struct row {
        session item;
        std::u16string text;
    };
    const row rows[] = {
        {{3, ip(10, 1, 0, 1), {ip(10, 2, 0, 0)}, 0x1A2B, 64000}, u"3, (10.1.0.1->10.2.0.0):1A2B, 64Kbps"},
        {{7, ip(10, 1, 0, 1), {ip(10, 2, 0, 0), ip(10, 3, 0, 0)}, 1, 1544000},
         u"7, (10.1.0.1->{ 10.2.0.0, 10.3.0.0 }):1, 1.544Mbps"},
        {{0, ip(192, 168, 1, 9), {}, 0, 0}, u"0, (192.168.1.9->{  }):0, 0bps"},
    };
    for (const row& r : rows) {
        WCHAR buffer[260];
        io::text::output_stream<WCHAR> out(buffer);
        onchannel::write_session_text(out, r.item);
        EXPECT_EQ(std::u16string(buffer), r.text);
        // The row texts are plain ASCII, so narrowing each character for the failure message loses
        // nothing.
        EXPECT_EQ(onchannel::read_session_text(r.text.c_str()), r.item)
            << std::string(r.text.begin(), r.text.end());
    }
    // The reader is more lenient than the writer: a plus sign and lower-case hex digits are
    // accepted. A negative id or a missing id part is an error.
    EXPECT_EQ(onchannel::read_session_text(u"3, (10.1.0.1->10.2.0.0):+1a2b, 64Kbps").id, 0x1A2Bu);
    EXPECT_TRUE(fails([] { onchannel::read_session_text(u"3, (10.1.0.1->10.2.0.0):-1, 64Kbps"); }));
    EXPECT_TRUE(fails([] { onchannel::read_session_text(u"3, (10.1.0.1->10.2.0.0), 64Kbps"); }));
}

// Missing values are no error: load leaves the defaults, among them a home power of -1500, which
// is -15.00dBm.
TEST_F(subnet_state_forms, an_empty_key_loads_a_subnet_never_switched) {
    subnet_state s;
    s.load(m_key);
    EXPECT_EQ(s.home_power, -1500);
    EXPECT_EQ(s.type, onchannel::type_unknown);
    EXPECT_EQ(s.status, onchannel::status_unknown);
    EXPECT_EQ(s.home_bit_rate, 0);
    EXPECT_EQ(s.frequency, 0);
    EXPECT_FALSE(s.modulator.moniker());
    EXPECT_TRUE(s.sessions.empty());
    EXPECT_TRUE(s.extra.empty());
}

// Saving is split into three calls, for the home part, the policy and the current part, while one
// load reads them all. The texts are checked before loading, so a writer and reader that share the
// same mistake cannot hide it.
TEST_F(subnet_state_forms, save_writes_the_values_and_load_reads_them_back) {
    const subnet_state s = switched();
    s.save_home(m_key);
    s.policy.save(m_key);
    s.save_current(m_key);

    EXPECT_EQ(text(u"Modulator"), u"glue:mod");
    EXPECT_EQ(text(u"Home-Power"), u"-12.50dBm");
    EXPECT_EQ(text(u"Home-BitRate"), u"128Kbps");
    // Frequencies and rates drop trailing zeros, 1200000000 giving "1.2GHz", whereas powers keep
    // two decimals.
    EXPECT_EQ(text(u"Home-Frequency"), u"1.2GHz");
    EXPECT_EQ(text(u"Home-Modulator"), u"glue:hmod");
    EXPECT_EQ(text(u"Home-Demodulator"), u"glue:hdem");
    EXPECT_EQ(binary_value(m_key.get(), u"Home-Extra"), (bytes{1, 2}));
    EXPECT_EQ(text(u"Current-Type"), u"Automatic");
    EXPECT_EQ(text(u"Current-Status"), u"Switched");
    EXPECT_EQ(text(u"Current-Slot"), u"glue:slot");
    EXPECT_EQ(text(u"Current-Power"), u"-9.00dBm");
    EXPECT_EQ(text(u"Current-BitRate"), u"512Kbps");
    EXPECT_EQ(text(u"Current-Frequency"), u"1.3GHz");
    EXPECT_EQ(text(u"Current-Primary-Allocated"), u"true");
    EXPECT_EQ(text(u"Current-Primary-Demodulator"), u"glue:dem");
    EXPECT_EQ(binary_value(m_key.get(), u"Current-Extra"), (bytes{3}));
    // List entries are numbered from 0 in their sub-key. A session is one text value, while a
    // secondary is spread over values that share its number as a prefix.
    EXPECT_EQ(text(u"0", u"Sessions"), u"3, (10.1.0.1->10.2.0.0):1A2B, 64Kbps");
    EXPECT_EQ(text(u"1", u"Sessions"), u"0, (10.1.0.1->{  }):0, 256Kbps");
    EXPECT_EQ(text(u"0-Allocated", u"Secondaries"), u"true");
    EXPECT_EQ(text(u"0-Demodulator", u"Secondaries"), u"glue:sec");
    {
        krx::registry::_key extras;
        extras.open(m_key.get(), u"DomainExtras", KEY_READ);
        // A domain extra has no number: the value's name is the provider's display name and its
        // data is the extra itself.
        EXPECT_EQ(binary_value(extras.get(), u"glue:sat"), (bytes{5, 6}));
    }

    subnet_state read;
    read.load(m_key);
    EXPECT_EQ(read.home_power, -1250);
    EXPECT_EQ(read.home_bit_rate, 128000);
    EXPECT_EQ(read.home_frequency, 1200000000);
    EXPECT_EQ(read.home_extra, (bytes{1, 2}));
    EXPECT_EQ(read.type, onchannel::type_automatic);
    EXPECT_EQ(read.status, onchannel::status_switched);
    EXPECT_EQ(read.power, -900);
    EXPECT_EQ(read.bit_rate, 512000);
    EXPECT_EQ(read.frequency, 1300000000);
    EXPECT_TRUE(read.primary_allocated);
    EXPECT_EQ(name_of(read.primary), u"glue:dem");
    // Compares whole sessions, so the empty destination list and the zero id of the second one
    // must survive as well.
    EXPECT_EQ(read.sessions, s.sessions);
    ASSERT_EQ(read.secondaries.size(), 1u);
    EXPECT_TRUE(read.secondaries[0].allocated);
    EXPECT_EQ(name_of(read.secondaries[0].demodulator), u"glue:sec");
    ASSERT_EQ(read.domain_extras.size(), 1u);
    EXPECT_EQ(read.domain_extras[0].extra, (bytes{5, 6}));
    // The policy's own extra was set, so the home extra is not copied into it.
    EXPECT_EQ(read.policy.extra, bytes{9});
}

TEST_F(subnet_state_forms, carrier_frequencies_above_32_bits_read_back_and_negative_ones_fail) {
    struct row {
        std::int64_t hz;
        std::u16string text;
    };
    // 4294967296 is 2^32, the first value that needs a 33rd bit; cut to 32 bits it would read back
    // as 0. The other row would come back as 1125303312.
    const row rows[] = {{14010205200, u"14.0102052GHz"}, {4294967296, u"4.294967296GHz"}};
    for (const row& r : rows) {
        subnet_state s;
        s.frequency = r.hz;
        s.home_frequency = r.hz;
        s.save_home(m_key);
        s.save_current(m_key);
        EXPECT_EQ(text(u"Current-Frequency"), r.text);
        subnet_state read;
        read.load(m_key);
        EXPECT_EQ(read.frequency, r.hz);
        EXPECT_EQ(read.home_frequency, r.hz);
    }
    // The key still holds the good values of the last row, so the negative frequency is the one
    // thing that can make this load fail. sizeof counts the closing null of the literal, as REG_SZ
    // data needs.
    ASSERT_EQ(RegSetValueExW(m_key.get(), u"Current-Frequency", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(u"-1GHz"), sizeof(u"-1GHz")),
              ERROR_SUCCESS);
    EXPECT_TRUE(fails([&] {
        subnet_state read;
        read.load(m_key);
    }));
}

// Power levels are written with two decimals, across the whole range; the shorter form that other
// writers leave ("-15dBm", "-12.5dBm") still reads back.
TEST_F(subnet_state_forms, power_levels_are_written_with_two_decimals_and_both_forms_read_back) {
    struct row {
        std::int16_t hundredths;
        std::u16string written;
        std::u16string short_form;
    };
    // The rows sit on the edges: -5 needs its minus sign although the whole part is 0, and -32768
    // has no positive counterpart in 16 bits. The short form of 32767 also shows that the unit may
    // be left out.
    const row rows[] = {
        {-1500, u"-15.00dBm", u"-15dBm"}, {-1250, u"-12.50dBm", u"-12.5dBm"},
        {-5, u"-0.05dBm", u"-0.05dBm"},   {0, u"0.00dBm", u"0dBm"},
        {7, u"0.07dBm", u"0.07dBm"},      {1234, u"12.34dBm", u"12.34dBm"},
        {32767, u"327.67dBm", u"327.67"}, {-32768, u"-327.68dBm", u"-327.68dBm"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.hundredths);
        subnet_state s;
        s.home_power = r.hundredths;
        s.power = r.hundredths;
        s.save_home(m_key);
        s.save_current(m_key);
        EXPECT_EQ(text(u"Home-Power"), r.written);
        EXPECT_EQ(text(u"Current-Power"), r.written);
        subnet_state read;
        read.load(m_key);
        EXPECT_EQ(read.home_power, r.hundredths);
        EXPECT_EQ(read.power, r.hundredths);

        // Overwrites the two values just saved, so the second load proves that the short text
        // gives the same number.
        set_text(m_key.get(), u"Home-Power", r.short_form);
        set_text(m_key.get(), u"Current-Power", r.short_form);
        subnet_state short_read;
        short_read.load(m_key);
        EXPECT_EQ(short_read.home_power, r.hundredths);
        EXPECT_EQ(short_read.power, r.hundredths);
    }
}

// The first save has to write filled lists, so that there are sub-keys for the second to remove.
// If they stayed, the next load would bring back sessions and demodulators that the subnet no
// longer has.
TEST_F(subnet_state_forms, emptied_lists_leave_no_sub_keys) {
    subnet_state s = switched();
    s.save_home(m_key);
    s.save_current(m_key);
    s.sessions.clear();
    s.secondaries.clear();
    s.domain_extras.clear();
    s.save_home(m_key);
    s.save_current(m_key);
    EXPECT_FALSE(key_exists(m_key.get(), u"Sessions"));
    EXPECT_FALSE(key_exists(m_key.get(), u"Secondaries"));
    EXPECT_FALSE(key_exists(m_key.get(), u"DomainExtras"));
}

TEST_F(subnet_state_forms, labels_read_by_their_longest_start_and_bad_ones_fail) {
    struct row {
        const char16_t* type;
        std::int32_t expected; // -1: the load fails
    };
    // "home" shows that case does not matter, and "Xyz" that an unknown label is an error and not
    // type_unknown.
    const row rows[] = {{u"Satellite", 5}, {u"Sched", 4}, {u"home", 1}, {u"Xyz", -1}};
    for (const row& r : rows) {
        set_text(m_key.get(), u"Current-Type", r.type);
        // A new state for each row keeps the type of an earlier row from passing for a successful
        // read.
        subnet_state s;
        if (r.expected < 0) {
            EXPECT_TRUE(fails([&] { s.load(m_key); }));
        } else {
            s.load(m_key);
            EXPECT_EQ(s.type, r.expected);
        }
    }
    // Numbers outside the label range, above or below, give a fixed text, so printing a damaged
    // state still works.
    EXPECT_EQ(std::u16string(onchannel::type_label(6)), u"(invalid)");
    EXPECT_EQ(std::u16string(onchannel::status_label(-1)), u"(invalid)");
}

// No policy is saved here, so load finds the policy's extra empty and fills it with the home
// bytes.
TEST_F(subnet_state_forms, the_home_extra_seeds_an_empty_policy_extra) {
    subnet_state s;
    s.home_extra = {4, 4};
    s.save_home(m_key);
    subnet_state read;
    read.load(m_key);
    EXPECT_EQ(read.policy.extra, (bytes{4, 4}));
}

// Count is stored as the text "1" instead of a DWORD. Load must refuse it, since taking it as an
// empty list would silently drop the sessions.
TEST_F(subnet_state_forms, a_list_without_a_dword_count_fails_the_load) {
    krx::registry::_key sessions;
    sessions.create(m_key.get(), u"Sessions");
    set_text(sessions.get(), u"Count", u"1");
    subnet_state s;
    EXPECT_TRUE(fails([&] { s.load(m_key); }));
}

// The backup bytes of switched(): home part, policy, domain extras, then the system part.
field_bytes backup_bytes(bool system) {
    field_bytes b;
    // The home demodulator comes before the home modulator here; the home-change record has them
    // the other way round. The frequency takes 64 bits, the rate 32 and the power 16.
    b.text(u"glue:mod").text(u"glue:hdem").text(u"glue:hmod").u64(1200000000).u32(128000).u16(0xFB1E);
    // Variable data is preceded by its length: a 32-bit count of 2, then the two extra bytes.
    b.u32(2).u8(1).u8(2);
    // The policy: excess, minimum, maximum, extra, four enables (Inherit), no applications, no entries.
    b.u32(0).u32(0).u32(0).u32(1).u8(9).u32(2).u32(2).u32(2).u32(2).u32(0).u32(0);
    b.u32(1).text(u"glue:sat").u32(2).u8(5).u8(6);
    // Without the system part the stream ends after the domain extras, and nothing of the current
    // state is in it.
    if (!system)
        return b;
    // Starts with type 3 (automatic) and status 4 (switched). The power 0xFC7C is -900 as a signed
    // 16-bit number, since 0x10000 - 900 = 0xFC7C.
    b.u32(3).u32(4).text(u"glue:slot").u16(0xFC7C).u32(1).u8(3).u32(512000).u8(1).text(u"glue:dem");
    b.u64(1300000000).u32(700000);
    b.u32(1).u8(1).text(u"glue:sec");
    b.u32(2);
    // A session is its first number in one byte, the source, the destination count, the
    // destinations, the id and the rate. With a count of 0, as in the next line, the id follows at
    // once.
    b.u8(3).u32(ip(10, 1, 0, 1)).u32(1).u32(ip(10, 2, 0, 0)).u32(0x1A2B).u32(64000);
    b.u8(0).u32(ip(10, 1, 0, 1)).u32(0).u32(0).u32(256000);
    return b;
}

// Runs both forms of the backup. The same system flag must be given to backup and restore, because
// it decides where the reader stops; zero unread bytes prove that it consumed exactly what was
// written.
TEST_F(subnet_state_forms, the_backup_matches_its_bytes_and_restores) {
    for (bool system : {false, true}) {
        SCOPED_TRACE(system);
        com_ptr<IStream> stream = stream_of({});
        switched().backup(stream.get(), system);
        EXPECT_EQ(content_of(stream.get()), backup_bytes(system).data);

        subnet_state read;
        com_ptr<IStream> in = stream_of(backup_bytes(system).data);
        read.restore(in.get(), system);
        EXPECT_EQ(unread(in.get()), 0u);
        EXPECT_EQ(read.home_power, -1250);
        EXPECT_EQ(onchannel::display_name_of(read.home_modulator.moniker()), u"glue:hmod");
        ASSERT_EQ(read.domain_extras.size(), 1u);
        // After a restore without the system part the current fields keep their defaults, while
        // the home fields are filled in both cases.
        EXPECT_EQ(read.type, system ? onchannel::type_automatic : onchannel::type_unknown);
        EXPECT_EQ(read.sessions.size(), system ? 2u : 0u);
        EXPECT_EQ(read.bandwidth, system ? 700000 : 0);
    }
}

TEST_F(subnet_state_forms, a_short_restore_changes_nothing) {
    bytes cut = backup_bytes(true).data;
    // Cuts into the last field, the rate of the second session. Everything before it is readable,
    // so a restore that filled the members as it went would leave the new home power behind.
    cut.resize(cut.size() - 3);
    subnet_state read;
    com_ptr<IStream> in = stream_of(cut);
    EXPECT_TRUE(fails([&] { read.restore(in.get(), true); }));
    EXPECT_EQ(read.home_power, -1500);
    EXPECT_FALSE(read.modulator.moniker());
}

TEST_F(subnet_state_forms, the_current_block_and_home_change_record_match_their_bytes) {
    subnet_state s = switched();
    BYTE buffer[1024];
    io::binary::output out(buffer, sizeof buffer);
    s.write_current_block(out);
    field_bytes block;
    // Unlike the backup, this block carries no slot name: after the bandwidth comes a single byte,
    // 0 here. The primary and secondary demodulators follow the sessions instead of preceding
    // them.
    block.u32(3).u32(4).u16(0xFC7C).u32(1).u8(3).u32(512000).u64(1300000000).u32(700000).u8(0);
    block.u32(2);
    block.u8(3).u32(ip(10, 1, 0, 1)).u32(1).u32(ip(10, 2, 0, 0)).u32(0x1A2B).u32(64000);
    block.u8(0).u32(ip(10, 1, 0, 1)).u32(0).u32(0).u32(256000);
    block.u8(1).text(u"glue:dem").u32(1).u8(1).text(u"glue:sec");
    EXPECT_EQ(bytes(out.begin(), out.cursor()), block.data);

    // Clears the slot alone, so any difference in the next block comes from the missing slot.
    s.slot = {};
    io::binary::output at_home(buffer, sizeof buffer);
    s.write_current_block(at_home);
    // The sum skips type, status, power, the extra (4-byte count and 1 byte), rate, frequency and
    // bandwidth, giving index 31. The first block left 0 at that place in the same buffer, so 0xFF
    // must come from the second write.
    EXPECT_EQ(buffer[4 + 4 + 2 + 5 + 4 + 8 + 4], 0xFF);

    io::binary::output record(buffer, sizeof buffer);
    s.write_home_change(record, u"glue:net");
    field_bytes change;
    // The record opens with a fixed number and the name passed by the caller; the home carrier
    // follows, and then the home modulator ahead of the home demodulator.
    change.u32(0x82376549).text(u"glue:net").u64(1200000000).u32(128000).u16(0xFB1E).u32(2).u8(1).u8(2);
    change.text(u"glue:hmod").text(u"glue:hdem");
    EXPECT_EQ(bytes(record.begin(), record.cursor()), change.data);
}

} // namespace
