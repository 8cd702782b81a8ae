// The trap service's datagrams read byte by byte from a bare socket, against the SNMPv1 trap layout
// written out by hand; and the calls that must send nothing.
#include "trap_receivers.h"

#include <modulekit/testing/module_testing.h>
#include <win/oleauto.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <thread>

using namespace traps_test;
using krx::com::com_ptr;

namespace {

constexpr auto expected_time = std::chrono::seconds(60);
constexpr auto silence_time = std::chrono::milliseconds(300);

// One BER element: its tag and either its content (primitive) or its elements (constructed). Lengths
// are read in any form BER allows, since the short or long form is the encoder's choice.
struct ber {
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> content;
    std::vector<ber> elements;

    friend bool operator==(const ber&, const ber&) = default;
};

ber primitive(std::uint8_t tag, std::vector<std::uint8_t> content) {
    return {tag, std::move(content), {}};
}
ber constructed(std::uint8_t tag, std::vector<ber> elements) {
    return {tag, {}, std::move(elements)};
}
ber text(const std::string& s) {
    return primitive(0x04, {s.begin(), s.end()});
}

std::optional<ber> read_ber(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::size_t end) {
    if (end - at < 2)
        return std::nullopt;
    ber element;
    element.tag = bytes[at++];
    std::size_t length = bytes[at++];
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || end - at < count)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[at++];
    }
    if (end - at < length)
        return std::nullopt;
    const std::size_t stop = at + length;
    if (element.tag & 0x20) {
        while (at < stop) {
            std::optional<ber> inner = read_ber(bytes, at, stop);
            if (!inner)
                return std::nullopt;
            element.elements.push_back(std::move(*inner));
        }
    } else {
        element.content.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(stop));
        at = stop;
    }
    return element;
}

std::string dump(const ber& element) {
    std::ostringstream out;
    out << std::hex << int(element.tag) << (element.tag & 0x20 ? "{" : "(");
    for (std::uint8_t b : element.content)
        out << ' ' << int(b);
    for (const ber& inner : element.elements)
        out << ' ' << dump(inner);
    out << (element.tag & 0x20 ? " }" : " )");
    return out.str();
}

