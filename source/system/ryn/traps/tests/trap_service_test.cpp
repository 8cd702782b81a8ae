// The trap service against the system's snmptrapd: what a real manager decodes from the traps.
#include "trap_receivers.h"

#include <gtest/gtest.h>

using namespace traps_test;

namespace {

constexpr const char* enterprise = ".1.3.6.1.4.1.32473.31.1";

class trap_service_with_receiver : public ::testing::Test {
protected:
    void SetUp() override {
        if (trap_daemon::program().empty())
            GTEST_SKIP() << "snmptrapd is not installed (Debian package snmptrapd)";
        m_daemon = std::make_unique<trap_daemon>();
        ASSERT_NE(m_daemon->port(), 0);
    }

    std::unique_ptr<trap_daemon> m_daemon;
    service_under_test m_test;
};

TEST_F(trap_service_with_receiver, sends_one_trap_per_destination_in_list_order) {
    m_test.send_to(trap_daemon::address_value(), m_daemon->port(), {"first", "second", "third"});
    ULONG trap_arcs[] = {1, 3, 6, 1, 4, 1, 32473, 31, 1, 0, 77};
    ULONG name_arcs[] = {1, 3, 6, 1, 4, 1, 32473, 31, 1, 2, 1};
    SNMP_BINDING binding{};
    binding.Name = {11, name_arcs};
    binding.Type = SNMP_TYPE_INTEGER;
    binding.Value.Integer = 12;
    SNMP_OID trap{11, trap_arcs};
    SNMP_BINDING_ARRAY bindings{1, &binding};
    ASSERT_EQ(m_test.service->SendTrap(&trap, &bindings), S_OK);

    const std::vector<received_trap> traps = m_daemon->wait_for(3);
    ASSERT_EQ(traps.size(), 3u);
    const char* communities[] = {"first", "second", "third"};
    for (std::size_t i = 0; i < traps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(traps[i].community, communities[i]);
        EXPECT_EQ(traps[i].enterprise, enterprise);
        EXPECT_EQ(traps[i].generic, "6");
        EXPECT_EQ(traps[i].specific, ".77");
        // Linux sends from 127.0.0.1 towards every loopback address.
        EXPECT_EQ(traps[i].agent, "127.0.0.1");
        EXPECT_EQ(traps[i].bindings, std::vector<std::string>{".1.3.6.1.4.1.32473.31.1.2.1 = INTEGER: 12"});
    }
}

TEST_F(trap_service_with_receiver, server_traps_carry_their_reason) {
    m_test.send_to(trap_daemon::address_value(), m_daemon->port(), {"public"});
    struct row {
        bool activation;
        SERVICE_DEACTIVATE_REASON reason;
        const char* specific;
        const char* binding;
    } rows[] = {
        {true, SERVICE_DEACTIVATE_SHUTDOWN, ".31401", ".1.3.6.1.4.1.32473.31.1.1.5.100.1 = INTEGER: 0"},
        {true, SERVICE_DEACTIVATE_MANUAL_SWITCH, ".31401", ".1.3.6.1.4.1.32473.31.1.1.5.100.1 = INTEGER: 1"},
        {false, SERVICE_DEACTIVATE_AUTOMATIC_SWITCH, ".31402",
         ".1.3.6.1.4.1.32473.31.1.1.5.100.2 = INTEGER: 2"},
        {false, SERVICE_DEACTIVATE_BACKUP, ".31402", ".1.3.6.1.4.1.32473.31.1.1.5.100.2 = INTEGER: 3"},
        {true, SERVICE_DEACTIVATE_RESTORE, ".31401", ".1.3.6.1.4.1.32473.31.1.1.5.100.1 = INTEGER: 4"},
    };
    for (const row& r : rows)
        ASSERT_EQ(r.activation ? m_test.service->send_activation_trap(r.reason)
                               : m_test.service->send_deactivation_trap(r.reason),
                  S_OK);

    const std::vector<received_trap> traps = m_daemon->wait_for(std::size(rows));
    ASSERT_EQ(traps.size(), std::size(rows));
    for (std::size_t i = 0; i < traps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(traps[i].enterprise, enterprise);
        EXPECT_EQ(traps[i].generic, "6");
        EXPECT_EQ(traps[i].specific, rows[i].specific);
        EXPECT_EQ(traps[i].bindings, std::vector<std::string>{rows[i].binding});
    }
}

TEST_F(trap_service_with_receiver, every_binding_type_reaches_the_manager) {
    m_test.send_to(trap_daemon::address_value(), m_daemon->port(), {"public"});
    every_type_trap trap({1, 3, 6, 1, 4, 1, 32473, 31, 1, 0, 5});
    ASSERT_EQ(trap.send(m_test.service.get()), S_OK);

    const std::vector<received_trap> traps = m_daemon->wait_for(1);
    ASSERT_EQ(traps.size(), 1u);
    const std::vector<std::string> expected = {
        ".1.3.0 = NULL",
        ".1.3.1 = OID: .1.3.6.1.7.9",
        ".1.3.2 = INTEGER: -5",
        ".1.3.3 = Gauge32: 4000000000",
        ".1.3.4 = Counter64: 81985529216486895",
        ".1.3.5 = STRING: \"a b\"",
        ".1.3.6 = IpAddress: 10.0.0.5",
    };
    EXPECT_EQ(traps[0].bindings, expected);
}

} // namespace
