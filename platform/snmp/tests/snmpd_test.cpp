// The SNMP session against the real snmpd on a loopback port of the test's own, its objects served by a
// pass_persist script.
#include <krx/snmp/session.h>
#include <krx/testing/loopback.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace krx::snmp;
using namespace std::chrono_literals;

// The agent's loopback address, of this process's own.
const std::string agent_text = krx::testing::loopback_address(1);
// The same host as agent_text in numeric form, because the target takes a number while the
// configuration file takes text. Both count host 1 of the block, so they must change together.
const std::uint32_t agent_address = krx::testing::own_loopback_block().network() + 1;

using krx::testing::free_udp_port;

const oid number = parse_oid("1.3.6.1.4.1.99.1.0");
const oid text = parse_oid("1.3.6.1.4.1.99.2.0");
const oid missing = parse_oid("1.3.6.1.4.1.99.7.0");

// Gives each test its own snmpd, port and scratch directory, so sets recorded by one test can't
// show up in another.
class snmpd_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        m_port = free_udp_port();
        m_sets = m_dir.path() + "/sets";
        std::string conf = m_dir.path() + "/snmpd.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child can read it.
        std::ofstream(conf) << "agentaddress udp:" << agent_text << ":" << m_port << "\n"
                            << "rocommunity tree 127.0.0.1\n"
                            << "rwcommunity river 127.0.0.1\n"
                            << "pass_persist .1.3.6.1.4.1.99 " << KRX_SNMP_PASS_PERSIST << " " << m_sets
                            << "\n";
        std::string persistent = m_dir.path() + "/persist";
        // The child only sets its environment and becomes snmpd; if exec fails, _exit ends it
        // without running the test program's exit handlers. With -f snmpd stays in the foreground,
        // so m_pid remains the process that TearDown has to end.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("SNMP_PERSISTENT_DIR", persistent.c_str(), 1);
            ::setenv("MIBS", "", 1);
            ::execl("/usr/sbin/snmpd", "snmpd", "-f", "-C", "-c", conf.c_str(), "-Ln", "-I",
                    "-smux,mteTrigger,mteTriggerConf", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(m_pid, 0);
        // Ready once it answers, within a minute.
        for (int attempt = 0; attempt < 600; ++attempt) {
            // Each attempt is one send with a 100 ms time-out and no retry, so 600 silent attempts
            // take about 60 seconds.
            if (m_session.get(agent(100ms), {binding::null_value(number)}).status == status::success)
                return;
        }
        FAIL() << "snmpd did not answer";
    }

    // GoogleTest calls this after a skipped or failed SetUp too. The check on m_pid matters then:
    // kill with -1 would signal every process this user may signal. Waiting for the child also
    // keeps the scratch directory in place until snmpd has gone.
    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    target agent(std::chrono::milliseconds timeout = 3000ms) const {
        target t;
        t.address = agent_address;
        t.port = m_port;
        t.read_community = "tree";
        t.write_community = "river";
        t.timeout = timeout;
        t.retries = 0;
        return t;
    }

    // Returns everything the script has recorded so far, or an empty string when the file can't be
    // opened.
    std::string sets() const {
        std::ifstream in(m_sets);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    krx::testing::scratch_dir m_dir{"krx-snmpd"};
    std::string m_sets;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    session m_session;
};

// The names are asked out of ascending order with the missing one in the middle, so a sorted or
// shortened reply would fail. In version 2c a missing instance marks its own binding and leaves
// the status at success.
TEST_F(snmpd_fixture, get_by_position_with_each_syntax) {
    auto read = m_session.get(
        agent(), {binding::null_value(text), binding::null_value(missing), binding::null_value(number)});
    ASSERT_EQ(read.status, status::success);
    ASSERT_EQ(read.bindings.size(), 3u);
    EXPECT_EQ(read.bindings[0], binding::octets_value(text, std::string("ab\0\0", 4)));
    EXPECT_EQ(read.bindings[1].name, missing);
    EXPECT_EQ(read.bindings[1].type, syntax::no_such_instance);
    EXPECT_EQ(read.bindings[2], binding::integer_value(number, 5));
}

TEST_F(snmpd_fixture, set_carries_exactly_its_bytes) {
    // The explicit length keeps the zero bytes, which a plain literal would lose at the first one.
    auto written = m_session.set(agent(), {binding::octets_value(text, std::string("z\0\0\0", 4))});
    ASSERT_EQ(written.status, status::success);
    EXPECT_EQ(sets(), "set .1.3.6.1.4.1.99.2.0 octet \"7a 00 00 00\"\n");
}

TEST_F(snmpd_fixture, refusals_and_their_texts) {
    auto refused =
        m_session.set(agent(), {binding::octets_value(text, "x"), binding::integer_value(number, 1)});
    EXPECT_EQ(refused.status, status::not_writable);
    // Error indexes count from 1, so 2 names the integer binding.
    EXPECT_EQ(refused.error_index, 2);
    EXPECT_STREQ(status_text(refused.status), "SNMP: Cannot create or modify variable, not writable");

    // The read community may not write.
    target t = agent();
    t.write_community = "tree";
    auto denied = m_session.set(t, {binding::octets_value(text, "x")});
    // Here the refusal is an answer with an error status, not a time-out.
    EXPECT_EQ(denied.status, status::no_access);
    EXPECT_STREQ(status_text(denied.status), "SNMP: Cannot access variable, no access");
}

TEST_F(snmpd_fixture, an_empty_set_is_answered) {
    auto written = m_session.set(agent(), {});
    EXPECT_EQ(written.status, status::success);
    EXPECT_TRUE(written.bindings.empty());
}

} // namespace