// Sets or removes EnterpriseNumber for the life of the object.
class enterprise_setting {
public:
    enterprise_setting(DWORD type, std::vector<BYTE> data) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(
            RegSetValueExW(m_key, u"EnterpriseNumber", 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }
    ~enterprise_setting() {
        RegDeleteValueW(m_key, u"EnterpriseNumber");
        RegCloseKey(m_key);
    }

private:
    HKEY m_key = nullptr;
};

std::vector<BYTE> dword_bytes(DWORD value) {
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

ber binding(std::vector<std::uint8_t> name, ber value) {
    return constructed(0x30, {primitive(0x06, std::move(name)), std::move(value)});
}

TEST(trap_wire, datagram_has_the_layout_of_an_snmpv1_trap) {
    struct row {
        const char* label;
        std::optional<DWORD> enterprise_number;
        std::string community;
        std::vector<std::uint8_t> enterprise_arc; // E in base 128
    } rows[] = {
        {"default enterprise", std::nullopt, "public", {0x81, 0xFD, 0x59}},
        {"enterprise from the registry, empty community", 200, "", {0x81, 0x48}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        std::optional<enterprise_setting> setting;
        if (r.enterprise_number)
            setting.emplace(REG_DWORD, dword_bytes(*r.enterprise_number));
        service_under_test test;
        ASSERT_TRUE(test.service);
        udp_receiver receiver;
        test.send_to(udp_receiver::address_value(), receiver.port(), {r.community});
        test.up_time = 0x00ABCDEF;

        every_type_trap trap({1, 3, 6, 1, 4, 1, 9, 0, 31401});
        ASSERT_EQ(trap.send(test.service.get()), S_OK);

        const auto datagram = receiver.receive(expected_time);
        ASSERT_TRUE(datagram);
        std::size_t at = 0;
        const std::optional<ber> message = read_ber(*datagram, at, datagram->size());
        ASSERT_TRUE(message);
        EXPECT_EQ(at, datagram->size());

        std::vector<std::uint8_t> enterprise = {0x2B, 6, 1, 4, 1};
        enterprise.insert(enterprise.end(), r.enterprise_arc.begin(), r.enterprise_arc.end());
        enterprise.insert(enterprise.end(), {0x1F, 0x01});
        const ber expected = constructed(
            0x30,
            {
                primitive(0x02, {0x00}), // version-1
                text(r.community),
                constructed(
                    0xA4,
                    {
                        primitive(0x06, enterprise),
                        primitive(0x40,
                                  {127, 0, 0,
                                   1}), // agent address: Linux sends from 127.0.0.1 to any loopback address
                        primitive(0x02, {0x06}),                   // enterpriseSpecific
                        primitive(0x02, {0x7A, 0xA9}),             // 31401
                        primitive(0x43, {0x00, 0xAB, 0xCD, 0xEF}), // time stamp
                        constructed(0x30,
                                    {
                                        binding({0x2B, 0}, primitive(0x05, {})),
                                        binding({0x2B, 1}, primitive(0x06, {0x2B, 6, 1, 7, 9})),
                                        binding({0x2B, 2}, primitive(0x02, {0xFB})),
                                        binding({0x2B, 3}, primitive(0x42, {0x00, 0xEE, 0x6B, 0x28, 0x00})),
                                        binding({0x2B, 4}, primitive(0x46, {0x01, 0x23, 0x45, 0x67, 0x89,
                                                                            0xAB, 0xCD, 0xEF})),
                                        binding({0x2B, 5}, text("a b")),
                                        binding({0x2B, 6}, primitive(0x40, {10, 0, 0, 5})),
                                    }),
                    }),
            });
        EXPECT_EQ(*message, expected) << dump(*message) << "\nexpected " << dump(expected);
    }
}

TEST(trap_wire, enterprise_number_of_another_type_stops_the_service) {
    enterprise_setting setting(REG_SZ, {'1', 0, 0, 0});
    CComObject<snmp::CTrapService>* raw = nullptr;
    EXPECT_EQ(CComObject<snmp::CTrapService>::CreateInstance(&raw), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_EQ(raw, nullptr);
}

using krx::modulekit::testing::error_description;

// A trap that a receiver would take; the rows below break one part of it.
struct trap_call {
    ULONG trap_arcs[5] = {1, 3, 6, 0, 1};
    ULONG name_arcs[3] = {1, 3, 2};
    SNMP_BINDING items[2]{};
    SNMP_OID trap{5, trap_arcs};
    SNMP_BINDING_ARRAY bindings{2, items};

    trap_call() {
        for (SNMP_BINDING& item : items) {
            item.Name = {3, name_arcs};
            item.Type = SNMP_TYPE_INTEGER;
        }
    }
    HRESULT send(snmp::CTrapService* service) { return service->SendTrap(&trap, &bindings); }
};

TEST(trap_wire, nothing_is_sent_while_the_server_is_not_active) {
    service_under_test test;
    ASSERT_TRUE(test.service);
    udp_receiver receiver;
    test.send_to(udp_receiver::address_value(), receiver.port(), {"public", "private"});
    test.active = false;

    trap_call call;
    EXPECT_EQ(call.send(test.service.get()), E_UNEXPECTED);
    EXPECT_EQ(test.service->send_activation_trap(SERVICE_DEACTIVATE_SHUTDOWN), E_UNEXPECTED);
    EXPECT_EQ(test.service->send_deactivation_trap(SERVICE_DEACTIVATE_MANUAL_SWITCH), E_UNEXPECTED);
    // Once its owner is gone the service sends nothing either, whatever the owner last said.
    test.active = true;
    test.service->detach();
    EXPECT_EQ(call.send(test.service.get()), E_UNEXPECTED);
    EXPECT_FALSE(receiver.receive(silence_time));

    // The same call reaches the receiver once the server is active again.
    test.service->attach([] { return true; }, [] { return DWORD(1); });
    EXPECT_EQ(call.send(test.service.get()), S_OK);
    EXPECT_TRUE(receiver.receive(expected_time));
    EXPECT_TRUE(receiver.receive(expected_time));
}

TEST(trap_wire, malformed_calls_fail_before_anything_is_sent) {
    service_under_test test;
    ASSERT_TRUE(test.service);
    udp_receiver receiver;
    test.send_to(udp_receiver::address_value(), receiver.port(), {"public"});

    ULONG bad_first_arc[] = {3, 1};
    ULONG one_arc[] = {1};
    ULONG long_oid[129] = {1, 3};
    struct row {
        const char* label;
        std::function<HRESULT(trap_call&, snmp::CTrapService*)> call;
        HRESULT hr;
        std::u16string description; // checked when not empty
    } rows[] = {
        {"unknown type after a good binding",
         [](trap_call& c, snmp::CTrapService* s) {
             c.items[1].Type = 7;
             return c.send(s);
         },
         DISP_E_EXCEPTION, u"unexpected snmp type"},
        {"binding name of one arc",
         [&](trap_call& c, snmp::CTrapService* s) {
             c.items[1].Name = {1, one_arc};
             return c.send(s);
         },
         DISP_E_EXCEPTION, u"The name of binding 1 is not a valid object identifier."},
        {"identifier value that BER cannot carry",
         [&](trap_call& c, snmp::CTrapService* s) {
             c.items[0].Type = SNMP_TYPE_OID;
             c.items[0].Value.Oid = {2, bad_first_arc};
             return c.send(s);
         },
         DISP_E_EXCEPTION, u"The value of binding 0 is not a valid object identifier."},
        {"trap identifier of 129 arcs",
         [&](trap_call& c, snmp::CTrapService* s) {
             c.trap = {129, long_oid};
             return c.send(s);
         },
         DISP_E_EXCEPTION, u"The trap identifier is not a valid object identifier."},
        {"binding name without arcs",
         [](trap_call& c, snmp::CTrapService* s) {
             c.items[0].Name.Arcs = nullptr;
             return c.send(s);
         },
         E_POINTER, u""},
        {"octet string without bytes",
         [](trap_call& c, snmp::CTrapService* s) {
             c.items[1].Type = SNMP_TYPE_OCTETS;
             c.items[1].Value.Octets = {2, nullptr};
             return c.send(s);
         },
         E_POINTER, u""},
        {"bindings without items",
         [](trap_call& c, snmp::CTrapService* s) {
             c.bindings.Items = nullptr;
             return c.send(s);
         },
         E_POINTER, u""},
        {"no bindings record",
         [](trap_call& c, snmp::CTrapService* s) { return s->SendTrap(&c.trap, nullptr); }, E_POINTER, u""},
        {"no trap identifier",
         [](trap_call& c, snmp::CTrapService* s) { return s->SendTrap(nullptr, &c.bindings); }, E_POINTER,
         u""},
        {"reason that is none",
         [](trap_call&, snmp::CTrapService* s) {
             return s->send_activation_trap(static_cast<SERVICE_DEACTIVATE_REASON>(5));
         },
         E_INVALIDARG, u""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        trap_call call;
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(r.call(call, test.service.get()), r.hr);
        if (!r.description.empty()) {
            EXPECT_EQ(error_description(), r.description);
        }
    }
    EXPECT_FALSE(receiver.receive(silence_time));

    trap_call good;
    EXPECT_EQ(good.send(test.service.get()), S_OK);
    EXPECT_TRUE(receiver.receive(expected_time));
}

TEST(trap_wire, a_destination_that_fails_does_not_stop_the_others) {
    service_under_test test;
    ASSERT_TRUE(test.service);
    udp_receiver receiver;
    // Nothing can be sent to port 0; the destinations after it still get the trap.
    test.service->destinations().replace({{udp_receiver::address_value(), 0, "lost"},
                                          {udp_receiver::address_value(), receiver.port(), "kept"}});
    trap_call call;
    EXPECT_EQ(call.send(test.service.get()), S_OK);
    const auto datagram = receiver.receive(expected_time);
    ASSERT_TRUE(datagram);
    std::size_t at = 0;
    const std::optional<ber> message = read_ber(*datagram, at, datagram->size());
    ASSERT_TRUE(message);
    ASSERT_EQ(message->elements.size(), 3u);
    EXPECT_EQ(message->elements[1], text("kept"));
}

TEST(trap_wire, traps_from_many_threads_all_arrive_whole) {
    service_under_test test;
    ASSERT_TRUE(test.service);
    udp_receiver receiver;
    test.send_to(udp_receiver::address_value(), receiver.port(), {"public"});
    constexpr int threads = 4;
    constexpr int per_thread = 25;

    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                trap_call call;
                EXPECT_EQ(call.send(test.service.get()), S_OK);
            }
        });
    // The owner replaces the list meanwhile, with the same destination.
    for (int i = 0; i < per_thread; ++i)
        test.send_to(udp_receiver::address_value(), receiver.port(), {"public"});
    for (std::thread& sender : senders)
        sender.join();

    for (int i = 0; i < threads * per_thread; ++i) {
        SCOPED_TRACE(i);
        const auto datagram = receiver.receive(expected_time);
        ASSERT_TRUE(datagram);
        std::size_t at = 0;
        const std::optional<ber> message = read_ber(*datagram, at, datagram->size());
        ASSERT_TRUE(message);
        ASSERT_EQ(message->elements.size(), 3u);
        EXPECT_EQ(message->elements[1], text("public"));
        ASSERT_EQ(message->elements[2].elements.size(), 6u);
        EXPECT_EQ(message->elements[2].elements[5].elements.size(), 2u);
    }
    EXPECT_FALSE(receiver.receive(silence_time));
}

} // namespace
