// Puts and gets against a unit written from the protocol's bytes, over loopback UDP, on a test clock.
#include "fake_unit.h"
#include "test_objects.h"
#include "transfer.h"

#include <flowcast2/fake_timing.h>
#include <gtest/gtest.h>

#include <win/synch.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace flowcast2_test;
using flowcast2::fake_timing;

namespace {

using flowcast2::error;
using error_code = enum flowcast2::error::code;

constexpr unsigned transfer_id = 0x1234;

// The channel's port as the unit saw it, in the byte order the wire carries.
bytes port_of(const datagram& d) {
    const auto* p = reinterpret_cast<const unsigned char*>(&d.from.sin_port);
    return {p[0], p[1]};
}

bytes slice(const std::vector<unsigned char>& data, std::size_t offset, std::size_t length) {
    return bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

bytes accepted_put(const fake_unit& unit) {
    return bytes{0x00, 'D', 0x01} + be16(5) + bytes{0x00} + be16(transfer_id) + unit.data_port();
}

bytes accepted_get(const fake_unit& unit, unsigned size) {
    return bytes{0x00, 'D', 0x01} + be16(9) + bytes{0x00} + be16(transfer_id) + unit.data_port() + be32(size);
}

bytes block(unsigned index, const bytes& data, unsigned id = transfer_id) {
    return be16(id) + be16(3) + be32(index) + data;
}

bytes missing_list(std::initializer_list<unsigned> indices) {
    bytes list = be16(transfer_id) + be16(23);
    for (unsigned index : indices)
        list = list + be32(index);
    return list;
}

const bytes status_query = be16(transfer_id) + be16(4);

// Runs the transfer on this thread while the unit's script runs on another; the failure, if any.
std::optional<error> transfer(fake_unit& unit, const std::function<void()>& engine,
                              const std::function<void(fake_unit&)>& script) {
    std::thread unit_side([&] { script(unit); });
    std::optional<error> failure;
    try {
        engine();
    } catch (const error& e) {
        failure = e;
    } catch (...) {
        unit_side.join();
        throw;
    }
    unit_side.join();
    return failure;
}

// Receives a put's control request, accepts it and takes the blocks until the status query, which it
// answers with an empty list. The blocks arrive in ascending order.
void accept_put(fake_unit& unit, const std::vector<unsigned char>& data) {
    const auto request = unit.receive_control();
    ASSERT_TRUE(request);
    unit.send_control(request->from, accepted_put(unit));
    const unsigned blocks = static_cast<unsigned>((data.size() + 1023) / 1024);
    sockaddr_in putter{};
    for (unsigned i = 0; i < blocks; ++i) {
        const auto packet = unit.receive_data();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->data,
                  block(i, slice(data, i * 1024u, std::min<std::size_t>(1024, data.size() - i * 1024u))));
        putter = packet->from;
    }
    const auto query = unit.receive_data();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->data, status_query);
    unit.send_data(putter, missing_list({}));
}

TEST(flowcast2_put, streams_the_blocks_then_resends_those_the_unit_lists) {
    fake_unit unit;
    fake_timing clock;
    const auto data = pattern(10 * 1024 - 24);
    memory_source source(data);
    recorder observer;
    const auto failure = transfer(
        unit,
        [&] { flow_cast::run_put(unit.address(), 8192, "config-active", source, &observer, nullptr, clock); },
        [&](fake_unit& u) {
            const auto request = u.receive_control();
            ASSERT_TRUE(request);
            EXPECT_EQ(request->data, (bytes{0x00, 'C', 0x01, 38} + be16(12 + 13) + port_of(*request) +
                                      be16(1024) + be32(10216) + be32(13) + text_bytes("config-active")));
            u.send_control(request->from, accepted_put(u));
            sockaddr_in putter{};
            for (unsigned i = 0; i < 10; ++i) {
                const auto packet = u.receive_data();
                ASSERT_TRUE(packet);
                EXPECT_EQ(packet->data, block(i, slice(data, i * 1024u, i < 9 ? 1024 : 1000)));
                putter = packet->from;
            }
            auto query = u.receive_data();
            ASSERT_TRUE(query);
            EXPECT_EQ(query->data, status_query);
            u.send_data(putter, missing_list({0, 5}));
            for (unsigned i : {0u, 5u}) {
                const auto packet = u.receive_data();
                ASSERT_TRUE(packet);
                EXPECT_EQ(packet->data, block(i, slice(data, i * 1024u, 1024)));
            }
            query = u.receive_data();
            ASSERT_TRUE(query);
            EXPECT_EQ(query->data, status_query);
            u.send_data(putter, missing_list({}));
        });
    EXPECT_FALSE(failure);
    // A step reports the blocks sent before it; the list of two takes the acknowledged count to 8.
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"start 10216 10", "progress 0", "progress 1", "progress 2",
                                        "progress 3", "progress 4", "progress 5", "progress 6", "progress 7",
                                        "progress 8", "progress 9", "progress 10", "progress 8", "progress 9",
                                        "progress 10", "finish 1"}));
}

