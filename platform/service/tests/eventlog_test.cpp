#include <win/error.h>
#include <win/eventlog.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A syslog daemon's end: a datagram socket in a scratch folder that KRX_SYSLOG_SOCKET names.
class syslog_capture : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.path() + "/log";
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_path.c_str());
        ASSERT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        ::setenv("KRX_SYSLOG_SOCKET", m_path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KRX_SYSLOG_SOCKET");
        ::close(m_fd);
    }

    // The next record, or "" when none comes within the wait.
    std::string next(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return {};
        std::string buffer(65536, '\0');
        ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

    // Checks the record's header and returns what follows the time stamp.
    static std::string after_time(const std::string& record, int priority) {
        std::string pri = "<" + std::to_string(priority) + ">";
        EXPECT_EQ(record.substr(0, pri.size()), pri) << record;
        static const std::regex stamp("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
                                      "[012][0-9]:[0-5][0-9]:[0-6][0-9] ");
        std::string time = record.substr(pri.size(), 16);
        EXPECT_TRUE(std::regex_match(time, stamp)) << record;
        return record.substr(std::min(record.size(), pri.size() + 16));
    }

    static std::string pid_tag(const std::string& tag) {
        return tag + "[" + std::to_string(::getpid()) + "]: ";
    }

    krx::testing::scratch_dir m_dir{"krx-syslog"};
    std::string m_path;
    int m_fd = -1;
};

struct type_case {
    WORD type;
    int priority; // daemon facility (24) + severity
};

