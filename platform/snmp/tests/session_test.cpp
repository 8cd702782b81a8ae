// The SNMP session against modemagent: what goes on the wire, retries, error statuses, replies as they
// came, and many callers at once.
#include <krx/snmp/session.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace krx::snmp;
using namespace std::chrono_literals;

using krx::testing::free_udp_port;

const oid number = parse_oid("1.3.6.1.4.1.99.1.0");
const oid text = parse_oid("1.3.6.1.4.1.99.2.0");
const oid other = parse_oid("1.3.6.1.4.1.99.3.0");

// The modems' loopback addresses, hosts 2 to 5 of this process's own block.
const std::string modem_2 = krx::testing::loopback_address(2);
const std::string modem_3 = krx::testing::loopback_address(3);
const std::string modem_4 = krx::testing::loopback_address(4);
const std::string modem_5 = krx::testing::loopback_address(5);

// Modems at hosts 2 to 5 with the communities "tree" and "river", and one session.
class session_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = free_udp_port();
        std::vector<std::string> args{"--port",
                                      std::to_string(m_port),
                                      "--modems",
                                      modem_2,
                                      "4",
                                      "--read",
                                      "tree",
                                      "--write",
                                      "river",
                                      "--object",
                                      "1.3.6.1.4.1.99.1.0=i:5",
                                      "--object",
                                      "1.3.6.1.4.1.99.2.0=x:61620000",
                                      "--object",
                                      "1.3.6.1.4.1.99.3.0=o:1.3.6.1.4.1.99.9"};
        for (int k = 1; k <= 8; ++k)
            args.insert(args.end(),
                        {"--object", "1.3.6.1.4.1.99.10." + std::to_string(k) + "=i:" + std::to_string(k)});
        m_agent.emplace("modemagent", args);
        ASSERT_EQ(m_agent->read_line(), "ready " + std::to_string(m_port) + " 4");
    }

    target modem(int n, std::chrono::milliseconds timeout = 2000ms) const {
        target t;
        t.address = krx::testing::own_loopback_block().network() + static_cast<std::uint32_t>(n);
        t.port = m_port;
        t.read_community = "tree";
        t.write_community = "river";
        t.timeout = timeout;
        return t;
    }

    void command(const std::string& line) {
        ASSERT_TRUE(m_agent->write_line(line));
        ASSERT_EQ(next_line_not_request(), "ok") << line;
    }

    std::string next_line_not_request() {
        for (;;) {
            std::string line = m_agent->read_line();
            if (line.rfind("request ", 0) != 0)
                return line;
        }
    }

    // The next request the agent logged, without its request id.
    std::string request_line() {
        std::string line = m_agent->read_line();
        auto id = line.find(" id=");
        if (id == std::string::npos)
            return line;
        auto end = line.find(' ', id + 1);
        return line.substr(0, id) + (end == std::string::npos ? "" : line.substr(end));
    }

    std::uint16_t m_port = 0;
    std::optional<krx::testing::peer_process> m_agent;
    session m_session;
};

TEST_F(session_fixture, requests_on_the_wire) {
    auto read = m_session.get(
        modem(2), {binding::null_value(number), binding::null_value(text), binding::null_value(other)});
    EXPECT_EQ(request_line(), "request " + modem_2 +
                                  " get v2c community=tree 1.3.6.1.4.1.99.1.0=n 1.3.6.1.4.1.99.2.0=n "
                                  "1.3.6.1.4.1.99.3.0=n");
    ASSERT_EQ(read.status, status::success);
    ASSERT_EQ(read.bindings.size(), 3u);
    EXPECT_EQ(read.bindings[0], binding::integer_value(number, 5));
    EXPECT_EQ(read.bindings[1], binding::octets_value(text, std::string("ab\0\0", 4)));
    EXPECT_EQ(read.bindings[2].type, syntax::object_id);
    EXPECT_EQ(read.bindings[2].identifier, parse_oid("1.3.6.1.4.1.99.9"));

    auto written = m_session.set(modem(3), {binding::octets_value(text, std::string("z\0\0\0\0", 5)),
                                            binding::integer_value(number, -7)});
    EXPECT_EQ(request_line(), "request " + modem_3 +
                                  " set v2c community=river 1.3.6.1.4.1.99.2.0=x:7a00000000 "
                                  "1.3.6.1.4.1.99.1.0=i:-7");
    EXPECT_EQ(written.status, status::success);

    auto empty = m_session.set(modem(3), {});
    EXPECT_EQ(request_line(), "request " + modem_3 + " set v2c community=river");
    EXPECT_EQ(empty.status, status::success);
    EXPECT_TRUE(empty.bindings.empty());
}