TEST(flowcast2_put, paces_blocks_on_a_cumulative_schedule) {
    // At 512 kbit/s a full block takes 16.75 ms of schedule and a last block of 100 bytes 2.3 ms; pauses are
    // whole milliseconds, and what one pause leaves out the next makes up.
    struct row {
        const char* name;
        int slow_block; // the block whose read takes 60 ms, or -1
        std::vector<DWORD> pauses;
    };
    const row rows[] = {
        {"on time", -1, {16, 17, 17, 17, 16, 17, 17, 17, 16, 3}},
        // Behind after the third block's read: the next blocks go without pausing until the schedule is met.
        {"catching up", 2, {16, 17, 7, 17, 17, 16, 3}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_unit unit;
        fake_timing clock;
        const auto data = pattern(9 * 1024 + 100);
        memory_source source(data);
        source.on_read = [&](unsigned index) {
            if (static_cast<int>(index) == r.slow_block)
                clock.advance(60'000);
        };
        const auto failure = transfer(
            unit, [&] { flow_cast::run_put(unit.address(), 512, "c", source, nullptr, nullptr, clock); },
            [&](fake_unit& u) { accept_put(u, data); });
        EXPECT_FALSE(failure);
        EXPECT_EQ(clock.pauses(), r.pauses);
    }
}

TEST(flowcast2_get, stores_blocks_once_and_answers_status_queries) {
    fake_unit unit;
    fake_timing clock;
    const auto data = pattern(3000);
    memory_sink sink;
    recorder observer;
    const auto failure = transfer(
        unit, [&] { flow_cast::run_get(unit.address(), 512, "saved", sink, &observer, nullptr, clock); },
        [&](fake_unit& u) {
            const auto request = u.receive_control();
            ASSERT_TRUE(request);
            EXPECT_EQ(request->data, (bytes{0x00, 'C', 0x01, 39} + be16(12 + 5) + port_of(*request) +
                                      be16(1024) + be32(512) + be32(5) + text_bytes("saved")));
            u.send_control(request->from, accepted_get(u, 3000));
            const auto go_ahead = u.receive_data();
            ASSERT_TRUE(go_ahead);
            EXPECT_EQ(go_ahead->data, be16(transfer_id) + be16(15));
            const auto getter = go_ahead->from;
            u.send_data(getter, block(2, slice(data, 2048, 952)));
            u.send_data(getter, block(0, slice(data, 0, 1024)));
            u.send_data(getter, block(0, slice(data, 0, 1024)));
            u.send_data(getter, block(3, bytes(10, 0xEE)));   // past the last block: ignored
            u.send_data(getter, block(2, bytes(1024, 0xEE))); // past the file's end: ignored
            u.send_data(getter, status_query);
            const auto list = u.receive_data();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->data, missing_list({1}));
            u.send_data(getter, block(1, slice(data, 1024, 1024)));
        });
    EXPECT_FALSE(failure);
    EXPECT_EQ(sink.resized, std::vector<unsigned>{3000});
    EXPECT_EQ(sink.data, data);
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"start 3000 3", "progress 1", "progress 2", "progress 2",
                                        "progress 2", "progress 2", "progress 2", "progress 3", "finish 1"}));
}

