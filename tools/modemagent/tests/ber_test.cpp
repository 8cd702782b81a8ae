// The simulated modem's codec against bytes written by hand.
#include "ber.h"

#include <gtest/gtest.h>

namespace {

using namespace modemagent;

// SEQUENCE { 1, "public", GetRequest { 1, 0, 0, { { 1.3.6.1.2.1.1.1.0, NULL } } } }
const bytes get_request = {0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xa0,
                           0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c,
                           0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

TEST(ber, a_get_request_both_ways) {
    auto m = decode(get_request);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 1);
    EXPECT_EQ(m->community, "public");
    EXPECT_EQ(m->command, tag::get);
    EXPECT_EQ(m->request_id, 1);
    ASSERT_EQ(m->bindings.size(), 1u);
    EXPECT_EQ(to_string(m->bindings[0].name), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(m->bindings[0].value.type, tag::null);
    EXPECT_EQ(encode(*m), get_request);
}

// Each value's encoding (after the binding's name 1.3) and its decoding back.
TEST(ber, values) {
    struct row {
        value v;
        bytes encoded;
    } rows[] = {
        {{tag::integer, 0, {}, {}}, {0x02, 0x01, 0x00}},
        {{tag::integer, 127, {}, {}}, {0x02, 0x01, 0x7f}},
        {{tag::integer, 128, {}, {}}, {0x02, 0x02, 0x00, 0x80}},
        {{tag::integer, -1, {}, {}}, {0x02, 0x01, 0xff}},
        {{tag::integer, -129, {}, {}}, {0x02, 0x02, 0xff, 0x7f}},
        {{tag::integer, -2147483648LL, {}, {}}, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {{tag::counter32, 0xffffffffLL, {}, {}}, {0x41, 0x05, 0x00, 0xff, 0xff, 0xff, 0xff}},
        {{tag::gauge32, 0, {}, {}}, {0x42, 0x01, 0x00}},
        {{tag::octet_string, 0, std::string("a\0\0", 3), {}}, {0x04, 0x03, 'a', 0x00, 0x00}},
        {{tag::ip_address, 0, std::string("\x7f\0\0\x02", 4), {}}, {0x40, 0x04, 0x7f, 0x00, 0x00, 0x02}},
        {{tag::object_id, 0, {}, {1, 3, 6, 1, 4, 1, 2021, 4294967295u}},
         {0x06, 0x0c, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x8f, 0x65, 0x8f, 0xff, 0xff, 0xff, 0x7f}},
        {{tag::no_such_object, 0, {}, {}}, {0x80, 0x00}},
    };
    for (const auto& r : rows) {
        message m;
        m.command = tag::response;
        m.bindings.push_back({{1, 3}, r.v});
        bytes encoded = encode(m);
        bytes tail(encoded.end() - static_cast<std::ptrdiff_t>(r.encoded.size()), encoded.end());
        EXPECT_EQ(tail, r.encoded) << static_cast<int>(r.v.type) << " " << r.v.number;
        auto back = decode(encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->bindings.at(0).value, r.v);
    }
}

TEST(ber, a_v1_trap_both_ways) {
    message t;
    t.version = 0;
    t.command = tag::trap_v1;
    t.community = "traps";
    t.enterprise = {1, 3, 6, 1, 4, 1, 99, 21};
    t.agent_address = 0x7f000002;
    t.generic_trap = 6;
    t.specific_trap = 2;
    t.timestamp = 1234;
    t.bindings.push_back({{1, 3, 6, 1, 4, 1, 99, 1}, {tag::octet_string, 0, "1A0", {}}});
    auto back = decode(encode(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->enterprise, t.enterprise);
    EXPECT_EQ(back->agent_address, t.agent_address);
    EXPECT_EQ(back->specific_trap, 2);
    EXPECT_EQ(back->timestamp, 1234u);
    EXPECT_EQ(back->bindings.at(0).value.octets, "1A0");
}

// Every cut of a message and a length beyond the bytes are refused, never read past.
TEST(ber, cut_messages_are_refused) {
    for (std::size_t n = 0; n < get_request.size(); ++n)
        EXPECT_FALSE(decode(bytes(get_request.begin(), get_request.begin() + static_cast<std::ptrdiff_t>(n))))
            << n;
    bytes long_length = get_request;
    long_length[1] = 0x84;
    EXPECT_FALSE(decode(long_length));
}

} // namespace
