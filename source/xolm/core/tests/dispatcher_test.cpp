#include "node_fixture.h"
#include "own_address.h"
#include "text_case.h"

#include <xolm/core/dispatcher.h>
#include <xolm/core/manager.h>

#include <win/winsock2.h>

#include <atomic>
#include <cstdio>

namespace {

using bytes = std::vector<std::uint8_t>;
using tarnwick::node::object;

constexpr std::uint8_t qx410l = '4';
constexpr std::uint32_t unit_address = 0x7F000105; // 127.0.1.5
const std::uint32_t sender_address = xolm_test::own_host(1);
const std::string sender_text = std::to_string(sender_address);
constexpr std::uint16_t sender_port = 49152;

std::string hex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", data[i]);
        out += two;
    }
    return out;
}

// A received datagram with its reference count; the test keeps one reference of its own.
class test_buffer final : public tarnwick::datagram_buffer {
public:
    explicit test_buffer(bytes datagram) : m_bytes(std::move(datagram)) {}
    void add_ref() noexcept override { ++m_references; }
    void release() noexcept override { --m_references; }
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }
    int references() const noexcept { return m_references; }

private:
    bytes m_bytes;
    std::atomic<int> m_references{1};
};

class recording_sink final : public tarnwick::unsolicited_sink {
public:
    explicit recording_sink(xolm_test::event_log& log) : m_log(log) {}
    void add_ref() noexcept override { ++references; }
    void release() noexcept override { --references; }
    void receive(std::uint32_t address, std::uint16_t port, tarnwick::datagram_buffer& datagram) override {
        m_log.record("receive " + std::to_string(address) + ":" + std::to_string(port) + " " +
                     hex(datagram.data(), datagram.size()));
    }
    std::atomic<int> references{0};

private:
    xolm_test::event_log& m_log;
};

// Writes the global unsolicited datagrams into the log.
class unsolicited_receiver final : public xolm_test::log_receiver {
public:
    explicit unsolicited_receiver(xolm_test::event_log& log) : log_receiver(log), m_log(log) {}
    void global_node_added(tarnwick::node_key, std::uint8_t) override {}
    void global_node_removed(tarnwick::node_key, std::uint8_t) override {}
    void global_node_subnet_changed(tarnwick::node_key) override {}
    void global_unsolicited_receive(tarnwick::datagram_buffer& datagram, std::uint32_t address,
                                    std::uint16_t port) override {
        m_log.record("unsolicited " + std::to_string(address) + ":" + std::to_string(port) + " " +
                     hex(datagram.data(), datagram.size()));
    }

private:
    xolm_test::event_log& m_log;
};

class recording_manager final : public tarnwick::manager {
public:
    explicit recording_manager(xolm_test::event_log& log) : m_log(log) {}
    bool read_configuration(tarnwick::node_key, bool read_16, bool notify, bool hold) override {
        m_log.record("read_configuration " + std::to_string(read_16) + std::to_string(notify) +
                     std::to_string(hold));
        return answer;
    }
    bool answer = true;
    void relay_switch_request(std::span<const std::uint8_t> request, std::uint32_t address,
                              std::uint16_t port) override {
        m_log.record("relay " + std::to_string(address) + ":" + std::to_string(port) + " " +
                     hex(request.data(), request.size()));
    }

private:
    xolm_test::event_log& m_log;
};

void put_address(bytes& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(address >> shift));
}

// A '?' report without items.
bytes status_report(std::uint32_t address, std::uint8_t network_id, std::uint8_t type = qx410l) {
    bytes out{0x00, '?'};
    put_address(out, address);
    out.insert(out.end(), {network_id, 0, 0, type, 0});
    return out;
}

// An 'E' announcement of payload length 11 + 2 * count, cut or padded to length.
bytes announcement(std::uint32_t address, std::uint8_t count, std::size_t length) {
    bytes out{0x00, 'E'};
    put_address(out, address);
    put_address(out, 0xFFFFFF00);
    out.insert(out.end(), {qx410l, 1, count});
    out.resize(2 + length);
    return out;
}