// A unit that answered a control request late answers its repetition too: the second reply, which comes
// from the control port while the data flow, is no data packet, and neither a get nor a put fails on it.
TEST(flowcast2_transfer, a_late_second_control_reply_is_no_data_packet) {
    const auto data = pattern(3000);
    {
        SCOPED_TRACE("get");
        fake_unit unit;
        fake_timing clock;
        memory_sink sink;
        const auto failure = transfer(
            unit, [&] { flow_cast::run_get(unit.address(), 512, "saved", sink, nullptr, nullptr, clock); },
            [&](fake_unit& u) {
                const auto request = u.receive_control();
                ASSERT_TRUE(request);
                u.send_control(request->from, accepted_get(u, 3000));
                u.send_control(request->from, accepted_get(u, 3000));
                const auto go_ahead = u.receive_data();
                ASSERT_TRUE(go_ahead);
                for (unsigned i = 0; i < 3; ++i)
                    u.send_data(go_ahead->from, block(i, slice(data, i * 1024u, i < 2 ? 1024 : 952)));
            });
        EXPECT_FALSE(failure) << (failure ? failure->text : "");
        EXPECT_EQ(sink.data, data);
    }
    {
        SCOPED_TRACE("put");
        fake_unit unit;
        fake_timing clock;
        memory_source source(data);
        const auto failure = transfer(
            unit, [&] { flow_cast::run_put(unit.address(), 8192, "saved", source, nullptr, nullptr, clock); },
            [&](fake_unit& u) {
                const auto request = u.receive_control();
                ASSERT_TRUE(request);
                u.send_control(request->from, accepted_put(u));
                u.send_control(request->from, accepted_put(u));
                sockaddr_in putter{};
                for (unsigned i = 0; i < 3; ++i) {
                    const auto packet = u.receive_data();
                    ASSERT_TRUE(packet);
                    putter = packet->from;
                }
                const auto query = u.receive_data();
                ASSERT_TRUE(query);
                EXPECT_EQ(query->data, status_query);
                u.send_data(putter, missing_list({}));
            });
        EXPECT_FALSE(failure) << (failure ? failure->text : "");
    }
}

TEST(flowcast2_get, prompts_a_silent_unit_then_fails_with_timeout) {
    // Prompts after 3 empty waits and after each further 10; the fourth prompt is not sent: the get ends.
    fake_unit unit;
    fake_timing clock(20);
    memory_sink sink;
    recorder observer;
    std::atomic<bool> ended{false};
    std::vector<bytes> prompts;
    int resent_requests = 0;
    // A getter that prompts on and on is stopped by its cancel event, which fails the test's code check.
    const HANDLE give_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto failure = transfer(
        unit,
        [&] {
            try {
                flow_cast::run_get(unit.address(), 512, "saved", sink, &observer, give_up, clock);
            } catch (...) {
                ended = true;
                throw;
            }
            ended = true;
        },
        [&](fake_unit& u) {
            const auto request = u.receive_control();
            ASSERT_TRUE(request);
            u.send_control(request->from, accepted_get(u, 400 * 1024));
            for (;;) {
                if (const auto packet = u.receive_data(200)) {
                    prompts.push_back(packet->data);
                    if (prompts.size() > 5)
                        SetEvent(give_up);
                } else if (ended) {
                    break;
                }
            }
            // An answer later than the clock's real wait cap (a loaded machine) made the getter time
            // out and ask again: each such wait is one more request.
            while (u.receive_control(1))
                ++resent_requests;
        });
    CloseHandle(give_up);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, error::timeout);
    bytes every_block = be16(transfer_id) + be16(23);
    for (unsigned i = 0; i < 367; ++i)
        every_block = every_block + be32(i);
    // The go-ahead, then three prompts, each listing at most 367 of the 400 missing blocks.
    EXPECT_EQ(prompts,
              (std::vector<bytes>{be16(transfer_id) + be16(15), every_block, every_block, every_block}));
    EXPECT_EQ(clock.receive_timeouts(), std::vector<DWORD>(resent_requests + 3 + 10 + 10 + 10, 5000));
    EXPECT_EQ(observer.milestones(), (std::vector<std::string>{"start 409600 400", "finish 0"}));
}

