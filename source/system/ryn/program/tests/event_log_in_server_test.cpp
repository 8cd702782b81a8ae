// The server with the event log module: the log's store appears in its data folder at start-up, keeps its
// records over a restart, and runs beside the other modules. The records are read from the segment file's
// bytes, not through the module; damaged and foreign files are written from the file layout.
#include "server_process.h"

#include <modulekit/service_contract.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ryn_test {
namespace {

const std::u16string event_log_class = CLSID_EventLogService_text;
const std::u16string class_a = u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}";

// {E8ABE081-0A40-11D4-B138-00105A202838} as a record stores it.
const std::array<std::uint8_t, 16> event_log_started = {0x81, 0xE0, 0xAB, 0xE8, 0x40, 0x0A, 0xD4, 0x11,
                                                        0xB1, 0x38, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38};

constexpr std::size_t segment_size = 0x40000;

// A time as the records order it: year, month, day, hour, minute, second, millisecond.
using instant = std::array<unsigned, 7>;

instant utc_now(int add_seconds) {
    const std::time_t now = std::time(nullptr) + add_seconds;
    std::tm parts{};
    gmtime_r(&now, &parts);
    return {unsigned(parts.tm_year + 1900),
            unsigned(parts.tm_mon + 1),
            unsigned(parts.tm_mday),
            unsigned(parts.tm_hour),
            unsigned(parts.tm_min),
            unsigned(parts.tm_sec),
            0};
}

struct event_record {
    std::uint32_t instance = 0;
    std::array<std::uint8_t, 16> kind{};
    instant time{};
    std::string source; // UTF-16 code units below 0x80, narrowed
    std::size_t data_size = 0;
    std::size_t moniker_size = 0;
    std::size_t sid_size = 0;
};

// The records of one segment file by its layout: a 4-byte header (size 4, version 256), then records until
// a zero Instance. A record that runs past the file fails the test.
std::vector<event_record> read_segment(const std::string& path) {
    const std::string file = read_file(path);
    std::vector<event_record> records;
    EXPECT_EQ(file.size(), segment_size) << path;
    if (file.size() < 4)
        return records;
    std::size_t at = 0;
    bool overrun = false;
    auto take = [&](std::size_t count) -> std::uint32_t {
        std::uint32_t value = 0;
        if (at + count > file.size()) {
            overrun = true;
            return 0;
        }
        for (std::size_t i = 0; i < count; ++i)
            value |= std::uint32_t(std::uint8_t(file[at + i])) << (8 * i);
        at += count;
        return value;
    };
    EXPECT_EQ(take(2), 4u);
    EXPECT_EQ(take(2), 256u);
    for (;;) {
        event_record r;
        r.instance = take(4);
        if (r.instance == 0 || overrun)
            break;
        for (auto& b : r.kind)
            b = std::uint8_t(take(1));
        const std::uint32_t year = take(2), month = take(2);
        take(2); // day of week
        r.time = {year, month, take(2), take(2), take(2), take(2), take(2)};
        for (std::uint32_t n = take(2); n > 0 && !overrun; --n)
            r.source.push_back(char(take(2)));
        r.data_size = take(2);
        at += r.data_size;
        r.moniker_size = take(2);
        at += r.moniker_size;
        r.sid_size = take(2);
        at += r.sid_size;
        if (overrun || at > file.size()) {
            ADD_FAILURE() << "record " << r.instance << " runs past the end of " << path;
            break;
        }
        records.push_back(r);
    }
    return records;
}

// A segment file of records without source, data, moniker or SID, one per Instance.
std::string segment_of(const std::vector<std::uint32_t>& instances) {
    std::string file = {4, 0, 0, 1};
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(char(value >> (8 * i)));
    };
    const instant time = utc_now(-60);
    for (std::uint32_t instance : instances) {
        put(instance, 4);
        file.append(event_log_started.begin(), event_log_started.end());
        put(time[0], 2);
        put(time[1], 2);
        put(0, 2); // day of week
        for (int i = 2; i < 7; ++i)
            put(time[i], 2);
        file.append(2 * 4, '\0'); // no source, data, moniker, SID
    }
    file.resize(segment_size, '\0');
    return file;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