// An 'I' identity of a unit type word with the items given.
bytes identity(std::uint8_t first, std::uint8_t second, const std::vector<bytes>& items) {
    bytes out{0x00, 'I', first, second, 0, static_cast<std::uint8_t>(items.size())};
    for (const bytes& item : items)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

bytes address_item(std::uint32_t address) {
    bytes out{1, 8};
    put_address(out, address);
    put_address(out, 0xFFFF0000);
    return out;
}
const bytes presence_item{0, 0};
const bytes required_item{2, 1, 0};
const bytes network_item{3, 2, 0, 1};

class dispatcher_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        tarnwick::model_guard lock;
        tarnwick::register_receiver(&m_unsolicited);
        tarnwick::set_manager(&m_manager);
    }
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            tarnwick::set_manager(nullptr);
            tarnwick::unregister_receiver(&m_unsolicited);
        }
        WSACleanup();
        node_test::TearDown();
    }

    // Dispatches as the receive work item does, waits for the events and checks that every reference
    // taken on the buffer was given back.
    void dispatch(const bytes& datagram, std::uint32_t from = sender_address,
                  std::uint16_t port = sender_port) {
        test_buffer buffer(datagram);
        buffer.add_ref(); // the dispatcher's
        try {
            tarnwick::dispatch_unsolicited(from, port, buffer);
        } catch (const error& e) {
            m_log.record("error " + xolm_test::message_of(e));
        }
        EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
        EXPECT_EQ(buffer.references(), 1);
    }

    static object* find(std::uint32_t address, std::uint8_t type = qx410l) {
        tarnwick::model_guard lock;
        return object::find({type, address});
    }

    unsolicited_receiver m_unsolicited{m_log};
    recording_manager m_manager{m_log};
};

TEST_F(dispatcher_test, registered_handler_gets_the_whole_datagram_whatever_its_letter) {
    recording_sink sink(m_log);
    tarnwick::handler_table::add(sender_address, &sink);
    EXPECT_EQ(sink.references, 1);
    try {
        tarnwick::handler_table::add(sender_address, &sink);
        ADD_FAILURE();
    } catch (const error& e) {
        EXPECT_EQ(xolm_test::message_of(e), "handler already exists!");
    }

    dispatch(status_report(unit_address, 1), sender_address, 7000);
    dispatch({0x00, 'Z', 0x42}, sender_address, 7000);
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"receive " + sender_text + ":7000 00" +
                                                          hex(status_report(unit_address, 1).data() + 1, 10),
                                                      "receive " + sender_text + ":7000 005A42"}));
    EXPECT_EQ(find(unit_address), nullptr); // the node model did not see the report

    tarnwick::handler_table::remove(sender_address);
    EXPECT_EQ(sink.references, 0);
    try {
        tarnwick::handler_table::remove(sender_address);
        ADD_FAILURE();
    } catch (const error& e) {
        EXPECT_EQ(xolm_test::message_of(e), "handler does not exist!");
    }
}

TEST_F(dispatcher_test, status_report_of_a_configured_network_creates_the_node) {
    struct report_case {
        std::uint8_t network_id;
        bool created;
    };
    // Network 1 and 7 are configured, 9 is not.
    const report_case cases[] = {{1, true}, {7, true}, {0, false}, {9, false}};
    std::uint32_t address = unit_address;
    for (const report_case& c : cases) {
        SCOPED_TRACE(int{c.network_id});
        dispatch(status_report(++address, c.network_id));
        object* node = find(address);
        ASSERT_EQ(node != nullptr, c.created);
        if (node) {
            tarnwick::model_guard lock;
            EXPECT_TRUE(node->online());
            EXPECT_EQ(node->network_id(), c.network_id);
        }
    }
    // Flow ids on the mode-1 network only.
    tarnwick::model_guard lock;
    EXPECT_EQ(find(unit_address + 1)->flow_id(), 1u);
    EXPECT_EQ(find(unit_address + 2)->flow_id(), 0u);
}

TEST_F(dispatcher_test, report_whose_unit_item_holds_ffff_is_ignored) {
    bytes report = status_report(unit_address, 1);
    report.back() = 1;                                                  // one item
    report.insert(report.end(), {1, 0, 0, 10, 0, 0, 0xFF, 0xFF, 0, 0}); // unit item with the word 0xFFFF
    dispatch(report);
    EXPECT_EQ(find(unit_address), nullptr);
}

TEST_F(dispatcher_test, announcement_only_with_its_exact_length) {
    struct length_case {
        std::size_t length;
        bool accepted;
    };
    const length_case cases[] = {{14, false}, {15, true}, {16, false}};
    std::uint32_t address = unit_address;
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::uint64_t dropped = tarnwick::dropped_datagrams();
        dispatch(announcement(++address, 2, c.length));
        EXPECT_EQ(find(address) != nullptr, c.accepted);
        EXPECT_EQ(tarnwick::dropped_datagrams() - dropped, c.accepted ? 0u : 1u);
    }
    tarnwick::model_guard lock;
    EXPECT_EQ(find(unit_address + 2)->subnet_mask(), 0xFFFFFF00u);
    const std::vector<std::string> log = m_log.take();
    EXPECT_NE(std::find(log.begin(), log.end(), "read_configuration 110"), log.end());
}