// GETBULK (version 2c) walks on from its start; version 1 requests go as v1, a missing object fails them.
TEST_F(session_fixture, bulk_requests_and_version_1) {
    auto bulk = m_session.get_bulk(modem(2), 0, 3, {binding::null_value(parse_oid("1.3.6.1.4.1.99.10"))});
    EXPECT_EQ(request_line(), "request " + modem_2 + " getbulk v2c community=tree 1.3.6.1.4.1.99.10=n");
    ASSERT_EQ(bulk.status, status::success);
    ASSERT_EQ(bulk.bindings.size(), 3u);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(bulk.bindings[static_cast<std::size_t>(k - 1)],
                  binding::integer_value(parse_oid("1.3.6.1.4.1.99.10." + std::to_string(k)), k));

    target v1 = modem(3);
    v1.version = target::snmp_version::v1;
    auto read = m_session.get(v1, {binding::null_value(number)});
    EXPECT_EQ(request_line(), "request " + modem_3 + " get v1 community=tree 1.3.6.1.4.1.99.1.0=n");
    ASSERT_EQ(read.status, status::success);
    EXPECT_EQ(read.bindings.at(0), binding::integer_value(number, 5));
    auto missing = m_session.get(v1, {binding::null_value(parse_oid("1.3.6.1.4.1.99.77.0"))});
    request_line();
    EXPECT_EQ(missing.status, status::no_such_name);
    EXPECT_EQ(missing.error_index, 1);
    // Version 1 has no bulk request: nothing is sent.
    EXPECT_EQ(m_session.get_bulk(v1, 0, 3, {binding::null_value(number)}).status, status::failed);
}

// One PDU carries every binding, far beyond what fits a small datagram.
TEST_F(session_fixture, one_pdu_whatever_its_size) {
    std::vector<binding> many(400, binding::null_value(number));
    auto read = m_session.get(modem(2), many);
    std::string line = request_line();
    EXPECT_EQ(std::count(line.begin(), line.end(), '='), 401); // community= and 400 bindings
    ASSERT_EQ(read.status, status::success);
    EXPECT_EQ(read.bindings.size(), 400u);

    // A request beyond the largest datagram fails without being sent.
    std::vector<binding> too_many(5000, binding::null_value(number));
    EXPECT_EQ(m_session.get(modem(2), too_many).status, status::failed);
    ASSERT_TRUE(m_agent->write_line("fault " + modem_2 + " get clear"));
    EXPECT_EQ(m_agent->read_line(), "ok");
}

// A silent modem gets the first send and three retries, then the caller learns of the time-out.
TEST_F(session_fixture, retries_on_silence_then_times_out) {
    command("fault " + modem_2 + " get silent");
    auto read = m_session.get(modem(2, 100ms), {binding::null_value(number)});
    EXPECT_EQ(read.status, status::timeout);
    EXPECT_STREQ(status_text(read.status), "SNMP request timed out");
    std::string first = m_agent->read_line();
    for (int retry = 0; retry < 3; ++retry)
        EXPECT_EQ(m_agent->read_line(), first) << "the same request, id included";
    command("fault " + modem_2 + " get clear"); // nothing was sent in between
    EXPECT_EQ(m_session.get(modem(2, 100ms), {binding::null_value(number)}).status, status::success);
}

// Close ends a request that waits on a silent modem at once, not after its retries, and every later request
// fails with nothing sent.
TEST_F(session_fixture, close_ends_the_requests_in_flight_and_refuses_later_ones) {
    command("fault " + modem_2 + " get silent");
    EXPECT_FALSE(m_session.closed());
    std::atomic<int> ended{-100};
    std::thread caller(
        [&] { ended = m_session.get(modem(2, 60000ms), {binding::null_value(number)}).status; });
    // The request's first send proves it is in flight.
    EXPECT_NE(m_agent->read_line().find(" get "), std::string::npos);
    const auto closed_at = std::chrono::steady_clock::now();
    m_session.close();
    caller.join();
    EXPECT_EQ(ended.load(), status::failed);
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 30s) << "not after the retries of a minute";
    EXPECT_TRUE(m_session.closed());
    EXPECT_EQ(m_session.get(modem(3), {binding::null_value(number)}).status, status::failed);
    // Nothing went out for it: the agent's next line is the answer to this command.
    command("fault " + modem_2 + " get clear");
}