TEST(flowcast2_get, a_datagram_resets_the_prompt_count) {
    // A unit that answers every prompt late with one block keeps the get going.
    fake_unit unit;
    fake_timing clock(20);
    const auto data = pattern(5 * 1024);
    memory_sink sink;
    std::atomic<bool> ended{false};
    const auto failure = transfer(
        unit,
        [&] {
            try {
                flow_cast::run_get(unit.address(), 512, "saved", sink, nullptr, nullptr, clock);
            } catch (...) {
                ended = true;
                throw;
            }
            ended = true;
        },
        [&](fake_unit& u) {
            const auto request = u.receive_control();
            ASSERT_TRUE(request);
            u.send_control(request->from, accepted_get(u, 5 * 1024));
            const auto go_ahead = u.receive_data();
            ASSERT_TRUE(go_ahead);
            for (unsigned i = 0; i < 5 && !ended; ++i) {
                // Let four prompts go by unanswered before the next block: each block starts the count anew.
                for (int prompt = 0; prompt < (i == 0 ? 0 : 2) && !ended;)
                    if (u.receive_data(200))
                        ++prompt;
                u.send_data(go_ahead->from, block(i, slice(data, i * 1024u, 1024)));
            }
        });
    EXPECT_FALSE(failure);
    EXPECT_EQ(sink.data, data);
}

TEST(flowcast2_transfer, refusals_and_malformed_control_replies) {
    struct row {
        const char* name;
        bool put;
        bytes reply;
        error_code expected;
        const char* text;
        std::vector<std::string> milestones;
    };
    const std::vector<row> rows = {
        {"put refused with a text",
         true,
         bytes{0x00, 'D', 0x01} + be16(8) + bytes{7} + be32(3) + text_bytes("abc"),
         error::server,
         "abc",
         {}},
        {"put refused, text cut at the datagram's end",
         true,
         bytes{0x00, 'D', 0x01} + be16(7) + bytes{7} + be32(50) + text_bytes("ab"),
         error::server,
         "ab",
         {}},
        {"get refused in 14 bytes",
         false,
         bytes{0x00, 'D', 0x01} + be16(9) + bytes{9} + be32(4) + text_bytes("nope"),
         error::server,
         "nope",
         {}},
        {"get refused in 13 bytes",
         false,
         bytes{0x00, 'D', 0x01} + be16(8) + bytes{9} + be32(3) + text_bytes("abc"),
         error::protocol,
         nullptr,
         {"finish 0"}},
        {"reply not a D",
         true,
         bytes{0x00, 'X', 0x01} + be16(5) + bytes{0} + be16(1) + be16(2),
         error::protocol,
         nullptr,
         {"finish 0"}},
        {"length field disagrees with the datagram",
         true,
         bytes{0x00, 'D', 0x01} + be16(6) + bytes{0} + be16(1) + be16(2),
         error::protocol,
         nullptr,
         {"finish 0"}},
        {"accepted put reply of a get's length",
         true,
         bytes{0x00, 'D', 0x01} + be16(9) + bytes{0} + be16(1) + be16(2) + be32(10),
         error::protocol,
         nullptr,
         {"finish 0"}},
        {"datagram of three bytes", false, bytes{0x00, 'D', 0x01}, error::protocol, nullptr, {"finish 0"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_unit unit;
        fake_timing clock;
        memory_source source(pattern(2000));
        memory_sink sink;
        recorder observer;
        const auto failure = transfer(
            unit,
            [&] {
                if (r.put)
                    flow_cast::run_put(unit.address(), 512, "c", source, &observer, nullptr, clock);
                else
                    flow_cast::run_get(unit.address(), 512, "c", sink, &observer, nullptr, clock);
            },
            [&](fake_unit& u) {
                const auto request = u.receive_control();
                ASSERT_TRUE(request);
                u.send_control(request->from, r.reply);
            });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, r.expected);
        if (r.text)
            EXPECT_STREQ(failure->text, r.text);
        else
            EXPECT_EQ(failure->text, nullptr);
        EXPECT_EQ(observer.calls, r.milestones);
    }
}

TEST(flowcast2_transfer, a_unit_that_never_answers_gets_three_requests_then_timeout) {
    for (bool put : {true, false}) {
        SCOPED_TRACE(put ? "put" : "get");
        fake_unit unit;
        fake_timing clock(20);
        memory_source source(pattern(2000));
        memory_sink sink;
        recorder observer;
        std::vector<bytes> requests;
        const auto failure = transfer(
            unit,
            [&] {
                if (put)
                    flow_cast::run_put(unit.address(), 512, "c", source, &observer, nullptr, clock);
                else
                    flow_cast::run_get(unit.address(), 512, "c", sink, &observer, nullptr, clock);
            },
            [&](fake_unit& u) {
                while (const auto request = u.receive_control(1000))
                    requests.push_back(request->data);
            });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, error::timeout);
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1], requests[0]);
        EXPECT_EQ(requests[2], requests[0]);
        EXPECT_EQ(clock.receive_timeouts(), (std::vector<DWORD>{5000, 5000, 5000}));
        EXPECT_EQ(observer.calls, std::vector<std::string>{"finish 0"});
    }
}