TEST_F(syslog_capture, event_type_sets_priority) {
    const type_case cases[] = {
        {EVENTLOG_ERROR_TYPE, 27}, {EVENTLOG_WARNING_TYPE, 28},  {EVENTLOG_INFORMATION_TYPE, 30},
        {EVENTLOG_SUCCESS, 30},    {EVENTLOG_AUDIT_SUCCESS, 29}, {EVENTLOG_AUDIT_FAILURE, 28},
    };
    HANDLE source = RegisterEventSourceW(nullptr, u"KRX");
    ASSERT_NE(source, nullptr);
    for (const type_case& c : cases) {
        LPCWSTR strings[] = {u"Service failed"};
        ASSERT_TRUE(ReportEventW(source, c.type, 0, 364, nullptr, 1, 0, strings, nullptr));
        EXPECT_EQ(after_time(next(), c.priority), pid_tag("KRX") + "event 364: Service failed") << c.type;
    }
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST_F(syslog_capture, record_carries_strings_sid_and_data) {
    // The source name of the server has blanks, which would end a syslog tag.
    HANDLE source = RegisterEventSourceW(u"", u"Tarnwick Management System");
    ASSERT_NE(source, nullptr);
    const std::string tag = pid_tag("Tarnwick_Management_System");

    LPCWSTR one[] = {
        u"RYN read state failed! 'Zugriff verweigert: \u00c4\u00d6\u00dc \u20ac \u6771\u4eac \U0001F6F0'"};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, one, nullptr));
    EXPECT_EQ(
        after_time(next(), 27),
        tag + "event 1: RYN read state failed! 'Zugriff verweigert: \xC3\x84\xC3\x96\xC3\x9C \xE2\x82\xAC "
              "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9B\xB0'");

    // S-1-22-1-1000: revision 1, two sub-authorities, authority 22 (48 bits, big-endian), then 1 and 1000
    // (32 bits each, little-endian).
    const BYTE sid[] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xE8, 0x03, 0, 0};
    const BYTE data[] = {0x00, 0x7F, 0xAB};
    LPCWSTR two[] = {u"first", u"second line"};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 7, 0xC0000364, const_cast<BYTE*>(sid), 2,
                             sizeof data, two, const_cast<BYTE*>(data)));
    EXPECT_EQ(after_time(next(), 30),
              tag + "event 3221226340 category 7 user S-1-22-1-1000: first\nsecond line\ndata: 007fab");

    ASSERT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 5, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(after_time(next(), 28), tag + "event 5:");
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST_F(syslog_capture, bad_arguments_fail_without_a_record) {
    for (LPCWSTR server : {u"\\\\localhost", u"LOCALHOST", u".", u"127.0.0.1"}) {
        HANDLE source = RegisterEventSourceW(server, u"KRX");
        EXPECT_NE(source, nullptr);
        DeregisterEventSource(source);
    }
    SetLastError(0);
    EXPECT_EQ(RegisterEventSourceW(u"\\\\faraway", u"KRX"), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSourceW(nullptr, u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE source = RegisterEventSourceW(nullptr, u"KRX");
    ASSERT_NE(source, nullptr);
    LPCWSTR strings[] = {u"text", nullptr};
    struct {
        HANDLE handle;
        WORD type;
        WORD count;
        DWORD data_size;
        LPCWSTR* strings;
        DWORD error;
    } cases[] = {
        {nullptr, EVENTLOG_ERROR_TYPE, 1, 0, strings, ERROR_INVALID_HANDLE},
        {source, 3, 1, 0, strings, ERROR_INVALID_PARAMETER},
        {source, EVENTLOG_ERROR_TYPE, 1, 0, nullptr, ERROR_INVALID_PARAMETER},
        {source, EVENTLOG_ERROR_TYPE, 2, 0, strings, ERROR_INVALID_PARAMETER},
        {source, EVENTLOG_ERROR_TYPE, 1, 4, strings, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(ReportEventW(c.handle, c.type, 0, 1, nullptr, c.count, c.data_size, c.strings, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(next(std::chrono::milliseconds(100)), "");

    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_FALSE(DeregisterEventSource(source));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Standard error sent to a file while the object lives.
class stderr_to_file {
public:
    explicit stderr_to_file(const std::string& path) : m_path(path) {
        m_saved = ::dup(2);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~stderr_to_file() { restore(); }
    std::string restore() {
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
    int m_saved = -1;
};

TEST_F(syslog_capture, record_goes_to_stderr_without_a_socket) {
    ::setenv("KRX_SYSLOG_SOCKET", (m_dir.path() + "/absent").c_str(), 1);
    HANDLE source = RegisterEventSourceW(nullptr, u"KRX");
    stderr_to_file capture(m_dir.path() + "/stderr");
    LPCWSTR strings[] = {u"Server deactivated. Reason: shutdown"};
    BOOL written = ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 1, 0, strings, nullptr);
    std::string err = capture.restore();
    EXPECT_TRUE(written);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(after_time(err, 30), pid_tag("KRX") + "event 2: Server deactivated. Reason: shutdown\n");
    DeregisterEventSource(source);
}

TEST_F(syslog_capture, full_socket_never_blocks_and_loses_nothing) {
    // Far more records than a datagram socket queues: the rest must go to standard error, at once.
    constexpr int records = 3000;
    HANDLE source = RegisterEventSourceW(nullptr, u"KRX");
    stderr_to_file capture(m_dir.path() + "/stderr");
    auto writer = std::async(std::launch::async, [&] {
        LPCWSTR strings[] = {u"record x"};
        for (int i = 0; i < records; ++i)
            ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 9, nullptr, 1, 0, strings, nullptr);
    });
    bool finished = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished)
        ::close(m_fd); // frees a writer that blocked, so the test can end
    std::string err = capture.restore();
    ASSERT_TRUE(finished) << "ReportEventW blocked on a full socket";

    int received = 0;
    while (!next(std::chrono::milliseconds(0)).empty())
        ++received;
    int on_stderr = 0;
    for (size_t at = 0; (at = err.find("event 9: record x\n", at)) != std::string::npos; ++at)
        ++on_stderr;
    EXPECT_GT(on_stderr, 0);
    EXPECT_EQ(received + on_stderr, records);
    DeregisterEventSource(source);
}

} // namespace
