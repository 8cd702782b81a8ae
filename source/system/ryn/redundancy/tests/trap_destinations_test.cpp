#include <redundancy/trap_destinations.h>

#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <foundation/text/errors.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <win/error.h>
#include <win/text.h>
#include <krx/testing/standard_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using ryn::trap_destination;
using registry_error = krx::registry::_key::_error;

// What a case expects to be thrown; none for a text that parses.
enum class failure { none, expected_colon, expected_separator, overflow, minus, no_digits };

bool is(failure f, const error& e) {
    switch (f) {
    case failure::expected_colon: {
        auto* p = dynamic_cast<const io::expected_value<char>*>(&e);
        return p && p->value == ':';
    }
    case failure::expected_separator:
        return dynamic_cast<const io::expected_value<const char[3]>*>(&e);
    case failure::overflow:
        return dynamic_cast<const text::integer_overflow*>(&e);
    case failure::minus: {
        auto* p = dynamic_cast<const io::unexpected_value<char>*>(&e);
        return p && p->value == '-';
    }
    case failure::no_digits:
        return dynamic_cast<const io::expected_type<integer<unsigned short>>*>(&e);
    case failure::none:
        break;
    }
    return false;
}

TEST(trap_destination_text, parses_as_the_registry_form_says) {
    struct parse_case {
        const WCHAR* text;
        failure fails;
        trap_destination expected;
    };
    const parse_case cases[] = {
        {u"10.0.0.5:162, public", failure::none, {0x0A000005, 162, "public"}},
        {u"10.0.0.5:+162, public", failure::none, {0x0A000005, 162, "public"}},
        {u"255.255.255.255:65535, x", failure::none, {0xFFFFFFFF, 65535, "x"}},
        {u"10.0.0.5:162, two words", failure::none, {0x0A000005, 162, "two", u" words"}},
        {u"10.0.0.5:162, tab\there", failure::none, {0x0A000005, 162, "tab", u"\there"}},
        {u"10.0.0.5:162, comma,here", failure::none, {0x0A000005, 162, "comma", u",here"}},
        {u"10.0.0.5:0, ", failure::none, {0x0A000005, 0, ""}},
        {u"1.2.3.4:162, caf\u00E9\u20AC", failure::none, {0x01020304, 162, "caf\xE9\x80"}},
        {u"10.0.0.5:162,public", failure::expected_separator, {}},
        {u"10.0.0.5:162 public", failure::expected_separator, {}},
        {u"10.0.0.5 162, public", failure::expected_colon, {}},
        {u"10.0.0.5:65536, public", failure::overflow, {}},
        {u"10.0.0.5:-1, public", failure::minus, {}},
        {u"10.0.0.5:, public", failure::no_digits, {}},
    };
    for (const parse_case& c : cases) {
        const std::string shown = krx::platform::to_utf8(c.text);
        SCOPED_TRACE(shown);
        if (c.fails == failure::none) {
            EXPECT_EQ(ryn::parse_trap_destination(c.text), c.expected);
            continue;
        }
        try {
            ryn::parse_trap_destination(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const error& e) {
            EXPECT_TRUE(is(c.fails, e)) << typeid(e).name();
        }
    }
    EXPECT_EQ(ryn::format_trap_destination({0xC0A80001, 65535, "caf\xE9"}), u"192.168.0.1:65535, caf\u00E9");
    // The tail is written back as it was read.
    EXPECT_EQ(ryn::format_trap_destination(ryn::parse_trap_destination(u"10.0.0.5:162, public  rack B")),
              u"10.0.0.5:162, public  rack B");
}

class trap_registry_test : public ::testing::Test {
protected:
    void SetUp() override { m_server.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\TrapTest"); }
    void TearDown() override {
        m_server.close();
        krx::registry::_key parent;
        parent.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX", KEY_ALL_ACCESS);
        parent.delete_key(u"TrapTest", false);
    }

    // The values under Traps, name and text, in enumeration order.
    std::vector<std::pair<std::u16string, std::u16string>> values() {
        krx::registry::_key traps;
        traps.open(m_server, u"Traps", KEY_READ);
        std::vector<std::pair<std::u16string, std::u16string>> result;
        for (DWORD i = 0;; ++i) {
            WCHAR name[64];
            DWORD length = 64;
            if (RegEnumValueW(traps, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            std::u16string text;
            traps.query_value(name, text);
            result.emplace_back(name, text);
        }
        return result;
    }

    krx::registry::_key m_server;
};

TEST_F(trap_registry_test, write_then_read_round_trips) {
    EXPECT_TRUE(ryn::read_trap_destinations(m_server).empty()) << "no subkey, no destinations";

    const std::vector<trap_destination> three = {
        {0x0A000005, 162, "public"}, {0xC0A80101, 65535, ""}, {0x7F000001, 1, "caf\xE9"}};
    ryn::write_trap_destinations(m_server, three);
    using pair = std::pair<std::u16string, std::u16string>;
    EXPECT_EQ(values(), (std::vector<pair>{{u"0", u"10.0.0.5:162, public"},
                                           {u"1", u"192.168.1.1:65535, "},
                                           {u"2", u"127.0.0.1:1, caf\u00E9"}}));
    EXPECT_EQ(ryn::read_trap_destinations(m_server), three);

    // A rewrite replaces the values; what an operator put below the subkey stays.
    krx::registry::_key stray;
    stray.create(m_server, u"Traps\\stray\\deeper");
    stray.set_value(u"Note", u"rack B");
    stray.close();
    const std::vector<trap_destination> one = {{0x0A000006, 163, "private"}};
    ryn::write_trap_destinations(m_server, one);
    EXPECT_EQ(values(), (std::vector<pair>{{u"0", u"10.0.0.6:163, private"}}));
    EXPECT_EQ(ryn::read_trap_destinations(m_server), one);
    std::u16string note;
    stray.open(m_server, u"Traps\\stray\\deeper", KEY_READ);
    stray.query_value(u"Note", note);
    EXPECT_EQ(note, u"rack B");
    stray.close();

    ryn::write_trap_destinations(m_server, {});
    EXPECT_TRUE(values().empty());
    EXPECT_TRUE(ryn::read_trap_destinations(m_server).empty());

    // Sub-keys read whole, and a restore writes them back onto a server key without Traps, over the held
    // ones where the names meet.
    const krx::registry::named_key_trees sub_keys = ryn::read_trap_sub_keys(m_server);
    ASSERT_EQ(sub_keys.size(), 1u);
    EXPECT_EQ(sub_keys[0].first, u"stray");
    m_server.delete_key(u"Traps", true);
    EXPECT_TRUE(ryn::read_trap_sub_keys(m_server).empty());
    ryn::write_trap_destinations(m_server, one, sub_keys);
    EXPECT_EQ(values(), (std::vector<pair>{{u"0", u"10.0.0.6:163, private"}}));
    stray.open(m_server, u"Traps\\stray\\deeper", KEY_ALL_ACCESS);
    stray.query_value(u"Note", note);
    EXPECT_EQ(note, u"rack B");
    stray.set_value(u"Note", u"changed");
    stray.close();
    ryn::write_trap_destinations(m_server, one, sub_keys);
    stray.open(m_server, u"Traps\\stray\\deeper", KEY_READ);
    stray.query_value(u"Note", note);
    EXPECT_EQ(note, u"rack B");
}

TEST_F(trap_registry_test, failures) {
    // A text that does not parse ends the reading.
    krx::registry::_key traps;
    traps.create(m_server, u"Traps");
    traps.set_value(u"0", u"10.0.0.5:162, ok");
    traps.set_value(u"1", u"10.0.0.5:99999, bad");
    EXPECT_THROW(ryn::read_trap_destinations(m_server), text::integer_overflow);
    traps.close();

    // A destination too long for a value is refused before the old list is touched.
    const std::vector<trap_destination> too_long = {{1, 1, std::string(300, 'c')}};
    EXPECT_THROW(ryn::write_trap_destinations(m_server, too_long), io::overflow);
    EXPECT_EQ(values().size(), 2u);

    // Registry failures carry the operation and the name.
    HKEY read_only = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\TrapTest", 0, KEY_READ, &read_only),
        ERROR_SUCCESS);
    try {
        ryn::write_trap_destinations(read_only, {{1, 1, "x"}});
        ADD_FAILURE() << "written through a read-only key";
    } catch (const registry_error& e) {
        EXPECT_EQ(e.name, u"Traps");
        EXPECT_EQ(e.code, static_cast<int>(ERROR_ACCESS_DENIED));
    }
    RegCloseKey(read_only);
}

// A stream over a byte vector that takes at most `capacity` bytes.
class byte_stream final : public krx::testing::notimpl<IStream> {
public:
    explicit byte_stream(bytes content = {}, std::size_t capacity = 1 << 20)
        : data(std::move(content)), m_capacity(capacity) {}

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, data.size() - m_read));
        if (n)
            std::memcpy(buffer, data.data() + m_read, n);
        m_read += n;
        *read = n;
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, m_capacity - data.size()));
        auto* p = static_cast<const unsigned char*>(buffer);
        data.insert(data.end(), p, p + n);
        *written = n;
        return S_OK;
    }
    // Back over what was read: a reader that looks for a mark steps back when it is not there.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        if (origin != STREAM_SEEK_CUR || move.QuadPart > 0 ||
            static_cast<std::size_t>(-move.QuadPart) > m_read)
            return E_NOTIMPL;
        m_read -= static_cast<std::size_t>(-move.QuadPart);
        if (position)
            position->QuadPart = m_read;
        return S_OK;
    }

    bytes data;