TEST_F(session_fixture, a_late_answer_within_the_time_out_is_taken) {
    command("fault " + modem_4 + " get late=300");
    auto read = m_session.get(modem(4, 2000ms), {binding::null_value(number)});
    EXPECT_EQ(read.status, status::success);
    EXPECT_EQ(read.bindings.at(0), binding::integer_value(number, 5));
}

TEST_F(session_fixture, error_statuses_with_their_texts) {
    struct row {
        int status;
        const char* text;
    } rows[] = {
        {1, "SNMP: Cannot process request, response too big"},
        {2, "SNMP: Variable does not exist"},
        {4, "SNMP: Cannot modify object, Read Only"},
        {5, "SNMP: Cannot modify object, general error"},
        {16, "SNMP: Cannot perform operation, authorization error"},
        {17, "SNMP: Cannot create or modify variable, not writable"},
        {18, "SNMP: Cannot create variable, inconsistent name"},
    };
    for (const auto& r : rows) {
        command("fault " + modem_2 + " set clear");
        command("fault " + modem_2 + " set status=" + std::to_string(r.status) + ":2");
        auto written =
            m_session.set(modem(2), {binding::integer_value(number, 1), binding::null_value(text)});
        EXPECT_EQ(written.status, r.status);
        EXPECT_EQ(written.error_index, 2);
        EXPECT_STREQ(status_text(written.status), r.text);
    }
    // An error status beyond those of the protocol.
    command("fault " + modem_2 + " set clear");
    command("fault " + modem_2 + " set status=19:1");
    EXPECT_EQ(m_session.set(modem(2), {binding::integer_value(number, 1)}).status, status::bad_response);
    // The modem's own refusal: a value of another type.
    command("fault " + modem_2 + " set clear");
    auto refused =
        m_session.set(modem(2), {binding::integer_value(number, 1), binding::integer_value(text, 1)});
    EXPECT_EQ(refused.status, status::wrong_type);
    EXPECT_EQ(refused.error_index, 2);
}

// A reply is handed on as it came: its bindings in their order and number, each with its own syntax.
TEST_F(session_fixture, replies_as_they_came) {
    const std::vector<binding> asked{binding::null_value(number), binding::null_value(text),
                                     binding::null_value(other)};
    struct row {
        const char* fault;
        std::vector<oid> names;
        std::vector<syntax> types;
    } rows[] = {
        {"drop=2", {number, other}, {syntax::integer, syntax::object_id}},
        {"reverse", {other, text, number}, {syntax::object_id, syntax::octet_string, syntax::integer}},
        {"syntax=1:c:7", {number, text, other}, {syntax::counter32, syntax::octet_string, syntax::object_id}},
        {"nosuchobject=3",
         {number, text, other},
         {syntax::integer, syntax::octet_string, syntax::no_such_object}},
        {"syntax=2:nosuchinstance",
         {number, text, other},
         {syntax::integer, syntax::no_such_instance, syntax::object_id}},
    };
    for (const auto& r : rows) {
        command("fault " + modem_5 + " get clear");
        command(std::string("fault " + modem_5 + " get ") + r.fault);
        auto read = m_session.get(modem(5), asked);
        ASSERT_EQ(read.status, status::success) << r.fault;
        ASSERT_EQ(read.bindings.size(), r.names.size()) << r.fault;
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            EXPECT_EQ(read.bindings[i].name, r.names[i]) << r.fault << " " << i;
            EXPECT_EQ(read.bindings[i].type, r.types[i]) << r.fault << " " << i;
        }
    }
    command("fault " + modem_5 + " get clear");
    command("fault " + modem_5 + " get syntax=1:c:7");
    EXPECT_EQ(m_session.get(modem(5), asked).bindings.at(0).number, 7);
}

// Another community than the modem's gets no answer: the caller times out.
TEST_F(session_fixture, a_wrong_community_times_out) {
    target t = modem(2, 50ms);
    t.read_community = "desert";
    EXPECT_EQ(m_session.get(t, {binding::null_value(number)}).status, status::timeout);
    t = modem(2, 50ms);
    t.write_community = "tree"; // the read community may not write
    EXPECT_EQ(m_session.set(t, {binding::integer_value(number, 1)}).status, status::timeout);
}

