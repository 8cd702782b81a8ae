/*
 * Runs a unitsim process for a test, records what a transfer tells its sink, and builds
 * configurations of a known image size. A reader thread appends the lines of the process to
 * m_lines under m_lock and signals m_changed; command, find_line and count_ending search that list
 * while they wait, and stored goes through command and a temporary file. The sink works alike: its
 * callbacks record and signal, the test thread waits or takes copies. The process has to exist
 * before the reader starts, and the reader has to be joined before the lines are read without the
 * lock.
 */
#include "transfer_fixture.h"

#include <xolm/core/settings.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace transfer_test {

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

namespace {

bool starts_with(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

simulator::simulator(std::uint32_t address) : m_address(address) {
    // The unit's command port is also the control port of its file transfers: BasePort 49152 + 3.
    tarnwick::settings::set_base_port(49152);
    m_process = std::make_unique<krx::testing::peer_process>(
        "unitsim", std::vector<std::string>{"--base-port", "49152", "--unit", unit()});
    m_reader = std::thread([this] { read_lines(); });
    EXPECT_TRUE(find_line("ready"));
}

simulator::~simulator() {
    m_process->write_line("quit");
    m_process->finish();
    m_reader.join();
    // What the unit did, when the test failed.
    if (::testing::Test::HasFailure()) {
        for (const std::string& line : m_lines)
            std::fprintf(stderr, "unitsim: %s\n", line.c_str());
    }
}

void simulator::read_lines() {
    for (;;) {
        // Read outside the lock: while this blocks for output, the waiting functions can still
        // search the lines they have.
        std::string line = m_process->read_line();
        std::lock_guard lock(m_lock);
        // An empty line counts as the end of the output; m_ended then releases waiters whose line
        // can no longer come.
        if (line.empty()) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }
}

bool simulator::command(const std::string& verb, const std::string& args) {
    std::unique_lock lock(m_lock);
    // The search starts behind the last answer used, so an "ok save" of an earlier save is not
    // taken for this one.
    const std::size_t from = m_answered;
    if (!m_process->write_line(verb + " " + unit() + (args.empty() ? "" : " " + args)))
        return false;
    bool ok = false;
    const bool answered = m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i] == "ok " + verb || starts_with(m_lines[i], "error ")) {
                ok = m_lines[i] == "ok " + verb;
                m_answered = i + 1;
                return true;
            }
        }
        // Ending without an answer leaves ok false, so the command fails at once instead of after
        // 60 seconds.
        return m_ended;
    });
    return answered && ok;
}

std::optional<std::string> simulator::find_line(const std::string& prefix, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    std::optional<std::string> found;
    m_changed.wait_for(lock, wait, [&] {
        for (const std::string& line : m_lines) {
            if (starts_with(line, prefix)) {
                found = line;
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

std::size_t simulator::count_ending(const std::string& suffix, std::size_t count,
                                    std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    std::size_t found = 0;
    m_changed.wait_for(lock, wait, [&] {
        // The predicate runs again on each wakeup and recounts from the first line, so the count
        // must restart at 0.
        found = 0;
        for (const std::string& line : m_lines) {
            if (line.size() >= suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++found;
        }
        return found >= count || m_ended;
    });
    return found;
}

std::optional<bytes> simulator::stored(const std::string& name) {
    char path[] = "/tmp/transfer_test_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    std::optional<bytes> content;
    // A refused save leaves content without a value, which differs from a stored file of zero
    // bytes.
    if (command("save", name + " " + path)) {
        std::ifstream in(path, std::ios::binary);
        content = bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path);
    return content;
}

HRESULT recording_sink::OnProgress(LPCWSTR text, ULONG current, ULONG total) {
    std::lock_guard lock(m_lock);
    // A late progress call is only noted here; calls() turns it into a test failure on the test's
    // own thread.
    if (m_completions != 0)
        m_progress_after_complete = true;
    m_calls.push_back({text ? text : u"", current, total});
    m_changed.notify_all();
    return S_OK;
}

HRESULT recording_sink::OnComplete(HRESULT result) {
    std::lock_guard lock(m_lock);
    m_result = result;
    ++m_completions;
    m_changed.notify_all();
    return S_OK;
}

bool recording_sink::wait_complete(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, wait, [&] { return m_completions != 0; });
}

bool recording_sink::wait_progress(ULONG count, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, wait, [&] {
        // Completion also ends the wait, so true alone does not prove that count was reached. The
        // latest call decides, not the highest count seen.
        return m_completions != 0 || (!m_calls.empty() && m_calls.back().current >= count);
    });
}

std::vector<recording_sink::call> recording_sink::calls() {
    std::lock_guard lock(m_lock);
    EXPECT_FALSE(m_progress_after_complete);
    return m_calls;
}

HRESULT recording_sink::result() {
    std::lock_guard lock(m_lock);
    return m_result;
}

int recording_sink::completions() {
    std::lock_guard lock(m_lock);
    return m_completions;
}

config_ptr make_config(std::shared_ptr<const CUnitConfig::unit_interface> unit, std::size_t image_size,
                       std::uint16_t major, std::uint16_t minor) {
    using namespace tarnwick::configuration;
    config_ptr config = CUnitConfig::create(std::move(unit), u"");
    // What the 40-byte container header and two 64-byte file headers leave: 5000 gives 4832, two
    // files of 2416 bytes. An odd rest gives its extra byte to "routes". Below 168 the unsigned
    // subtraction would wrap.
    const std::size_t data = image_size - container_header_size - 2 * file_header_size;
    config_data& held = config->data();
    held.files.clear();
    for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"Param File", data / 2},
                                     std::pair<const char*, std::size_t>{"routes", data - data / 2}}) {
        config_file file{name, bytes(size)};
        for (std::size_t i = 0; i < size; ++i)
            file.data[i] = static_cast<std::uint8_t>((i * 7 + size) >> 3);
        held.files.push_back(std::move(file));
    }
    held.header.version_major = major;
    held.header.version_minor = minor;
    // In SYSTEMTIME order the third value is the day of the week, so 14 is the day of the month
    // and the time is 9:30:15.
    held.header.timestamp = {2024, 3, 0, 14, 9, 30, 15, 0};
    held.header.word1 = 0x1234;
    held.header.word2 = 0xABCD;
    return config;
}

bytes image_of(CUnitConfig& config) {
    bytes image(config.image_size());
    config.write_image(image);
    return image;
}

} // namespace transfer_test
