// The read and write tasks of a configuration against unitsim on loopback: the version query, the image as
// the unit stored it, progress, the two libraries' file names and flags, cancel, refusal and silence.
#include "transfer_fixture.h"

#include <xolm/config/config_version.h>
#include <xolm/config/unit_config_transfer.h>
#include <xolm/core/settings.h>
#include <xolm/unit/errors.h>

#include <modulekit/testing/module_testing.h>

#include <flowcast2/fake_timing.h>
#include <flowcast2/timing.h>
#include <foundation/error.h>

#include <gtest/gtest.h>

#include <string>

using namespace transfer_test;
using namespace tarnwick::configuration;

namespace {

// Transfers count blocks of 1024 bytes, so this image makes exactly 1024 of them.
constexpr std::size_t one_megabyte = 1 << 20;

// Narrows each UTF-16 unit by a cast, which keeps the text intact only for ASCII messages such as
// those expected here.
std::string message_of(const error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    std::string narrow;
    for (const WCHAR* c = text; *c; ++c)
        narrow += static_cast<char>(*c);
    return narrow;
}

// Results and errors are compared as one string: the version as a decimal number, 3 * 65536 + 7 =
// 196615 for 3.7, or the message of the error thrown. An item shorter than the five bytes of a
// version means that the unit does not know the command, while one that claims five bytes and has
// two is an invalid reply.
TEST(config_version, replies_to_command_24) {
    const struct {
        const char* name;
        bytes reply;
        std::string outcome;
    } cases[] = {
        {"version 3.7", {0x00, 'D', 0x01, 0x00, 0x05, 0x00, 0x03, 0x00, 0x07, 0x00}, "196615"},
        {"high bytes ignored", {0x00, 'D', 0x01, 0x00, 0x05, 0xFF, 0x04, 0xFF, 0x05, 0x00}, "262149"},
        {"unknown command", {0x00, 'D', 0x01, 0x00, 0x03, 0x01, 0x02, 0x03}, "Unsupported Command"},
        {"empty item", {0x00, 'D', 0x01, 0x00, 0x00}, "Unsupported Command"},
        {"two blocks",
         {0x00, 'D', 0x02, 0x00, 0x05, 0x00, 0x03, 0x00, 0x07, 0x00, 0x00, 0x00},
         "Malformed response."},
        {"no block", {0x00, 'D', 0x00}, "Malformed response."},
        {"empty", {}, "Invalid Response"},
        {"letter", {0x00, 'A', 0x01, 0x00, 0x05, 0x00, 0x03, 0x00, 0x07, 0x00}, "Invalid Response"},
        {"item past the end", {0x00, 'D', 0x01, 0x00, 0x05, 0x00, 0x03}, "Invalid Response"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome = std::to_string(read_version_reply(c.reply));
        } catch (const error& e) {
            outcome = message_of(e);
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

class transfer_task : public ::testing::Test {
protected:
    // The settings outlast a single test, and the cancel test lowers the send rate to 512, so they
    // are set again before each one.
    void SetUp() override {
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(1000);
        tarnwick::settings::set_tx_flowcast_datarate(8192);
        tarnwick::settings::set_rx_flowcast_datarate(8192);
    }

    struct outcome {
        HRESULT result;
        std::vector<recording_sink::call> calls;
    };

    // Starts the task, waits for its end and checks that Wait says so.
    outcome finish(const krx::com::com_ptr<recording_sink>& sink, const krx::com::com_ptr<ITask2>& task) {
        EXPECT_TRUE(sink->wait_complete());
        // S_OK means that the task has ended, not that it succeeded; the result is known only to
        // the sink.
        EXPECT_EQ(task->Wait(60000), S_OK);
        // Counted after the task's end, so that a second OnComplete sent on the way there would be
        // noticed.
        EXPECT_EQ(sink->completions(), 1);
        return {sink->result(), sink->calls()};
    }

    outcome write(CUnitConfig* config, int platform, LONG flags) {
        auto sink = krx::modulekit::testing::make_object<recording_sink>();
        krx::com::com_ptr<ITask2> task;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(start_write_task(config, sink.get(), platform, flags, task.put()), S_OK);
        return finish(sink, task);
    }

    outcome read(CUnitConfig* config, int platform) {
        auto sink = krx::modulekit::testing::make_object<recording_sink>();
        krx::com::com_ptr<ITask2> task;
        EXPECT_EQ(start_read_task(config, sink.get(), platform, task.put()), S_OK);
        return finish(sink, task);
    }

    // A failure's calls: the message at the blocks announced, then OnComplete (E_FAIL).
    static void expect_failure(const outcome& got, const std::u16string& message) {
        EXPECT_EQ(got.result, E_FAIL);
        ASSERT_FALSE(got.calls.empty());
        EXPECT_EQ(got.calls.back().text, message);
        // A failure is reported with current raised to total, which makes its last call look like
        // a finished transfer. Progress really made has to be read from the call before it. If it
        // failed before a count was announced, both are 0.
        EXPECT_EQ(got.calls.back().current, got.calls.back().total);
    }
};

// A unit that was given no version makes the query return unknown_version rather than throw. After
// the command, 3.7 comes back as 0x30007, the major version in the upper 16 bits.
TEST_F(transfer_task, the_version_of_a_simulated_unit_and_of_one_that_does_not_know_the_command) {
    simulator unit(unit_address(1));
    EXPECT_EQ(query_version(unit.address()), unknown_version);
    ASSERT_TRUE(unit.command("version", "3.7"));
    EXPECT_EQ(query_version(unit.address()), 0x30007u);
}

// The dropped blocks include 1023, the last of 1024 counted from 0, so a loss at the very end is
// covered as well as one in the middle.
TEST_F(transfer_task, a_megabyte_written_to_an_rt3180_unit_arrives_whole_with_its_lost_blocks_sent_again) {
    simulator unit(unit_address(2));
    ASSERT_TRUE(unit.command("drop", "5,700,1023"));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), one_megabyte, 4, 5);
    // Kept to show below that a successful write stamps a new sync time.
    const SYSTEMTIME before = config->data().sync_time;

    const outcome got = write(config.get(), 2, 0);
    EXPECT_EQ(got.result, S_OK);
    EXPECT_EQ(unit.stored("config-active"), image_of(*config));
    EXPECT_FALSE(unit.stored("config-both"));
    EXPECT_NE(std::memcmp(&before, &config->data().sync_time, sizeof before), 0);

    // "Initiating write..." at 0 of 1024 blocks, then "Writing..." up to all 1024; the count falls back to
    // 1021 when the unit's missing list names the three lost blocks, and ends at 1024 again.
    ASSERT_GE(got.calls.size(), 3u);
    EXPECT_EQ(got.calls.front().text, u"Initiating write...");
    EXPECT_EQ(got.calls.front().current, 0u);
    EXPECT_EQ(got.calls.front().total, 1024u);
    bool relisted = false;
    for (std::size_t i = 1; i < got.calls.size(); ++i) {
        EXPECT_EQ(got.calls[i].text, u"Writing...");
        EXPECT_EQ(got.calls[i].total, 1024u);
        // Looks for the direct step from 1024 to 1024 - 3 = 1021 between two neighbouring calls,
        // hence the loop's start at 1.
        relisted = relisted || (got.calls[i - 1].current == 1024 && got.calls[i].current == 1021);
    }
    EXPECT_TRUE(relisted);
    EXPECT_EQ(got.calls.back().current, 1024u);
}

// Only bit 0 decides: flags 1 and 3 give config-both, 0 and 2 give config-active, whatever the
// other bits and the platform. The name not chosen is checked too, so a write that stored both
// files would fail.
TEST_F(transfer_task, the_unit_file_of_a_write_follows_bit_0_of_the_flags_on_both_libraries) {
    const struct {
        std::uint8_t type;
        int platform;
        LONG flags;
        const char* name;
    } cases[] = {
        {':', 2, 1, "config-both"},   {':', 2, 2, "config-active"}, {'4', 1, 3, "config-both"},
        {'4', 1, 2, "config-active"}, {'5', 0, 0, "config-active"},
    };
    std::uint8_t octet = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        // Each case gets an address of its own, 10 to 14, so that it does not meet the unit of the
        // case before.
        simulator unit(unit_address(octet++));
        auto config = make_config(std::make_shared<test_unit>(c.type, unit.address()), 5000, 4, 5);
        EXPECT_EQ(write(config.get(), c.platform, c.flags).result, S_OK);
        EXPECT_EQ(unit.stored(c.name), image_of(*config));
        EXPECT_FALSE(unit.stored(std::string(c.name) == "config-both" ? "config-active" : "config-both"));
    }
}

// The target begins with other files and version 0.0, so whatever matches the source afterwards
// must have come from the read. The version is not part of the image; it comes from the unit's
// answer to the query, 3.7.
TEST_F(transfer_task, a_megabyte_read_from_a_unit_replaces_the_files_and_takes_the_unit_version) {
    simulator unit(unit_address(3));
    ASSERT_TRUE(unit.command("version", "3.7"));
    auto source = make_config(std::make_shared<test_unit>(':', unit.address()), one_megabyte, 3, 7);
    const bytes image = image_of(*source);
    char path[] = "/tmp/transfer_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    ASSERT_TRUE(unit.command("offer", std::string("config-active ") + path));
    // Removed as soon as the offer is confirmed, so the test relies on the unit having read the
    // file by then.
    std::remove(path);

    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 300, 0, 0);
    const outcome got = read(config.get(), 2);
    EXPECT_EQ(got.result, S_OK);
    const config_data& data = config->data();
    ASSERT_EQ(data.files.size(), 2u);
    EXPECT_EQ(data.files[0].data, source->data().files[0].data);
    EXPECT_EQ(data.files[1].name, "routes");
    EXPECT_EQ(data.files[1].data, source->data().files[1].data);
    EXPECT_EQ(data.header.version_major, 3);
    EXPECT_EQ(data.header.version_minor, 7);
    EXPECT_EQ(data.header.word1, 0x1234);
    // A read stamps both times with the same moment.
    EXPECT_EQ(std::memcmp(&data.read_time, &data.sync_time, sizeof data.read_time), 0);
    EXPECT_EQ(image_of(*config), image);