TEST(flowcast2_transfer, edge_cases) {
    struct row {
        const char* name;
        bool put;
        std::size_t size;
        // The unit's side after it has received the control request; null: no request may come.
        std::function<void(fake_unit&, const datagram& request)> unit;
        std::optional<error_code> expected;
    };
    const auto data = pattern(1025);
    const std::vector<row> rows = {
        {"zero-byte put fails before sending", true, 0, nullptr, error::protocol},
        {"1025-byte put is two blocks, the second of one byte", true, 1025,
         [&](fake_unit& u, const datagram& request) {
             u.send_control(request.from, accepted_put(u));
             const auto first = u.receive_data();
             const auto second = u.receive_data();
             ASSERT_TRUE(first && second);
             EXPECT_EQ(first->data, block(0, slice(data, 0, 1024)));
             EXPECT_EQ(second->data, block(1, slice(data, 1024, 1)));
             const auto query = u.receive_data();
             ASSERT_TRUE(query);
             u.send_data(query->from, missing_list({}));
         },
         std::nullopt},
        {"11 indices for 10 blocks", true, 10 * 1024,
         [](fake_unit& u, const datagram& request) {
             u.send_control(request.from, accepted_put(u));
             for (int i = 0; i < 11; ++i) {
                 const auto packet = u.receive_data();
                 ASSERT_TRUE(packet);
                 if (i == 10)
                     u.send_data(packet->from, missing_list({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}));
             }
         },
         error::unspecified},
        {"listed index past the last block", true, 10 * 1024,
         [](fake_unit& u, const datagram& request) {
             u.send_control(request.from, accepted_put(u));
             for (int i = 0; i < 11; ++i) {
                 const auto packet = u.receive_data();
                 ASSERT_TRUE(packet);
                 if (i == 10)
                     u.send_data(packet->from, missing_list({3, 10}));
             }
         },
         error::unspecified},
        {"status reply that is not a list", true, 1024,
         [](fake_unit& u, const datagram& request) {
             u.send_control(request.from, accepted_put(u));
             u.receive_data();
             const auto query = u.receive_data();
             ASSERT_TRUE(query);
             u.send_data(query->from, status_query);
         },
         error::protocol},
        {"get of a zero-byte file", false, 0,
         [](fake_unit& u, const datagram& request) { u.send_control(request.from, accepted_get(u, 0)); },
         error::protocol},
        {"get packet with another transfer id", false, 0,
         [&](fake_unit& u, const datagram& request) {
             u.send_control(request.from, accepted_get(u, 2048));
             const auto go_ahead = u.receive_data();
             ASSERT_TRUE(go_ahead);
             u.send_data(go_ahead->from, block(0, slice(data, 0, 1024), transfer_id + 1));
         },
         error::unspecified},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_unit unit;
        fake_timing clock;
        memory_source source(pattern(r.size));
        memory_sink sink;
        recorder observer;
        const auto failure = transfer(
            unit,
            [&] {
                if (r.put)
                    flow_cast::run_put(unit.address(), 8192, "c", source, &observer, nullptr, clock);
                else
                    flow_cast::run_get(unit.address(), 8192, "c", sink, &observer, nullptr, clock);
            },
            [&](fake_unit& u) {
                const auto request = u.receive_control(r.unit ? 5000 : 300);
                if (!r.unit) {
                    EXPECT_FALSE(request);
                    return;
                }
                ASSERT_TRUE(request);
                r.unit(u, *request);
            });
        EXPECT_EQ(failure ? std::optional(failure->code) : std::nullopt, r.expected);
        ASSERT_FALSE(observer.calls.empty());
        EXPECT_EQ(observer.calls.back(), r.expected ? "finish 0" : "finish 1");
    }
}