class event_log_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        const std::filesystem::path lib =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        const auto result =
            krx::testing::run_program("krxregsvr", {(lib / "Tallog.so").string()}, {}, environment());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        set_service(u"Tallog", event_log_class);
    }

    std::string first_segment() const { return root() + "/data/Tallog/000000.tarnlog"; }

    // One run of the local server to its idle end; the earliest and latest times its records may carry.
    void run_to_idle_end(instant& earliest, instant& latest) {
        earliest = utc_now(-1);
        auto server = start_ryn();
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
        EXPECT_EQ(server->out(), "") << "no failure record";
        latest = utc_now(1);
    }
};

TEST_F(event_log_in_server, the_store_records_each_start_and_keeps_its_records_over_a_restart) {
    instant earliest[2];
    instant latest[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        run_to_idle_end(earliest[run], latest[run]);

        const std::vector<event_record> records = read_segment(first_segment());
        ASSERT_EQ(records.size(), std::size_t(run + 1));
        for (int i = 0; i <= run; ++i) {
            const event_record& r = records[i];
            EXPECT_EQ(r.instance, std::uint32_t(i + 1));
            EXPECT_EQ(r.kind, event_log_started);
            EXPECT_EQ(r.source, "Server");
            EXPECT_EQ(r.data_size, 0u);
            EXPECT_EQ(r.moniker_size, 0u);
            EXPECT_EQ(r.sid_size, 0u);
            // Stored in UTC during its own run.
            EXPECT_LE(earliest[i], r.time);
            EXPECT_LE(r.time, latest[i]);
        }
    }
    // Everything stays in the first segment; the folder holds it and the commit journal.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root() + "/data/Tallog"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"000000.tarnlog", "tallog.journal"}));
}

TEST_F(event_log_in_server, runs_beside_a_module_listed_after_it) {
    register_test_module();
    set_service(u"Alpha", class_a);
    instant earliest, latest;
    run_to_idle_end(earliest, latest);

    EXPECT_EQ(module_log(), (std::vector<std::string>{"A initialize", "A load", "A bind", "A connect",
                                                      "A update", "A save"}));
    const std::vector<event_record> records = read_segment(first_segment());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, event_log_started);
    EXPECT_EQ(records[0].source, "Server");
}

TEST_F(event_log_in_server, a_damaged_instance_is_passed_over_and_the_log_goes_on) {
    struct row {
        const char* name;
        std::vector<std::uint32_t> stored;
        std::uint32_t next;
    } const rows[] = {
        {"between sound records", {1, 2, 0xFFFFFFFF, 4}, 5},
        {"as the newest record", {1, 2, 0xFFFFFFFF}, 3},
    };
    const std::string folder = root() + "/data/Tallog";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        write_file(first_segment(), segment_of(r.stored));

        auto server = start_ryn();
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
        EXPECT_EQ(server->out(), "") << "no failure record";
        EXPECT_NE(server->err().find("Instance 4294967295, out of order after 2"), std::string::npos)
            << server->err();

        std::vector<std::uint32_t> instances;
        for (const event_record& record : read_segment(first_segment()))
            instances.push_back(record.instance);
        std::vector<std::uint32_t> expected = r.stored;
        expected.push_back(r.next);
        EXPECT_EQ(instances, expected) << "the start is recorded after the sound records";
    }
}

TEST_F(event_log_in_server, links_and_foreign_files_in_the_folder_are_left_as_they_are) {
    const std::string folder = root() + "/data/Tallog";
    std::filesystem::create_directories(folder);
    // A segment outside the folder, reached through a link named like one inside it.
    const std::string outside = root() + "/outside.tarnlog";
    const std::string outside_bytes = std::string{4, 0, 0, 1};
    write_file(outside, outside_bytes);
    std::filesystem::create_symlink(outside, folder + "/000003.tarnlog");
    const std::string foreign = "not a segment\n";
    write_file(folder + "/000001.tarnlog", foreign);
    write_file(folder + "/000002.tarnlog", std::string{4, 0});

    instant earliest, latest;
    run_to_idle_end(earliest, latest);

    EXPECT_EQ(read_file(outside), outside_bytes);
    EXPECT_EQ(read_file(folder + "/000001.tarnlog"), foreign);
    EXPECT_EQ(read_file(folder + "/000002.tarnlog"), (std::string{4, 0}));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/000003.tarnlog"));
    // None of them opens as a segment: the log starts one of its own after the highest name, and its
    // Instances pass over all that the three unopened names could hold (5,957 records each).
    const std::vector<event_record> records = read_segment(folder + "/000004.tarnlog");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].instance, 3u * 5957u + 1u);
    EXPECT_EQ(records[0].kind, event_log_started);
}

} // namespace
} // namespace ryn_test