    ASSERT_GE(got.calls.size(), 2u);
    EXPECT_EQ(got.calls.front().text, u"Initiating read...");
    EXPECT_EQ(got.calls.front().total, 1024u);
    EXPECT_EQ(got.calls.back().text, u"Reading...");
    EXPECT_EQ(got.calls.back().current, 1024u);
}

TEST_F(transfer_task, a_unit_that_announces_an_image_past_16_megabytes_is_not_read) {
    simulator unit(unit_address(19));
    char path[] = "/tmp/transfer_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // One byte more than 16 * 1048576, that is 16777217. ftruncate sets the length without any
    // data having to be written.
    ASSERT_EQ(ftruncate(fd, (16 << 20) + 1), 0);
    ::close(fd);
    ASSERT_TRUE(unit.command("offer", std::string("config-active ") + path));
    std::remove(path);

    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 300, 0, 0);
    const bytes before = image_of(*config);
    expect_failure(read(config.get(), 2), u"The unit's configuration is too large.");
    // The refusal comes before the configuration is touched, so its old files are still there.
    EXPECT_EQ(image_of(*config), before);
}

TEST_F(transfer_task, a_read_image_that_cannot_be_parsed_fails_with_the_files_taken_before) {
    simulator unit(unit_address(15));
    auto source = make_config(std::make_shared<test_unit>(':', unit.address()), 5000, 4, 5);
    bytes image = image_of(*source);
    // The second file header's version (big-endian, at its offset 6) becomes 2.
    const std::size_t second = container_header_size + file_header_size + source->data().files[0].data.size();
    image[second + 7] = 2;
    char path[] = "/tmp/transfer_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    ASSERT_TRUE(unit.command("offer", std::string("config-active ") + path));
    std::remove(path);

    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 300, 0, 0);
    const outcome got = read(config.get(), 2);
    EXPECT_EQ(got.result, E_FAIL);
    ASSERT_FALSE(got.calls.empty());
    // rfind from position 0 tests for a prefix, as the message may go on after this text.
    // expect_failure compares the whole text and would not fit.
    EXPECT_EQ(got.calls.back().text.rfind(u"file header version is unsupported", 0), 0u);
    // The two files from before are gone and the first one read has taken their place: a failure
    // in parsing, unlike one in the transfer, leaves the configuration changed.
    ASSERT_EQ(config->data().files.size(), 1u);
    EXPECT_EQ(config->data().files[0].data, source->data().files[0].data);
}

