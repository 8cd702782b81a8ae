// The shared library as its callers use it: the exported error, the file adapters, and real transfers
// through the exported entry points against a unit on loopback.
#include "fake_unit.h"
#include "test_objects.h"

#include <flowcast2/fake_timing.h>
#include <flowcast2/flowcast2.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace flowcast2_test;

namespace {

using flowcast2::error;
using error_code = enum flowcast2::error::code;

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
    // Binary mode keeps newline bytes in the pattern from being translated, so the file has
    // exactly the size of the data.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Returns a copy of whatever flowcast2::error the call throws, not just storage ones, and nothing
// when the call succeeds. Other exception types pass through to the test.
std::optional<error> storage_failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const error& e) {
        return e;
    }
    return std::nullopt;
}

TEST(flowcast2_error, copies_own_their_text) {
    error original(error::server, "refused");
    error copy(original);
    EXPECT_EQ(copy.code, error::server);
    EXPECT_STREQ(copy.text, "refused");
    // Equal text at different addresses shows that the copy does not share the original's buffer,
    // which would otherwise be released twice or left dangling.
    EXPECT_NE(copy.text, original.text);

    error assigned(error::timeout, nullptr);
    // Goes from a null text to a real one; the assignment from a temporary further down goes the
    // other way.
    assigned = original;
    EXPECT_EQ(assigned.code, error::server);
    EXPECT_STREQ(assigned.text, "refused");
    EXPECT_NE(assigned.text, original.text);
    assigned = error(error::protocol, nullptr);
    EXPECT_EQ(assigned.text, nullptr);
    // Assigning an error to itself must not release the text before it is copied.
    assigned = assigned;
    EXPECT_EQ(assigned.code, error::protocol);
}

TEST(flowcast2_error, code_names) {
    // The last row casts a number that has no enumerator, so code_name has to answer for a value
    // it does not know.
    const std::pair<error_code, const char*> rows[] = {
        {error::none, "none"},
        {error::unspecified, "unspecified"},
        {error::out_of_memory, "out-of-memory"},
        {error::storage, "storage"},
        {error::timeout, "timeout"},
        {error::protocol, "protocol"},
        {error::server, "server"},
        {static_cast<error_code>(7), "unknown"},
    };
    for (const auto& [code, name] : rows)
        EXPECT_STREQ(flowcast2::code_name(code), name);
}

TEST(flowcast2_file_adapters, write_then_read_back) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/image.bin";
    const auto data = pattern(2500);
    flowcast2::output* sink = flowcast2::create_file_output(path.c_str());
    ASSERT_NE(sink, nullptr);
    // The size is set before any write, as the tail is written first and the head after it: blocks
    // may arrive in any order. The tail's 452 bytes from 2048 end exactly at 2500.
    sink->resize(2500);
    sink->write(2048, data.data() + 2048, 452);
    sink->write(0, data.data(), 2048);
    // Released before the path is opened again, so the reading side sees a finished file.
    sink->release();

    flowcast2::input* source = flowcast2::create_file_input(path.c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->size(), 2500u);
    std::vector<unsigned char> back(1024);
    // Reads from the middle, so an adapter that ignored the offset would return the wrong bytes.
    source->read(1024, back.data(), 1024);
    EXPECT_EQ(back, std::vector<unsigned char>(data.begin() + 1024, data.begin() + 2048));
    source->release();
}