// 16 threads with 200 requests in all: each thread's request is on the wire while the others wait for
// theirs, and every caller gets its own reply.
TEST_F(session_fixture, many_callers_outstanding_together) {
    for (int n = 2; n <= 5; ++n)
        command("fault " + krx::testing::loopback_address(n) + " get late=1000");
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 16; ++t)
        callers.emplace_back([&, t] {
            for (int i = t; i < 200; i += 16) {
                int k = 1 + i % 8;
                oid name = parse_oid("1.3.6.1.4.1.99.10." + std::to_string(k));
                auto read = m_session.get(modem(2 + i % 4, 20000ms), {binding::null_value(name)});
                if (read.status != status::success || read.bindings.size() != 1 ||
                    read.bindings[0] != binding::integer_value(name, k))
                    ++wrong;
                ++answered;
            }
        });
    // Each thread has one request out at a time: 16 outstanding together before any answer.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m_agent->read_line().rfind("request ", 0), 0u);
    EXPECT_EQ(answered.load(), 0);
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(answered.load(), 200);
    EXPECT_EQ(wrong.load(), 0);
}

// The ends of asynchronous requests in the order they came, each under its own tag.
class ends {
public:
    session::reply_handler handler(std::string tag) {
        return [this, tag](response reply) {
            std::lock_guard lock(m_lock);
            m_ends.emplace_back(tag, std::move(reply));
        };
    }
    std::size_t count() {
        std::lock_guard lock(m_lock);
        return m_ends.size();
    }
    std::vector<std::pair<std::string, response>> taken() {
        std::lock_guard lock(m_lock);
        return m_ends;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, response>> m_ends;
};

// An asynchronous GET goes on the wire as the synchronous one and gets the same reply.
TEST_F(session_fixture, an_asynchronous_get_as_the_synchronous_one) {
    ends ended;
    const std::vector<binding> asked{binding::null_value(number), binding::null_value(text)};
    m_session.async_get(modem(2), asked, ended.handler("async"));
    const std::string line = request_line();
    EXPECT_EQ(line,
              "request " + modem_2 + " get v2c community=tree 1.3.6.1.4.1.99.1.0=n 1.3.6.1.4.1.99.2.0=n");
    ASSERT_TRUE(krx::testing::eventually([&] { return ended.count() == 1; }));
    const auto sync = m_session.get(modem(2), asked);
    EXPECT_EQ(request_line(), line);
    const auto async = ended.taken().at(0).second;
    EXPECT_EQ(async.status, status::success);
    EXPECT_EQ(async.bindings, sync.bindings);
}

// With a window of one, a second request waits unsent until the first has ended (here by its time-out);
// a silent modem's retries and time-out are those of the synchronous path.
TEST_F(session_fixture, requests_beyond_the_window_wait_for_a_place) {
    command("fault " + modem_2 + " get silent");
    m_session.set_window(1);
    ends ended;
    target silent = modem(2, 300ms);
    silent.retries = 1;
    m_session.async_get(silent, {binding::null_value(number)}, ended.handler("silent"));
    m_session.async_get(modem(3), {binding::null_value(number)}, ended.handler("answering"));
    ASSERT_TRUE(krx::testing::eventually([&] { return ended.count() == 2; }));
    const auto taken = ended.taken();
    EXPECT_EQ(taken[0].first, "silent");
    EXPECT_EQ(taken[0].second.status, status::timeout);
    EXPECT_EQ(taken[1].first, "answering");
    EXPECT_EQ(taken[1].second.status, status::success);
    // The silent one's send and retry, then the other's one send.
    EXPECT_NE(m_agent->read_line().find(modem_2 + " get"), std::string::npos);
    EXPECT_NE(m_agent->read_line().find(modem_2 + " get"), std::string::npos);
    EXPECT_NE(m_agent->read_line().find(modem_3 + " get"), std::string::npos);
}

// Refusing ends every asynchronous request at once, on the wire or waiting, and those asked later until
// accepted again, and leaves a synchronous caller waiting for its own end; after close an asynchronous
// request fails with nothing sent.
TEST_F(session_fixture, refusal_ends_the_asynchronous_requests_alone) {
    command("fault " + modem_2 + " get silent");
    m_session.set_window(1);
    ends ended;
    m_session.async_get(modem(2, 60000ms), {binding::null_value(number)}, ended.handler("out"));
    m_session.async_get(modem(3), {binding::null_value(number)}, ended.handler("waiting"));
    EXPECT_NE(m_agent->read_line().find(modem_2 + " get"), std::string::npos);
    std::atomic<int> sync_status{-100};
    std::thread caller([&] {
        target t = modem(2, 500ms);
        t.retries = 0;
        sync_status = m_session.get(t, {binding::null_value(number)}).status;
    });
    EXPECT_NE(m_agent->read_line().find(modem_2 + " get"), std::string::npos) << "the synchronous one";
    const auto cancelled_at = std::chrono::steady_clock::now();
    m_session.refuse_asynchronous();
    ASSERT_TRUE(krx::testing::eventually([&] { return ended.count() == 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 30s) << "not after the minute's time-out";
    m_session.async_get(modem(3), {binding::null_value(number)}, ended.handler("refused"));
    ASSERT_EQ(ended.count(), 3u) << "ended at once";
    for (const auto& [tag, reply] : ended.taken())
        EXPECT_EQ(reply.status, status::cancelled) << tag;
    caller.join();
    EXPECT_EQ(sync_status.load(), status::timeout);

    m_session.accept_asynchronous();
    m_session.async_get(modem(3), {binding::null_value(number)}, ended.handler("accepted"));
    EXPECT_NE(m_agent->read_line().find(modem_3 + " get"), std::string::npos);
    ASSERT_TRUE(krx::testing::eventually([&] { return ended.count() == 4; }));
    EXPECT_EQ(ended.taken().back().second.status, status::success);

    m_session.close();
    m_session.async_get(modem(3), {binding::null_value(number)}, ended.handler("closed"));
    ASSERT_EQ(ended.count(), 5u);
    EXPECT_EQ(ended.taken().back().second.status, status::failed);
    command("fault " + modem_2 + " get clear"); // nothing went out for it
}

// 1,000 asynchronous requests to four modems from one thread, 64 out at once: every one gets its own reply.
TEST_F(session_fixture, many_asynchronous_requests_each_with_its_reply) {
    m_session.set_window(64);
    std::atomic<int> right{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 1000; ++i) {
        const int k = 1 + i % 8;
        oid name = parse_oid("1.3.6.1.4.1.99.10." + std::to_string(k));
        m_session.async_get(modem(2 + i % 4, 20000ms), {binding::null_value(name)},
                            [&, name, k](response read) {
                                if (read.status == status::success && read.bindings.size() == 1 &&
                                    read.bindings[0] == binding::integer_value(name, k))
                                    ++right;
                                ++done;
                            });
    }
    // Each sent once (the agent logs every request it answers).
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m_agent->read_line().rfind("request ", 0), 0u);
    ASSERT_TRUE(krx::testing::eventually([&] { return done.load() == 1000; }));
    EXPECT_EQ(right.load(), 1000);
}

// A burst of asynchronous requests to 200 modems, each answered at once with a reply of 2 kB: far more
// replies than one socket's default buffer holds arrive while the burst is still going out, and none may be
// lost (each modem is asked once, with no retry to mend a loss).
TEST(session_burst, every_reply_of_a_burst_within_the_window_is_taken) {
    constexpr int modems = 200;
    const oid block = parse_oid("1.3.6.1.4.1.99.20.0");
    const std::uint16_t port = free_udp_port();
    krx::testing::peer_process agent(
        "modemagent", {"--port", std::to_string(port), "--modems", krx::testing::loopback_address(10),
                       std::to_string(modems), "--read", "tree", "--write", "river", "--object",
                       "1.3.6.1.4.1.99.20.0=s:" + std::string(2000, 'k'), "--quiet"});
    ASSERT_EQ(agent.read_line(), "ready " + std::to_string(port) + " " + std::to_string(modems));
    session burst;
    std::atomic<int> right{0};
    std::atomic<int> done{0};
    for (int n = 0; n < modems; ++n) {
        target t;
        t.address = krx::testing::own_loopback_block().network() + 10 + static_cast<std::uint32_t>(n);
        t.port = port;
        t.read_community = "tree";
        t.retries = 0;
        t.timeout = 20000ms;
        burst.async_get(t, {binding::null_value(block)}, [&](response read) {
            if (read.status == status::success && read.bindings.size() == 1 &&
                read.bindings[0].octets.size() == 2000)
                ++right;
            ++done;
        });
    }
    ASSERT_TRUE(krx::testing::eventually([&] { return done.load() == modems; }));
    EXPECT_EQ(right.load(), modems);
}

} // namespace