TEST_F(transfer_task, a_read_from_a_legacy_unit_goes_through_flowcast1) {
    simulator unit(unit_address(4));
    char path[] = "/tmp/transfer_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Bytes of 0x5A do not start a container, so the whole image becomes one "Param File".
    const bytes raw(3000, 0x5A);
    ASSERT_EQ(::write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    ::close(fd);
    ASSERT_TRUE(unit.command("offer", std::string("config-active ") + path));
    std::remove(path);

    auto config = make_config(std::make_shared<test_unit>('4', unit.address()), 300, 0, 0);
    EXPECT_EQ(read(config.get(), 1).result, S_OK);
    ASSERT_EQ(config->data().files.size(), 1u);
    EXPECT_EQ(config->data().files[0].name, "Param File");
    EXPECT_EQ(config->data().files[0].data, raw);
    // The unit was given no version; the configuration then gets 4.5 instead of its former 0.0.
    EXPECT_EQ(config->data().header.version_major, 4);
    EXPECT_EQ(config->data().header.version_minor, 5);
}

TEST_F(transfer_task, cancel_ends_a_running_write_and_the_sink_hears_the_failure) {
    // Slow enough for the megabyte to be still under way when the cancel comes after 40 blocks.
    tarnwick::settings::set_tx_flowcast_datarate(512);
    const struct {
        std::uint8_t type;
        int platform;
        std::uint8_t octet;
    } cases[] = {{':', 2, 5}, {'4', 1, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        simulator unit(unit_address(c.octet));
        auto config = make_config(std::make_shared<test_unit>(c.type, unit.address()), one_megabyte, 4, 5);
        auto sink = krx::modulekit::testing::make_object<recording_sink>();
        krx::com::com_ptr<ITask2> task;
        ASSERT_EQ(start_write_task(config.get(), sink.get(), c.platform, 0, task.put()), S_OK);
        // Makes sure that blocks are already flowing. A cancel before the transfer's start ends
        // with another message, as the next test shows.
        ASSERT_TRUE(sink->wait_progress(40));
        EXPECT_EQ(task->Wait(0), S_FALSE);
        EXPECT_EQ(task->Cancel(), S_OK);

        const outcome got = finish(sink, task);
        expect_failure(got, u"unspecified error ");
        ASSERT_GE(got.calls.size(), 2u);
        // The last call carries the failure with its count raised to the total, so the one before
        // it shows how far the write really came.
        EXPECT_LT(got.calls[got.calls.size() - 2].current, 1024u);
        EXPECT_FALSE(unit.stored("config-active"));
    }
}

// The unit's late answers leave time to cancel before the transfer starts. The message therefore
// differs from that of a running transfer, and for 300 ms no output line of the unit may begin
// with "flowcast".
TEST_F(transfer_task, a_task_cancelled_before_its_transfer_sends_nothing) {
    simulator unit(unit_address(16));
    ASSERT_TRUE(unit.command("mode", "late 500"));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 4, 5);
    auto sink = krx::modulekit::testing::make_object<recording_sink>();
    krx::com::com_ptr<ITask2> task;
    ASSERT_EQ(start_write_task(config.get(), sink.get(), 2, 0, task.put()), S_OK);
    EXPECT_EQ(task->Cancel(), S_OK);
    expect_failure(finish(sink, task), u"The transfer was cancelled.");
    EXPECT_FALSE(unit.find_line("flowcast", std::chrono::milliseconds(300)));
}

// Both platforms are tried in both directions. The refusal text of the unit, "busy", has to reach
// the sink behind "server error", and the configuration has to stay as it was, after a refused
// read as well.
TEST_F(transfer_task, a_refusing_unit_fails_the_task_with_its_text) {
    const struct {
        std::uint8_t type;
        int platform;
        bool write;
    } cases[] = {{':', 2, true}, {':', 2, false}, {'4', 1, true}, {'4', 1, false}};
    std::uint8_t octet = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + (c.write ? " write" : " read"));
        simulator unit(unit_address(octet++));
        // A get's refusal is read only at the accepted reply's length: a 4-byte text.
        ASSERT_TRUE(unit.command("refuse", "9 busy"));
        auto config = make_config(std::make_shared<test_unit>(c.type, unit.address()), 5000, 4, 5);
        const bytes files_before = image_of(*config);
        const outcome got = c.write ? write(config.get(), c.platform, 0) : read(config.get(), c.platform);
        expect_failure(got, u"server error busy");
        // Refused before the library's start: no block count was announced.
        EXPECT_EQ(got.calls.size(), 1u);
        EXPECT_EQ(got.calls.back().total, 0u);
        EXPECT_EQ(image_of(*config), files_before);
    }
}