TEST(flowcast2_file_adapters, failures_are_storage_errors_with_a_text) {
    krx::testing::scratch_dir dir;
    const std::string short_file = dir.path() + "/short.bin";
    write_file(short_file, pattern(100));
    const std::string huge_file = dir.path() + "/huge.bin";
    write_file(huge_file, {});
    // 2 to the power of 32 is the smallest size that no longer fits the 32-bit result of size().
    std::filesystem::resize_file(huge_file, 0x100000000ull); // sparse

    struct row {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const row rows[] = {
        {"missing input", [&] { flowcast2::create_file_input((dir.path() + "/none").c_str()); },
         "Cannot open file for input"},
        {"output in a missing folder",
         [&] { flowcast2::create_file_output((dir.path() + "/no/such").c_str()); },
         "Cannot open file for output"},
        {"a file of 4 GiB",
         [&] {
             flowcast2::input* source = flowcast2::create_file_input(huge_file.c_str());
             // The adapters are raw pointers without automatic release, so the failing path has to
             // release them before the exception goes on.
             try {
                 source->size();
             } catch (...) {
                 source->release();
                 throw;
             }
             source->release();
         },
         "File is greater that 4GB"},
        {"reading past the end",
         [&] {
             flowcast2::input* source = flowcast2::create_file_input(short_file.c_str());
             unsigned char buffer[1024];
             try {
                 // Asks for 1024 bytes of a file that holds 100.
                 source->read(0, buffer, sizeof buffer);
             } catch (...) {
                 source->release();
                 throw;
             }
             source->release();
         },
         "File is shorter than its size"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto failure = storage_failure(r.call);
        // Stops at a row that threw nothing, since the lines below read the failure; the trace
        // names the row.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, error::storage);
        EXPECT_STREQ(failure->text, r.text);
    }
}

// A source over a real file that shortens the file once its size has been taken.
class shrinking_file final : public flowcast2::input {
public:
    // Opening by m_path works because m_path is declared, and so initialised, before m_file.
    shrinking_file(std::string path, unsigned keep)
        : m_path(std::move(path)), m_keep(keep), m_file(flowcast2::create_file_input(m_path.c_str())) {}
    ~shrinking_file() { m_file->release(); }
    // The object lives on the test's stack, so there is nothing to free here; the wrapped adapter
    // is released by the destructor.
    void release() override {}
    unsigned size() override {
        // Taken before the file is cut, so the put plans its blocks for the old length.
        const unsigned size = m_file->size();
        std::filesystem::resize_file(m_path, m_keep);
        return size;
    }
    void read(unsigned offset, void* buffer, unsigned length) override {
        m_file->read(offset, buffer, length);
    }

private:
    std::string m_path;
    unsigned m_keep;
    flowcast2::input* m_file;
};

// The put plans 3 blocks for 3000 bytes, but only 1500 are left by the time it reads. Block 0
// needs bytes 0 to 1023 and succeeds; block 1 needs 1024 to 2047 and fails in the source.
TEST(flowcast2_exported, a_file_that_shrinks_during_the_put_is_a_storage_error) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/config.bin";
    write_file(path, pattern(3000));
    shrinking_file source(path, 1500);
    recorder observer;
    fake_unit unit;
    std::vector<bytes> blocks;
    std::thread unit_side([&] {
        const auto request = unit.receive_control();
        ASSERT_TRUE(request);
        // The reply as the putter reads it: a payload length of 5 at offset 3, a 0 at offset 5 for
        // acceptance, the transfer id at 6 and the data port at 8.
        unit.send_control(request->from,
                          bytes{0x00, 'D', 0x01} + be16(5) + bytes{0x00} + be16(1) + unit.data_port());
        // The put breaks off without a closing packet, so half a second of silence ends the unit's
        // loop.
        while (const auto packet = unit.receive_data(500))
            blocks.push_back(packet->data);
    });
    const auto failure =
        storage_failure([&] { flowcast2::put(unit.address(), 8192, "c", source, observer); });
    // Joined before any assertion: blocks belongs to the other thread until then, and leaving the
    // test with the thread unjoined would terminate the process.
    unit_side.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, error::storage);
    EXPECT_STREQ(failure->text, "File is shorter than its size");
    // Only the whole first block went out; the caller's source failing ends the put without on_finish.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size(), 8u + 1024u);
    EXPECT_EQ(observer.milestones(), std::vector<std::string>{"start 3000 3"});
}

