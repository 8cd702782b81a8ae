// The flowcast1 layer against unitsim on loopback: the unit file that a put's flags name, a get, the
// observer's calls, and the codes and texts of its errors.
#include <flowcast1/flowcast1.h>

#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The unit of each test, on an address of its own: its command port, 49152 + 3, is the protocol's fixed
// control port.
std::uint32_t unit_address = 0;
std::string unit_text;

class memory_input final : public flowcast1::input {
public:
    explicit memory_input(bytes data) : m_data(std::move(data)) {}
    void release() override {}
    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_data.size()); }
    void read(std::uint32_t offset, void* buffer, std::uint32_t length) const override {
        std::memcpy(buffer, m_data.data() + offset, length);
    }

private:
    bytes m_data;
};

class memory_output final : public flowcast1::output {
public:
    void release() override {}
    void resize(std::uint32_t size) override { data.assign(size, 0); }
    void write(std::uint32_t offset, const void* from, std::uint32_t length) override {
        std::memcpy(data.data() + offset, from, length);
    }
    bytes data;
};

class recording_observer final : public flowcast1::progress {
public:
    void on_start(std::uint32_t size, std::uint32_t block_count) override {
        calls.push_back("start " + std::to_string(size) + " " + std::to_string(block_count));
    }
    void on_progress(std::uint32_t count) override { last_count = count; }
    void on_finish(bool succeeded) override { calls.push_back(succeeded ? "finish ok" : "finish failed"); }
    std::vector<std::string> calls;
    std::uint32_t last_count = 0;
};

bytes pattern(std::size_t size) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return data;
}

class flowcast1_layer : public ::testing::Test {
protected:
    // unitsim with the unit at host octet of the process's own loopback block.
    void start(std::uint32_t octet) {
        unit_address = krx::testing::own_loopback_block().network() + octet;
        unit_text = krx::testing::loopback_address(static_cast<int>(octet));
        m_sim = std::make_unique<krx::testing::peer_process>(
            "unitsim", std::vector<std::string>{"--base-port", "49152", "--unit", unit_text});
        ASSERT_TRUE(line_came("ready"));
    }
    void TearDown() override {
        if (!m_sim)
            return;
        m_sim->write_line("quit");
        m_sim->finish();
    }

    bool line_came(const std::string& wanted) {
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line()) {
            if (line.compare(0, wanted.size(), wanted) == 0)
                return true;
        }
        return false;
    }

    bool command(const std::string& line) {
        const std::string verb = line.substr(0, line.find(' '));
        return m_sim->write_line(line) && line_came("ok " + verb);
    }

    // The unit's file name, or none.
    std::optional<bytes> stored(const std::string& name) {
        char path[] = "/tmp/flowcast1_test_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return std::nullopt;
        ::close(fd);
        m_sim->write_line("save " + unit_text + " " + name + " " + path);
        std::optional<bytes> content;
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line()) {
            if (line == "ok save") {
                std::ifstream in(path, std::ios::binary);
                content = bytes(std::istreambuf_iterator<char>(in), {});
                break;
            }
            if (line.compare(0, 6, "error ") == 0)
                break;
        }
        std::remove(path);
        return content;
    }

    std::unique_ptr<krx::testing::peer_process> m_sim;
};

TEST_F(flowcast1_layer, the_flags_of_a_put_name_the_unit_file_and_nothing_else) {
    const struct {
        std::uint32_t flags;
        const char* name;
    } cases[] = {
        {0x100, "config-active"}, {0x101, "config-both"}, {0x901, "config-both"},
        {0x900, "config-active"}, {0x0, "config-active"},
    };
    start(40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const bytes data = pattern(2500 + c.flags % 7);
        memory_input source(data);
        recording_observer observer;
        flowcast1::put(&source, {unit_address, 8192, 0, c.flags}, {&observer, nullptr});
        EXPECT_EQ(stored(c.name), data);
        EXPECT_EQ(observer.calls,
                  (std::vector<std::string>{"start " + std::to_string(data.size()) + " 3", "finish ok"}));
        EXPECT_EQ(observer.last_count, 3u);
    }
}

TEST_F(flowcast1_layer, a_get_fills_the_sink_from_config_active) {
    start(41);
    const bytes data = pattern(4097);
    memory_input source(data);
    flowcast1::put(&source, {unit_address, 8192, 0, 0x100}, {nullptr, nullptr});
    memory_output sink;
    recording_observer observer;
    flowcast1::get(&sink, {unit_address, 8192, 0, 0}, {&observer, nullptr});
    EXPECT_EQ(sink.data, data);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"start 4097 5", "finish ok"}));
}

TEST_F(flowcast1_layer, failures_leave_as_flowcast1_errors_with_their_codes) {
    start(42);
    // A get's refusal is read only at the accepted reply's length: a 4-byte text.
    ASSERT_TRUE(command("refuse " + unit_text + " 9 busy"));
    memory_input source(pattern(100));
    memory_output sink;
    const auto code_and_text = [](auto&& transfer) -> std::pair<std::uint32_t, std::string> {
        try {
            transfer();
        } catch (const flowcast1::error& e) {
            return {e.value(), e.text() ? e.text() : "(none)"};
        }
        return {0, "no error"};
    };
    EXPECT_EQ(code_and_text([&] {
                  flowcast1::put(&source, {unit_address, 8192, 0, 0x100}, {});
              }),
              (std::pair<std::uint32_t, std::string>{flowcast1::error::server, "busy"}));
    EXPECT_EQ(code_and_text([&] {
                  flowcast1::get(&sink, {unit_address, 8192, 0, 0}, {});
              }),
              (std::pair<std::uint32_t, std::string>{flowcast1::error::server, "busy"}));
    EXPECT_EQ(code_and_text([&] {
                  flowcast1::put(nullptr, {unit_address, 8192, 0, 0}, {});
              }).first,
              flowcast1::error::unspecified);
    // A rate of 0 is refused before anything is sent.
    ASSERT_TRUE(command("refuse " + unit_text + " off"));
    EXPECT_NE(code_and_text([&] { flowcast1::put(&source, {unit_address, 0, 0, 0}, {}); }).first, 0u);
    EXPECT_FALSE(stored("config-active"));
}

TEST(flowcast1_codes, have_the_names_the_server_prints) {
    const char* names[] = {"none",    "unspecified", "system", "out-of-memory", "storage",
                           "timeout", "protocol",    "server", "unknown"};
    for (std::uint32_t code = 0; code < std::size(names); ++code)
        EXPECT_STREQ(flowcast1::code_name(code), names[code]);
    EXPECT_STREQ(flowcast1::code_name(0xFFFFFFFF), "unknown");

    const flowcast1::error with_text(flowcast1::error::storage, "disk");
    const flowcast1::error copy = with_text;
    EXPECT_EQ(copy.value(), flowcast1::error::storage);
    EXPECT_STREQ(copy.text(), "disk");
    EXPECT_NE(copy.text(), with_text.text());
    EXPECT_EQ(flowcast1::error(flowcast1::error::timeout, nullptr).text(), nullptr);
}

} // namespace