// A unit that stops sending: the library's waits pass on a fake timing, so its minutes of prompts take a
// moment.
class silent_unit : public transfer_task {
protected:
    // The library holds a pointer to m_timing, a member of this fixture. It has to be taken back
    // before the fixture is destroyed, or the next transfer would use a dead object.
    void TearDown() override { flowcast2::set_timing(nullptr); }

    flowcast2::fake_timing m_timing{50};
};

TEST_F(silent_unit, fails_a_read_and_a_write_with_a_timeout) {
    simulator unit(unit_address(6));
    auto source = make_config(std::make_shared<test_unit>(':', unit.address()), 300000, 4, 5);
    // The file the reads ask for is put on real timing: a loaded machine can hold a reply past the fake
    // timing's short real waits, which would count as silence.
    ASSERT_EQ(write(source.get(), 2, 0).result, S_OK);
    ASSERT_TRUE(unit.command("silent", "100"));
    // Set only now that the preparing write has ended and no transfer is running.
    flowcast2::set_timing(&m_timing);

    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 4, 5);
    const bytes before = image_of(*config);
    const outcome read_outcome = read(config.get(), 2);
    expect_failure(read_outcome, u"timeout error ");
    // 300000 bytes are 292.97 blocks of 1024, rounded up to 293. The total shows that the unit had
    // announced the file before it fell silent.
    EXPECT_EQ(read_outcome.calls.back().total, 293u);
    EXPECT_EQ(image_of(*config), before);

    ASSERT_TRUE(unit.command("silent", "0"));
    expect_failure(write(config.get(), 2, 0), u"timeout error ");
}