class switch_request_test : public dispatcher_test {
protected:
    void SetUp() override {
        dispatcher_test::SetUp();
        m_unit = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(m_unit, INVALID_SOCKET);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(xolm_test::own_host(1));
        ASSERT_EQ(bind(m_unit, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        int length = sizeof local;
        ASSERT_EQ(getsockname(m_unit, reinterpret_cast<sockaddr*>(&local), &length), 0);
        m_port = ntohs(local.sin_port);
    }
    void TearDown() override {
        closesocket(m_unit);
        dispatcher_test::TearDown();
    }

    // What reached the unit's socket; the acknowledgement is sent before dispatch returns.
    std::string received() {
        ULONG nonblocking = 1;
        ioctlsocket(m_unit, FIONBIO, &nonblocking);
        char buffer[64];
        const int got = recv(m_unit, buffer, sizeof buffer, 0);
        return got < 0 ? ""
                       : hex(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got));
    }

    // 18 bytes: the header, flags, application type, the remote's address, then rate, session and a word.
    static bytes request(std::uint32_t address) {
        bytes out{0x00, 'B', 0x11, 0x22};
        put_address(out, address);
        for (std::uint8_t b = 0x30; b < 0x3A; ++b)
            out.push_back(b);
        return out;
    }

    SOCKET m_unit = INVALID_SOCKET;
    std::uint16_t m_port = 0;
};

TEST_F(switch_request_test, online_node_gets_its_datagram_back_and_the_request_relayed) {
    dispatch(status_report(sender_address, 1));
    m_log.take();
    const bytes datagram = request(sender_address);
    dispatch(datagram, sender_address, m_port);
    EXPECT_EQ(received(), hex(datagram.data(), datagram.size()));
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"relay " + sender_text + ":" + std::to_string(m_port) +
                                                      " " + hex(datagram.data() + 2, datagram.size() - 2)}));
}

TEST_F(switch_request_test, offline_or_unknown_node_gets_no_answer) {
    create(qx410l, sender_address); // offline until it reports
    dispatch(request(sender_address), sender_address, m_port);
    dispatch(request(unit_address), unit_address, m_port);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(m_log.take(), std::vector<std::string>{});
}

// Nobody but the remote itself may have the server switch it or echo to it.
TEST_F(switch_request_test, requests_not_from_their_remote_or_not_18_bytes_are_dropped) {
    dispatch(status_report(sender_address, 1));
    dispatch(status_report(unit_address, 1));
    m_log.take();
    bytes short_request = request(sender_address);
    short_request.pop_back();
    bytes long_request = request(sender_address);
    long_request.push_back(0x40);
    const struct {
        const char* name;
        bytes datagram;
    } cases[] = {
        {"another sender than the remote it names", request(unit_address)},
        {"17 bytes", short_request},
        {"19 bytes", long_request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t dropped = tarnwick::dropped_datagrams();
        dispatch(c.datagram, sender_address, m_port);
        EXPECT_EQ(tarnwick::dropped_datagrams() - dropped, 1u);
        EXPECT_EQ(received(), "");
        EXPECT_EQ(m_log.take(), std::vector<std::string>{});
    }
}

TEST_F(dispatcher_test, identity_of_rt3180_and_moka_goes_to_the_global_receivers) {
    create(qx410l, sender_address);
    const bytes rt3180{0x00, 'I', 0x00, 0x3A, 0x01};
    const bytes moka{0x00, 'I', 0x00, 0x80};
    dispatch(rt3180);
    dispatch(moka);
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"unsolicited " + sender_text + ":49152 0049003A01",
                                                      "unsolicited " + sender_text + ":49152 00490080"}));
}

TEST_F(dispatcher_test, identity_items_create_and_set_the_node) {
    struct identity_case {
        const char* name;
        bytes datagram;
        bool applied;
    };
    const bytes long_form_required{2, 0x80, 0x01, 7}; // length 1 in the two-byte form
    const identity_case cases[] = {
        {"type word low byte first",
         identity(0x34, 0x00, {presence_item, address_item(unit_address + 1), required_item, network_item}),
         true},
        {"type word high byte first",
         identity(0x00, 0x34, {presence_item, address_item(unit_address + 2), required_item, network_item}),
         true},
        {"two-byte length, skipped tags",
         identity(0x34, 0x00,
                  {{79, 1, 0},
                   presence_item,
                   address_item(unit_address + 3),
                   long_form_required,
                   {9, 0},
                   network_item}),
         true},
        {"no tag 2", identity(0x34, 0x00, {presence_item, address_item(unit_address + 4), network_item}),
         false},
    };
    for (const identity_case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch(c.datagram);
    }
    for (std::uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        object* node = find(unit_address + n);
        ASSERT_EQ(node != nullptr, cases[n - 1].applied);
        if (node) {
            tarnwick::model_guard lock;
            EXPECT_EQ(node->subnet_mask(), 0xFFFF0000u);
        }
    }
}