TEST(flowcast2_transfer, refused_before_anything_is_sent) {
    // A rate of 0 has no schedule; a null name has nothing to ask for.
    struct row {
        const char* name;
        bool put;
        unsigned rate;
        const char* remote_name;
    };
    const row rows[] = {
        {"put at rate 0", true, 0, "c"},
        {"get at rate 0", false, 0, "c"},
        {"put without a name", true, 512, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_unit unit;
        fake_timing clock;
        memory_source source(pattern(2000));
        memory_sink sink;
        recorder observer;
        const auto failure = transfer(
            unit,
            [&] {
                if (r.put)
                    flow_cast::run_put(unit.address(), r.rate, r.remote_name, source, &observer, nullptr,
                                       clock);
                else
                    flow_cast::run_get(unit.address(), r.rate, r.remote_name, sink, &observer, nullptr,
                                       clock);
            },
            [](fake_unit& u) { EXPECT_FALSE(u.receive_control(300)); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, error::unspecified);
        EXPECT_TRUE(observer.calls.empty());
    }
}

TEST(flowcast2_transfer, a_long_remote_name_goes_out_capped_at_1454_bytes) {
    fake_unit unit;
    fake_timing clock;
    memory_source source(pattern(2000));
    const std::string name(2000, 'n');
    const auto failure = transfer(
        unit, [&] { flow_cast::run_put(unit.address(), 512, name.c_str(), source, nullptr, nullptr, clock); },
        [&](fake_unit& u) {
            const auto request = u.receive_control();
            ASSERT_TRUE(request);
            EXPECT_EQ(request->data, (bytes{0x00, 'C', 0x01, 38} + be16(12 + 1454) + port_of(*request) +
                                      be16(1024) + be32(2000) + be32(1454) + bytes(1454, 'n')));
            u.send_control(request->from, bytes{0x00, 'D', 0x01} + be16(5) + bytes{1} + be32(0));
        });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, error::server);
}

TEST(flowcast2_transfer, the_cancel_event_ends_a_transfer_and_the_observer_hears_it) {
    // Put: signalled while the fourth block is read, it ends the pause after that block. Get: signalled when
    // the first block is stored, it ends the next wait; what was stored stays.
    for (bool put : {true, false}) {
        SCOPED_TRACE(put ? "put" : "get");
        fake_unit unit;
        fake_timing clock;
        const HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const auto data = pattern(10 * 1024);
        memory_source source(data);
        source.on_read = [&](unsigned index) {
            if (index == 3)
                SetEvent(cancel);
        };
        memory_sink sink;
        sink.on_write = [&](unsigned) { SetEvent(cancel); };
        recorder observer;
        unsigned blocks_seen = 0;
        std::atomic<bool> ended{false};
        const auto failure = transfer(
            unit,
            [&] {
                try {
                    if (put)
                        flow_cast::run_put(unit.address(), 512, "c", source, &observer, cancel, clock);
                    else
                        flow_cast::run_get(unit.address(), 512, "c", sink, &observer, cancel, clock);
                } catch (...) {
                    ended = true;
                    throw;
                }
                ended = true;
            },
            [&](fake_unit& u) {
                const auto request = u.receive_control();
                ASSERT_TRUE(request);
                if (put) {
                    u.send_control(request->from, accepted_put(u));
                    for (;;) {
                        if (u.receive_data(200))
                            ++blocks_seen;
                        else if (ended)
                            break;
                    }
                } else {
                    u.send_control(request->from, accepted_get(u, 10 * 1024));
                    const auto go_ahead = u.receive_data();
                    ASSERT_TRUE(go_ahead);
                    u.send_data(go_ahead->from, block(0, slice(data, 0, 1024)));
                }
            });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, error::unspecified);
        EXPECT_EQ(observer.milestones(), (std::vector<std::string>{"start 10240 10", "finish 0"}));
        if (put)
            EXPECT_EQ(blocks_seen, 4u);
        else
            EXPECT_EQ(slice(sink.data, 0, 1024), slice(data, 0, 1024));
        CloseHandle(cancel);
    }
}

TEST(flowcast2_transfer, translates_engine_failure_codes) {
    const std::pair<std::int32_t, error_code> rows[] = {
        {0, error::unspecified},  {2, error::out_of_memory}, {17, error::timeout},
        {21, error::timeout},     {19, error::protocol},     {20, error::protocol},
        {24, error::protocol},    {22, error::unspecified},  {23, error::unspecified},
        {18, error::unspecified}, {15, error::unspecified},
    };
    for (const auto& [code, translated] : rows)
        EXPECT_EQ(flow_cast::translate(code), translated) << code;
}

} // namespace