private:
    std::size_t m_read = 0;
    std::size_t m_capacity;
};

const std::vector<trap_destination> two = {{0x0A000005, 162, "public"}, {0xC0A80101, 0xFFFE, ""}};
const bytes two_records = {
    0x02, 0x00, 0x00, 0x00,                     // count
    0x05, 0x00, 0x00, 0x0A,                     // 10.0.0.5
    0x06, 0x00, 'p',  'u',  'b', 'l', 'i', 'c', // community
    0xA2, 0x00,                                 // 162
    0x01, 0x01, 0xA8, 0xC0,                     // 192.168.1.1
    0x00, 0x00,                                 // empty community
    0xFE, 0xFF,                                 // port
};

HRESULT hresult_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::error& e) {
        return e.hr;
    }
    return S_OK;
}

TEST(trap_records, exact_bytes_and_round_trip) {
    byte_stream out;
    ryn::write_trap_records(&out, two);
    EXPECT_EQ(out.data, two_records);

    byte_stream in(two_records);
    EXPECT_EQ(ryn::read_trap_records(&in), two);

    byte_stream empty_out;
    ryn::write_trap_records(&empty_out, {});
    EXPECT_EQ(empty_out.data, (bytes{0, 0, 0, 0}));

    // A tail goes in a marked section after the same records, and comes back; a damaged one is refused.
    std::vector<trap_destination> tailed = two;
    tailed[1].tail = u" rack B";
    byte_stream with_tail;
    ryn::write_trap_records(&with_tail, tailed);
    EXPECT_EQ(bytes(with_tail.data.begin(), with_tail.data.begin() + two_records.size()), two_records);
    byte_stream tail_in(with_tail.data);
    EXPECT_EQ(ryn::read_trap_records(&tail_in), tailed);
    bytes wrong_index = with_tail.data;
    wrong_index[two_records.size() + 16 + 4] = 7;
    byte_stream wrong_in(wrong_index);
    EXPECT_THROW(ryn::read_trap_records(&wrong_in), error);

    // Sub-keys of Traps go in a marked section of their own after the records and tails, and come back;
    // a reader that wants none of them still reads past them.
    krx::registry::key_tree notes;
    notes.values.push_back({u"Text", REG_SZ, {'b', 0, 'y', 0, 0, 0}});
    notes.keys.emplace_back(u"older", krx::registry::key_tree{});
    const krx::registry::named_key_trees sub_keys = {{u"notes", notes}};
    for (const std::vector<trap_destination>& destinations : {two, tailed}) {
        byte_stream without;
        ryn::write_trap_records(&without, destinations);
        byte_stream with_keys;
        ryn::write_trap_records(&with_keys, destinations, sub_keys);
        ASSERT_GT(with_keys.data.size(), without.data.size());
        EXPECT_EQ(bytes(with_keys.data.begin(), with_keys.data.begin() + without.data.size()), without.data);
        with_keys.data.push_back(0x5A); // what follows
        byte_stream keys_in(with_keys.data);
        krx::registry::named_key_trees read;
        EXPECT_EQ(ryn::read_trap_records(&keys_in, &read), destinations);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].first, u"notes");
        ASSERT_EQ(read[0].second.values.size(), 1u);
        EXPECT_EQ(read[0].second.values[0].data, notes.values[0].data);
        ASSERT_EQ(read[0].second.keys.size(), 1u);
        EXPECT_EQ(read[0].second.keys[0].first, u"older");
        EXPECT_EQ(com::stream_read_u8(&keys_in), 0x5A);
        byte_stream unwanted(with_keys.data);
        EXPECT_EQ(ryn::read_trap_records(&unwanted), destinations);
        EXPECT_EQ(com::stream_read_u8(&unwanted), 0x5A);
    }
}