TEST_F(dispatcher_test, home_state_item_asks_for_a_held_read) {
    bytes home_state_item{66, 33, 7};
    home_state_item.resize(2 + 33, 0);
    home_state_item.back() = 9;
    const bytes datagram =
        identity(0x34, 0x00,
                 {presence_item, address_item(unit_address), required_item, network_item, home_state_item});
    object* node = create(qx410l, unit_address); // with the log's sink
    struct home_state_case {
        bool answer;
        std::vector<std::string> log;
    };
    const home_state_case cases[] = {
        {true, {"read_configuration 111", "home_state_received 7 9"}},
        {false, {"read_configuration 111"}},
    };
    for (const home_state_case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_manager.answer = c.answer;
        dispatch(datagram);
        std::vector<std::string> log = m_log.take();
        std::erase(log, "subnet_changed");
        EXPECT_EQ(log, c.log);
    }
    {
        tarnwick::model_guard lock;
        node->sinks().remove(&m_receiver);
    }
    // Without a sink the read is not held.
    dispatch(datagram);
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"read_configuration 110"});
}

TEST_F(dispatcher_test, malformed_datagrams_are_dropped_whole) {
    struct malformed_case {
        const char* name;
        bytes datagram;
    };
    bytes report_items_past_end = status_report(unit_address, 1);
    report_items_past_end.back() = 3;
    report_items_past_end.insert(report_items_past_end.end(), {1, 0, 0, 40});
    bytes report_header_cut = status_report(unit_address, 1);
    report_header_cut.pop_back();
    bytes identity_past_end =
        identity(0x34, 0x00, {presence_item, address_item(unit_address), required_item, network_item});
    identity_past_end[5] = 6; // more items than the datagram holds
    const malformed_case cases[] = {
        {"one byte", {0x00}},
        {"report header cut", report_header_cut},
        {"report item past its end", report_items_past_end},
        {"switch request without its address", {0x00, 'B', 0x11, 0x22, 0x7F}},
        {"announcement shorter than its header", announcement(unit_address, 0, 10)},
        {"identity without its type word", {0x00, 'I', 0x34}},
        {"identity without its count", {0x00, 'I', 0x34, 0x00, 0x00}},
        {"identity items past its end", identity_past_end},
        {"identity item length past its end", identity(0x34, 0x00, {presence_item, {1, 8, 0x7F, 0x00}})},
        {"identity two-byte length cut", identity(0x34, 0x00, {presence_item, {2, 0x81}})},
        {"identity two-byte length of 256",
         identity(0x34, 0x00, {presence_item, address_item(unit_address), {2, 0x81, 0x00, 7}, network_item})},
        {"identity short address item",
         identity(0x34, 0x00, {presence_item, {1, 4, 0x7F, 0, 1, 5}, required_item, network_item})},
        {"identity short network item",
         identity(0x34, 0x00, {presence_item, address_item(unit_address), required_item, {3, 1, 1}})},
    };
    for (const malformed_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t dropped = tarnwick::dropped_datagrams();
        dispatch(c.datagram);
        EXPECT_EQ(tarnwick::dropped_datagrams() - dropped, 1u);
        EXPECT_EQ(find(unit_address), nullptr);
    }
    EXPECT_EQ(m_log.take(), std::vector<std::string>{});
}

TEST_F(dispatcher_test, heartbeat_goes_to_the_node_of_the_sender) {
    create(qx410l, sender_address);
    {
        tarnwick::model_guard lock;
        find(sender_address)->set_heartbeat_enabled(true);
    }
    m_log.take();
    // A healthy report without entries.
    dispatch({0x00, 'G', 0, 0, 0, 0, 0, 0, '0', 0});
    tarnwick::model_guard lock;
    EXPECT_TRUE(find(sender_address)->heartbeat().heartbeat_alive);
}

TEST_F(dispatcher_test, unit_type_without_a_node_class_is_refused) {
    dispatch(status_report(unit_address, 1, ':'));
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"error Bad NK type."});
}

} // namespace
