// The file transfer library against the unitsim program on loopback: a 1 MB put whose lost blocks come back
// through missing-block lists, paced no faster than its schedule, then the same file fetched back; a unit
// that refuses (server, with its text) and one that falls silent in the middle (timeout). The library sends
// its requests to port 49155, so the unit has an address of this process's own with BasePort 49152.
#include "flowcast.h"

#include <flowcast2/flowcast2.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using krx::testing::peer_process;
using unitsim::bytes;

namespace {

class memory_input : public flowcast2::input {
public:
    explicit memory_input(const bytes& data) : m_data(data) {}
    void release() override {}
    unsigned size() override { return static_cast<unsigned>(m_data.size()); }
    void read(unsigned offset, void* buffer, unsigned length) override {
        std::memcpy(buffer, m_data.data() + offset, length);
    }

private:
    const bytes& m_data;
};

class memory_output : public flowcast2::output {
public:
    void release() override {}
    void resize(unsigned size) override { data.assign(size, 0); }
    void write(unsigned offset, const void* from, unsigned length) override {
        std::memcpy(data.data() + offset, from, length);
    }
    bytes data;
};

// What the library tells its observer, in order.
class recorder : public flowcast2::progress {
public:
    void on_start(unsigned size, unsigned blocks) override {
        calls.push_back("start " + std::to_string(size) + " " + std::to_string(blocks));
    }
    void on_progress(unsigned count) override { counts.push_back(count); }
    void on_finish(bool succeeded) override { calls.push_back(succeeded ? "finish ok" : "finish failed"); }
    std::vector<std::string> calls;
    std::vector<unsigned> counts;
};

// The unit's loopback address, text and host order.
const std::string unit_text = krx::testing::loopback_address(2);
const std::uint32_t unit_address = krx::testing::own_loopback_block().network() + 2;

// unitsim with one unit at address on BasePort 49152; commands are answered "ok".
class unit_program {
public:
    explicit unit_program(const std::string& address)
        : m_sim("unitsim", {"--base-port", "49152", "--unit", address}) {
        EXPECT_EQ(line_starting("ready"), "ready");
    }

    void command(const std::string& line) {
        ASSERT_TRUE(m_sim.write_line(line));
        EXPECT_EQ(line_starting("ok ").substr(0, 3), "ok ") << line;
    }

    // Reads lines until one starts with prefix; every line read is kept. Empty at the end of output.
    std::string line_starting(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim.read_line();
            seen.push_back(line);
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    }

    std::vector<std::string> seen;

private:
    peer_process m_sim;
};

bytes content(std::size_t size) {
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 131 + i / 4093);
    return b;
}

std::string crc_text(const bytes& data) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unitsim::flowcast::crc32(data));
    return text;
}

TEST(unitsim_flowcast2, a_megabyte_put_recovers_lost_blocks_on_schedule_and_comes_back_by_get) {
    const bytes file = content(1024 * 1024);
    unit_program unit(unit_text);
    unit.command("trace on");
    unit.command("drop " + unit_text + " 5,700");

    recorder put_progress;
    std::optional<flowcast2::error> failure;
    std::thread put([&] {
        memory_input source(file);
        try {
            flowcast2::put(unit_address, 8192, "config-both", source, put_progress);
        } catch (const flowcast2::error& e) {
            failure.emplace(e);
        }
    });
    const std::string stored = unit.line_starting("stored ");
    put.join();
    ASSERT_FALSE(failure) << flowcast2::code_name(failure->code);
    EXPECT_EQ(stored, "stored " + unit_text + " config-both 1048576 " + crc_text(file));

    // Blocks as they arrived: the first pass in order without the two lost ones, each arriving no earlier
    // than the cumulative schedule lets it go (1,046.875 us a block at 8,192 kbit/s); then the unit lists the
    // two and they come again.
    std::vector<std::uint32_t> order;
    std::vector<std::string> lists;
    for (const std::string& line : unit.seen) {
        std::istringstream words(line);
        std::string tag, address, id, what;
        words >> tag >> address >> id >> what;
        if (tag != "flowcast")
            continue;
        if (what == "missing") {
            lists.push_back(line.substr(line.find("missing")));
        } else if (what == "block") {
            std::uint32_t index = 0;
            long long micros = 0;
            words >> index >> micros;
            if (order.size() < 1022) {
                EXPECT_GE(micros + 2000, static_cast<long long>(index) * 1046875 / 1000) << index;
            }
            order.push_back(index);
        }
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        if (i != 5 && i != 700)
            expected.push_back(i);
    }
    expected.push_back(5);
    expected.push_back(700);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(lists, (std::vector<std::string>{"missing 2 5 700", "missing 0"}));
    ASSERT_GE(put_progress.calls.size(), 2u);
    EXPECT_EQ(put_progress.calls.front(), "start 1048576 1024");
    EXPECT_EQ(put_progress.calls.back(), "finish ok");
    // One step a block sent, and one a status exchange.
    EXPECT_EQ(put_progress.counts.size(), 1026u + 2u);

    // The get loses blocks 5 and 700 once too; the getter lists them when the unit asks.
    memory_output sink;
    recorder get_progress;
    try {
        flowcast2::get(unit_address, 8192, "config-both", sink, get_progress);
    } catch (const flowcast2::error& e) {
        FAIL() << "get: " << flowcast2::code_name(e.code);
    }
    EXPECT_EQ(sink.data, file);
    EXPECT_EQ(get_progress.calls, (std::vector<std::string>{"start 1048576 1024", "finish ok"}));
    ASSERT_FALSE(get_progress.counts.empty());
    EXPECT_EQ(get_progress.counts.back(), 1024u);
}

TEST(unitsim_flowcast2, a_refusing_unit_gives_its_text_and_a_silent_one_times_out) {
    const bytes file = content(20 * 1024);
    unit_program unit(unit_text);
    unit.command("refuse " + unit_text + " 6 flash busy");
    memory_input source(file);
    recorder refused;
    try {
        flowcast2::put(unit_address, 8192, "config-active", source, refused);
        ADD_FAILURE() << "a refused put succeeded";
    } catch (const flowcast2::error& e) {
        EXPECT_EQ(e.code, flowcast2::error::server);
        EXPECT_STREQ(e.text, "flash busy");
    }
    EXPECT_TRUE(refused.calls.empty());

    // Silent after 10 of 20 blocks: the status queries go unanswered.
    unit.command("refuse " + unit_text + " off");
    unit.command("silent " + unit_text + " 10");
    recorder silent;
    try {
        flowcast2::put(unit_address, 8192, "config-active", source, silent);
        ADD_FAILURE() << "a put to a silent unit succeeded";
    } catch (const flowcast2::error& e) {
        EXPECT_EQ(e.code, flowcast2::error::timeout);
    }
    ASSERT_FALSE(silent.calls.empty());
    EXPECT_EQ(silent.calls.back(), "finish failed");
    EXPECT_EQ(unit.line_starting("flowcast " + unit_text + " 1 silent"),
              "flowcast " + unit_text + " 1 silent after 10 blocks");
}

} // namespace