TEST(trap_list, a_destination_given_without_a_tail_takes_that_of_the_same_held_one) {
    ryn::trap_list list;
    list.replace({{1, 162, "public", u" rack B"}, {2, 162, "x", u" y"}});
    list.replace({{3, 162, "x"}, {1, 162, "public"}, {1, 162, "public"}});
    EXPECT_EQ(list.snapshot(), (std::vector<trap_destination>{
                                   {3, 162, "x"}, {1, 162, "public", u" rack B"}, {1, 162, "public"}}));
}

TEST(trap_records, short_streams_fail) {
    for (std::size_t cut = 0; cut < two_records.size(); ++cut) {
        SCOPED_TRACE(cut);
        byte_stream in(bytes(two_records.begin(), two_records.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(hresult_of([&] { ryn::read_trap_records(&in); }), STG_E_INCOMPLETE);

        byte_stream out({}, cut);
        EXPECT_EQ(hresult_of([&] { ryn::write_trap_records(&out, two); }), STG_E_MEDIUMFULL);
    }
    // A count that promises more than the stream holds.
    byte_stream liar(bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
    EXPECT_EQ(hresult_of([&] { ryn::read_trap_records(&liar); }), STG_E_INCOMPLETE);

    // A community longer than a record can announce is refused before anything is written.
    byte_stream out;
    EXPECT_THROW(ryn::write_trap_records(&out, {{1, 1, std::string(0x10000, 'c')}}), io::overflow);
    EXPECT_TRUE(out.data.empty());
    byte_stream longest_out;
    ryn::write_trap_records(&longest_out, {{1, 1, std::string(0xFFFF, 'c')}});
    byte_stream longest_in(longest_out.data);
    EXPECT_EQ(ryn::read_trap_records(&longest_in).at(0).community.size(), 0xFFFFu);
}

TEST(trap_conversion, refuses_what_cannot_be_kept_as_given) {
    using invalid = ryn::invalid_trap_destination;
    struct conversion_case {
        ULONG port;
        const WCHAR* community;
        int refused; // reason, or -1 when accepted
        std::string expected_community;
    };
    const std::u16string long_community(237, u'c');
    const conversion_case cases[] = {
        {162, u"public", -1, "public"},
        {65535, u"caf\u00E9\u20AC", -1, "caf\xE9\x80"},
        {0, nullptr, -1, ""},
        {65536, u"public", invalid::port_out_of_range, ""},
        {0xFFFFFFFF, u"public", invalid::port_out_of_range, ""},
        {162, u"pub lic", invalid::community_separator, ""},
        {162, u"pub\tlic", invalid::community_separator, ""},
        {162, u"pub,lic", invalid::community_separator, ""},
        {162, u"\u4E2D", invalid::community_not_ansi, ""},
        {65535, long_community.c_str(), invalid::text_too_long, ""},
        {65535, long_community.c_str() + 1, -1, std::string(236, 'c')},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.port);
        SCOPED_TRACE(c.community ? krx::platform::to_utf8(c.community) : "(null)");
        SNMP_DESTINATION items[2] = {{0x0A000001, 162, const_cast<LPWSTR>(u"first")},
                                     {0xFFFFFFFF, c.port, const_cast<LPWSTR>(c.community)}};
        const SNMP_TRAP_DATA data{2, items};
        if (c.refused < 0) {
            EXPECT_EQ(ryn::trap_destinations_from(data),
                      (std::vector<trap_destination>{
                          {0x0A000001, 162, "first"},
                          {0xFFFFFFFF, static_cast<std::uint16_t>(c.port), c.expected_community}}));
            continue;
        }
        try {
            ryn::trap_destinations_from(data);
            ADD_FAILURE() << "accepted";
        } catch (const invalid& e) {
            EXPECT_EQ(e.reason, c.refused);
            EXPECT_EQ(e.index, 1u);
        }
    }
    const SNMP_TRAP_DATA dangling{1, nullptr};
    EXPECT_THROW(ryn::trap_destinations_from(dangling), bad_pointer);
    EXPECT_TRUE(ryn::trap_destinations_from(SNMP_TRAP_DATA{0, nullptr}).empty());

    WCHAR text[200];
    ryn::invalid_trap_destination(invalid::port_out_of_range, 3, 70000).describe(text, 200);
    EXPECT_EQ(std::u16string(text), u"Trap destination 3: the port 70000 is above 65535.");
}

} // namespace