TEST(flowcast2_exported, put_then_get_a_file_through_the_exported_calls) {
    krx::testing::scratch_dir dir;
    const auto data = pattern(5000);
    write_file(dir.path() + "/out.bin", data);
    fake_unit unit;
    // Sized in advance so that each block can be copied to its own offset.
    std::vector<unsigned char> stored(data.size());

    // The unit keeps what it is sent, then sends it back.
    std::thread unit_side([&] {
        auto request = unit.receive_control();
        ASSERT_TRUE(request);
        unit.send_control(request->from,
                          bytes{0x00, 'D', 0x01} + be16(5) + bytes{0x00} + be16(7) + unit.data_port());
        for (;;) {
            const auto packet = unit.receive_data();
            ASSERT_TRUE(packet);
            // A status query is 4 bytes long, while a block packet has 8 bytes of header and at
            // least one of data.
            if (packet->data.size() == 4) {
                // A missing list with no entries tells the putter that everything has arrived,
                // which ends the put.
                unit.send_data(packet->from, be16(7) + be16(23));
                break;
            }
            // The block index is big-endian at offset 4, and a block's place in the file is its
            // index times 1024.
            const unsigned index =
                packet->data[4] << 24 | packet->data[5] << 16 | packet->data[6] << 8 | packet->data[7];
            std::copy(packet->data.begin() + 8, packet->data.end(), stored.begin() + index * 1024);
        }
        request = unit.receive_control();
        ASSERT_TRUE(request);
        // The reply to a get is 4 bytes longer, as the file size follows the port: hence 9 where
        // the put had 5. The new transfer id, 8, keeps the two transfers apart.
        unit.send_control(request->from, bytes{0x00, 'D', 0x01} + be16(9) + bytes{0x00} + be16(8) +
                                             unit.data_port() + be32(5000));
        // Its sender address is where the blocks have to go.
        const auto go_ahead = unit.receive_data();
        ASSERT_TRUE(go_ahead);
        for (unsigned i = 0; i < 5; ++i) {
            // The last of the 5 blocks is short: 5000 - 4 * 1024 = 904 bytes.
            const std::size_t length = std::min<std::size_t>(1024, stored.size() - i * 1024);
            unit.send_data(go_ahead->from,
                           be16(8) + be16(3) + be32(i) +
                               bytes(stored.begin() + i * 1024, stored.begin() + i * 1024 + length));
        }
    });
    flowcast2::input* source = flowcast2::create_file_input((dir.path() + "/out.bin").c_str());
    flowcast2::output* sink = flowcast2::create_file_output((dir.path() + "/in.bin").c_str());
    recorder observer;
    std::optional<error> failure = storage_failure([&] {
        // The put runs without an observer, so the milestones checked below come from the get
        // alone.
        flowcast2::put(unit.address(), 8192, "config-both", *source);
        flowcast2::get(unit.address(), 8192, "config-both", *sink, observer, nullptr);
    });
    source->release();
    // The sink has to be released before in.bin is read back and compared.
    sink->release();
    unit_side.join();
    EXPECT_FALSE(failure) << (failure && failure->text ? failure->text : "");
    EXPECT_EQ(stored, data);
    std::ifstream in(dir.path() + "/in.bin", std::ios::binary);
    EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), data);
    EXPECT_EQ(observer.milestones(), (std::vector<std::string>{"start 5000 5", "finish 1"}));
}

TEST(flowcast2_exported, an_exception_of_the_callers_sink_leaves_unchanged_without_on_finish) {
    struct failing_sink final : flowcast2::output {
        void release() override {}
        void resize(unsigned) override {}
        // Not one of the library's own error types, so it shows that a caller's exception is not
        // turned into a flowcast2::error on its way out.
        void write(unsigned, const void*, unsigned) override { throw std::runtime_error("disk full"); }
    } sink;
    recorder observer;
    fake_unit unit;
    std::thread unit_side([&] {
        const auto request = unit.receive_control();
        ASSERT_TRUE(request);
        unit.send_control(request->from, bytes{0x00, 'D', 0x01} + be16(9) + bytes{0x00} + be16(3) +
                                             unit.data_port() + be32(10));
        const auto go_ahead = unit.receive_data();
        ASSERT_TRUE(go_ahead);
        // The file's only block, 10 bytes long; storing it is what sets off the exception.
        unit.send_data(go_ahead->from, be16(3) + be16(3) + be32(0) + bytes(10, 1));
    });
    EXPECT_THROW(flowcast2::get(unit.address(), 512, "c", sink, observer), std::runtime_error);
    unit_side.join();
    // The full list of calls: the sink threw before any progress was reported, and no on_finish
    // followed.
    EXPECT_EQ(observer.calls, std::vector<std::string>{"start 10 1"});
}

TEST(flowcast2_exported, transfers_run_on_the_installed_timing) {
    // Three control requests 5 s apart on the installed clock, in a moment of real time.
    flowcast2::fake_timing clock(20);
    // Installed before the put starts and taken out before clock goes out of scope, because
    // set_timing keeps only the pointer.
    flowcast2::set_timing(&clock);
    fake_unit unit;
    memory_source source(pattern(10));
    int requests = 0;
    std::thread unit_side([&] {
        // The unit never answers and counts requests until a second of real time brings none. The
        // put waits at most 20 ms of real time per request, so the pause is long enough to tell
        // that it has given up.
        while (unit.receive_control(1000))
            ++requests;
    });
    const auto failure = storage_failure([&] { flowcast2::put(unit.address(), 512, "c", source); });
    flowcast2::set_timing(nullptr);
    unit_side.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, error::timeout);
    // Read only after the join, as the count is a plain int written by the unit's thread.
    EXPECT_EQ(requests, 3);
    // These are the waits the engine asked for, not the 20 ms each really took.
    EXPECT_EQ(clock.receive_timeouts(), (std::vector<DWORD>{5000, 5000, 5000}));
}

TEST(flowcast2_exported, a_rate_of_0_is_refused_across_the_library) {
    memory_source source(pattern(10));
    try {
        flowcast2::put(0x7F000001, 0, "c", source);
        FAIL() << "no error";
    } catch (const error& e) {
        EXPECT_EQ(e.code, error::unspecified);
    }
}

} // namespace