// The unit was given no version, and the other tests write 4.5 to such units; 0.0 is refused
// before any transfer starts, so the only call is the failure. The flags ask for config-both, so
// that is the name checked.
TEST_F(transfer_task, a_configuration_of_another_version_is_not_written) {
    simulator unit(unit_address(7));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 0, 0);
    const outcome got = write(config.get(), 2, 1);
    expect_failure(got, u"incompatible database version");
    EXPECT_EQ(got.calls.size(), 1u);
    EXPECT_FALSE(unit.find_line("flowcast", std::chrono::milliseconds(300)));
    EXPECT_FALSE(unit.stored("config-both"));
}

TEST_F(transfer_task, wait_is_false_while_the_task_runs_and_true_once_it_failed) {
    simulator unit(unit_address(8));
    ASSERT_TRUE(unit.command("mode", "silent"));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 4, 5);
    auto sink = krx::modulekit::testing::make_object<recording_sink>();
    krx::com::com_ptr<ITask2> task;
    ASSERT_EQ(start_read_task(config.get(), sink.get(), 2, task.put()), S_OK);
    EXPECT_EQ(task->Wait(0), S_FALSE);
    // No space at the end, unlike the timeout text of a transfer that falls silent; the comparison
    // is exact, so the two must not be mixed up.
    expect_failure(finish(sink, task), u"timeout error");
    EXPECT_EQ(task->Wait(0), S_OK);
    // Still the two files it was made with, since nothing was read.
    EXPECT_EQ(config->data().files.size(), 2u);
}

// The sink is optional, so Wait is the only way here to learn of the end. The pointer for the task
// is not: without it the start fails with E_POINTER.
TEST_F(transfer_task, a_task_without_a_sink_runs_to_its_end) {
    simulator unit(unit_address(9));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 4, 5);
    krx::com::com_ptr<ITask2> task;
    ASSERT_EQ(start_write_task(config.get(), nullptr, 2, 0, task.put()), S_OK);
    EXPECT_EQ(task->Wait(60000), S_OK);
    EXPECT_EQ(unit.stored("config-active"), image_of(*config));
    EXPECT_EQ(start_write_task(config.get(), nullptr, 2, 0, nullptr), E_POINTER);
}

// Goes through the configuration's own methods instead of the start functions, so it also checks
// that the real starters are installed. Flags 3 have bit 0 set and store config-both; the second
// write uses 0, because the read that follows takes config-active.
TEST_F(transfer_task, the_configuration_object_starts_these_tasks_and_a_written_image_reads_back) {
    simulator legacy(unit_address(17));
    auto written = make_config(std::make_shared<test_unit>('4', legacy.address()), 5000, 4, 5);
    auto sink = krx::modulekit::testing::make_object<recording_sink>();
    krx::com::com_ptr<ITask2> task;
    ASSERT_EQ(written->WriteToUnitEx(3, sink.get(), task.put()), S_OK);
    EXPECT_EQ(finish(sink, task).result, S_OK);
    EXPECT_EQ(legacy.stored("config-both"), image_of(*written));

    simulator rt3180(unit_address(18));
    auto source = make_config(std::make_shared<test_unit>(':', rt3180.address()), 5000, 4, 5);
    // A new sink for each transfer: finish expects exactly one completion, and a used sink would
    // already have one and not wait at all.
    sink = krx::modulekit::testing::make_object<recording_sink>();
    ASSERT_EQ(source->WriteToUnit(0, sink.get(), task.put()), S_OK);
    EXPECT_EQ(finish(sink, task).result, S_OK);
    auto read_back = make_config(std::make_shared<test_unit>(':', rt3180.address()), 300, 0, 0);
    sink = krx::modulekit::testing::make_object<recording_sink>();
    ASSERT_EQ(read_back->ReadFromUnit(sink.get(), task.put()), S_OK);
    EXPECT_EQ(finish(sink, task).result, S_OK);
    EXPECT_EQ(image_of(*read_back), image_of(*source));
}

} // namespace
