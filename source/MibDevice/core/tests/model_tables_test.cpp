// The simulated modems' model tables against the driver's identifiers: every record of every model is
// answered in full, with the syntax the record's field has.
#include <mibdevice/identifiers.h>

#include <gtest/gtest.h>
#include <krx/snmp/session.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>

#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mibdevice {
namespace {

using namespace std::chrono_literals;

// Goes both to the identifiers and to the agent's command line; if the two differed, the agent
// would be asked for names outside its tables.
constexpr std::uint32_t enterprise = 4242;

// The simulated modem: host 2 of the test's own loopback block.
std::string modem_text() {
    return krx::testing::loopback_address(2);
}
std::uint32_t modem_address() {
    // Must name the same host as modem_text(): the agent is given the text, while the session's
    // target takes the number.
    return krx::testing::own_loopback_block().network() + 2;
}

using krx::testing::free_udp_port;

struct model_case {
    // Passed to the agent unchanged as its --model argument, so the spelling, lower case included,
    // has to be one it accepts.
    const char* model;
    std::vector<record> records;
};

TEST(ModelTables, every_record_of_every_model_is_answered_in_full) {
    const std::vector<model_case> cases{
        {"qx520l",
         {record::qx520l_unit, record::qx520l_modulator, record::qx520l_demodulator,
          record::qx520l_up_converter, record::qx520l_down_converter}},
        {"qx520i", {record::qx520i_unit, record::qx520i_modulator, record::qx520i_demodulator}},
        {"qx410l", {record::qx410l_unit, record::qx410l_modulator, record::qx410l_demodulator}},
        {"qx410i", {record::qx410i_unit, record::qx410i_modulator, record::qx410i_demodulator}},
        {"rt3180", {record::rt3180_unit, record::rt3180_modulator, record::rt3180_demodulator}},
        {"rt3180a", {record::rt3180a_unit, record::rt3180a_modulator, record::rt3180a_demodulator}},
        {"qx530", {record::qx530_unit, record::qx530_modulator, record::qx530_demodulator}},
    };
    const identifiers ids(enterprise);
    // A single session talks to all the agents in turn; only the target changes.
    krx::snmp::session session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Each model gets a port and an agent of its own, and the agent object is destroyed at the
        // end of the loop body, before the next one is made.
        const auto port = free_udp_port();
        krx::testing::peer_process agent(
            "modemagent", {"--port", std::to_string(port), "--modem", modem_text(), "--read", "r", "--write",
                           "w", "--enterprise", std::to_string(enterprise), "--model", c.model});
        // Reading the ready line first keeps the GET from going out before the agent has reported
        // that it is up.
        ASSERT_EQ(agent.read_line(), "ready " + std::to_string(port) + " 1");
        krx::snmp::target to{.address = modem_address(),
                             .port = port,
                             .read_community = "r",
                             .write_community = "w",
                             .retries = 1,
                             .timeout = 3000ms};
        for (auto which : c.records) {
            // The whole record goes into one GET, as many as 82 names for the RT3180A unit, so a
            // reply that cannot carry them all fails here.
            std::vector<krx::snmp::binding> request;
            for (const auto& name : ids.of(which))
                request.push_back(krx::snmp::binding::null_value(name));
            auto reply = session.get(to, request);
            ASSERT_EQ(reply.status, krx::snmp::status::success);
            // Stops the test before the loops below index the reply by request position.
            ASSERT_EQ(reply.bindings.size(), request.size());
            for (std::size_t n = 0; n < request.size(); ++n) {
                SCOPED_TRACE(krx::snmp::to_string(request[n].name));
                // Bindings must come back in request order, because a field is found by its
                // position in the reply.
                EXPECT_EQ(reply.bindings[n].name, request[n].name);
                // Any other syntax fails, including a null that was merely echoed back from the
                // request.
                EXPECT_TRUE(reply.bindings[n].type == krx::snmp::syntax::integer ||
                            reply.bindings[n].type == krx::snmp::syntax::octet_string ||
                            reply.bindings[n].type == krx::snmp::syntax::ip_address);
            }
            // The written fields take a SET of the values they hold.
            std::vector<krx::snmp::binding> writes;
            // Index n means the same field in record_fields(), the request and the reply, so each
            // value is written back under its own name.
            for (std::size_t n = 0; n < request.size(); ++n)
                if (record_fields(which)[n].written)
                    writes.push_back(reply.bindings[n]);
            // For the two converter records no field is written, so the list is empty and the SET
            // of nothing must succeed as well.
            EXPECT_EQ(session.set(to, writes).status, krx::snmp::status::success);
        }
    }
}

TEST(ModelTables, octet_fields_come_at_their_width) {
    const identifiers ids(enterprise);
    const auto port = free_udp_port();
    krx::testing::peer_process agent("modemagent", {"--port", std::to_string(port), "--modem", modem_text(),
                                                    "--read", "r", "--write", "w", "--enterprise",
                                                    std::to_string(enterprise), "--model", "qx520l"});
    ASSERT_EQ(agent.read_line(), "ready " + std::to_string(port) + " 1");
    krx::snmp::session session;
    // Retries and timeout are left at the target's defaults here.
    krx::snmp::target to{
        .address = modem_address(), .port = port, .read_community = "r", .write_community = "w"};
    // One GET may mix records: the first name belongs to the unit, the other two to the
    // demodulator.
    auto reply = session.get(
        to, {krx::snmp::binding::null_value(ids.of(record::qx520l_unit, qx520l_unit::circuitID)),
             krx::snmp::binding::null_value(ids.of(record::qx520l_demodulator, qx520l_demodulator::rxBER)),
             krx::snmp::binding::null_value(ids.of(record::qx520l_demodulator, qx520l_demodulator::rxEbno))});
    ASSERT_EQ(reply.bindings.size(), 3u);
    // The string is built with an explicit length, so its null bytes count: the reply must hold
    // exactly 40 of them. An empty value, or one cut at the first null, would not compare equal.
    EXPECT_EQ(reply.bindings[0].octets, std::string(40, '\0'));
    EXPECT_EQ(reply.bindings[1].octets, std::string(5, '\0'));
    // A number beside the two octet fields, to show that the syntax follows the field and not the
    // request.
    EXPECT_EQ(reply.bindings[2].type, krx::snmp::syntax::integer);
}

} // namespace
} // namespace mibdevice
