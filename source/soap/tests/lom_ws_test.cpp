// lom-ws run as a program on a scratch store and an address of the test's own, driven with curl and
// python3-zeep as outside clients are. No management server is reachable here, so an operation that gets
// past its checks answers the fault of a missing active server: which check answers first shows how the
// request was routed and read.
#include <krx/platform/password_hash.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <krx/platform/root.h>
#include <win/registry.h>
#include <win/synch.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using krx::testing::run_program;

constexpr char no_server[] = "Active Krx Server not available. Try again later.";
constexpr char16_t lom_key[] = u"Software\\Tarnwick\\Krx\\3.0\\LomWS";
constexpr int port = 18080;

// A program of the system (curl, python3): the distribution's own first, as install-deps puts the Python
// packages there, then PATH.
std::string system_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(std::string("/usr/bin:") + (path ? path : "/bin"));
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return "/usr/bin/" + name;
}

HKEY create_key(const std::u16string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
}

void set_string(const std::u16string& path, const char16_t* name, const std::string& value) {
    HKEY key = create_key(path);
    const std::u16string text = krx::platform::to_utf16(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

std::string read_string_value(HKEY key, const char16_t* name) {
    char16_t text[512] = {};
    DWORD size = sizeof text - 2;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return krx::platform::to_utf8(text);
}

void set_dword(const std::u16string& path, const char16_t* name, DWORD value) {
    HKEY key = create_key(path);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

std::string hashed(const std::string& password) {
    krx::platform::password_hash hash;
    EXPECT_TRUE(krx::platform::hash_password(password, hash, 1000));
    return krx::platform::format_password_hash(hash);
}

void add_user(const std::string& name, const std::string& stored_password, DWORD privileges) {
    const std::u16string key = std::u16string(lom_key) + u"\\Users\\" + krx::platform::to_utf16(name);
    set_string(key, u"password", stored_password);
    set_dword(key, u"privileges", privileges);
}

void add_network(const std::string& user, const std::string& id, const std::string& name) {
    set_string(std::u16string(lom_key) + u"\\Users\\" + krx::platform::to_utf16(user) + u"\\" +
                   krx::platform::to_utf16(id),
               u"name", name);
}

std::string root() {
    return fs::absolute(krx::platform::krx_root()).string() + "/";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void delete_tree(HKEY parent, const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    for (;;) {
        char16_t child[300];
        DWORD length = 300;
        if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        delete_tree(key, std::u16string(child, length));
    }
    RegCloseKey(key);
    RegDeleteKeyW(parent, name.c_str());
}

// The store of an install: the install path, the program's key with authentication on or off and no users,
// the WSDL, no log yet (the tests of one program share their KRX_ROOT when run in one process).
void make_store(DWORD authentication, bool with_wsdl = true) {
    delete_tree(HKEY_LOCAL_MACHINE, lom_key);
    fs::remove(root() + "data/Lom/lom-ws-log.txt");
    set_string(u"Software\\Tarnwick\\KRX\\3.0", u"Path", root());
    set_dword(lom_key, u"httpauthacl", authentication);
    RegCloseKey(create_key(std::u16string(lom_key) + u"\\Users"));
    if (with_wsdl) {
        fs::create_directories(root() + "data/Lom");
        fs::copy_file(fs::path(krx::testing::build_program("lom-ws")).parent_path().parent_path() /
                          "data/Lom/lom.wsdl",
                      root() + "data/Lom/lom.wsdl", fs::copy_options::overwrite_existing);
    }
}

bool accepts(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return ok;
}

struct answer {
    int status = 0;
    std::string headers;
    std::string body;
};

// lom-ws -c on the test's own address, with the server address given on the command line.
class service {
public:
    // descriptors: "soft:hard", the limits of descriptors it starts with (through prlimit); empty for the
    // test's own.
    explicit service(const std::string& descriptors = "") : m_address(krx::testing::loopback_address(1)) {
        std::vector<std::string> args{"-c", m_address, "127.0.0.9", std::to_string(port)};
        if (descriptors.empty()) {
            m_process = std::make_unique<krx::testing::peer_process>("lom-ws", args);
        } else {
            args.insert(args.begin(), {"--nofile=" + descriptors, krx::testing::build_program("lom-ws")});
            m_process = std::make_unique<krx::testing::peer_process>(system_program("prlimit"), args);
        }
        EXPECT_TRUE(krx::testing::eventually([&] { return accepts(m_address); }));
    }
    ~service() { m_process->kill(); }

    std::string url(const std::string& path = "/") const {
        return "http://" + m_address + ":" + std::to_string(port) + path;
    }

    answer get(const std::string& path) const { return curl({url(path)}, ""); }
    const std::string& address() const { return m_address; }
    // The threads of the service's process.
    int threads() const {
        int count = 0;
        for ([[maybe_unused]] const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(m_process->pid()) + "/task"))
            ++count;
        return count;
    }

    // Whether it runs under the address sanitizer, whose allocator keeps what is freed for a while.
    bool sanitized() const {
        return read_file("/proc/" + std::to_string(m_process->pid()) + "/maps").find("libasan") !=
               std::string::npos;
    }
    // A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
    long memory(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(m_process->pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0)
                return std::stol(line.substr(field.size() + 1));
        return -1;
    }

    answer post(const std::string& envelope, const std::string& credentials = "",
                const std::string& content_type = "text/xml") const {
        std::vector<std::string> args{"-H", "Content-Type: " + content_type, "--data-binary", "@-"};
        if (!credentials.empty())
            args.insert(args.end(), {"-u", credentials});
        args.push_back(url());
        return curl(args, envelope);
    }

private:
    static answer curl(std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), {"-s", "-S", "-i", "--max-time", "120", "-H", "Expect:"});
        const auto result = run_program(system_program("curl"), args, input);
        answer a;
        const std::size_t end = result.out.find("\r\n\r\n");
        a.headers = result.out.substr(0, end);
        a.body = end == std::string::npos ? "" : result.out.substr(end + 4);
        std::smatch match;
        if (std::regex_search(a.headers, match, std::regex("^HTTP/1\\.[01] (\\d+)")))
            a.status = std::stoi(match[1]);
        return a;
    }

    std::string m_address;
    std::unique_ptr<krx::testing::peer_process> m_process;
};

// One TCP connection to the service, driven byte for byte: requests as written, answers read by their
// Content-Length. Every wait is bounded.
class raw_connection {
public:
    // receive_buffer: a small receive buffer, so that a long answer takes many writes of the service.
    explicit raw_connection(const std::string& address, int receive_buffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~raw_connection() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Closes at once: with reset, the peer's next write meets a reset connection.
    void close(bool reset) {
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    // At least one byte more, or false at the end of the connection or after a generous wait (or wait_ms).
    bool receive(int wait_ms = 60000) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // The next whole answer; false when the connection ends first or the answer has not begun within
    // wait_ms.
    bool read_answer(answer& a, int wait_ms = 60000) {
        std::size_t end;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !receive(static_cast<int>(left.count())))
                return false;
        }
        a.headers = m_pending.substr(0, end);
        std::smatch match;
        a.status = std::regex_search(a.headers, match, std::regex("^HTTP/1\\.[01] (\\d+)"))
                       ? std::stoi(match[1])
                       : 0;
        std::size_t length = 0;
        if (std::regex_search(a.headers, match, std::regex("\r\nContent-Length: (\\d+)", std::regex::icase)))
            length = std::stoul(match[1]);
        while (m_pending.size() < end + 4 + length)
            if (!receive())
                return false;
        a.body = m_pending.substr(end + 4, length);
        m_pending.erase(0, end + 4 + length);
        return true;
    }
    // True when the service ends the connection with nothing more to read.
    bool ends() {
        while (receive())
            if (!m_pending.empty())
                return false;
        return m_pending.empty();
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_pending;
};

std::string wsdl_request(const char* version = "HTTP/1.1", const std::string& headers = "") {
    return std::string("GET /?wsdl ") + version + "\r\nHost: x\r\n" + headers + "\r\n";
}

// How long a client waits for its answer while other connections hold requests that are not whole: well
// within the 60 s after which the service ends a silent connection, so that an answer in that time came
// while they still held theirs, however loaded the machine.
constexpr int while_held_ms = 20000;

std::string post_request(const std::string& body, const std::string& headers = "") {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            bits |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(bits >> 18) & 63];
        out += digits[(bits >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(bits >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[bits & 63] : '=';
    }
    return out;
}

std::string envelope(const std::string& body,
                     const std::string& envelope_ns = "http://schemas.xmlsoap.org/soap/envelope/") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"" +
           envelope_ns + "\" xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body>" + body +
           "</e:Body></e:Envelope>";
}

std::string element(const std::string& name, const std::string& text) {
    return "<d:" + name + ">" + text + "</d:" + name + ">";
}

std::string fault_string(const answer& a) {
    std::smatch match;
    if (std::regex_search(a.body, match, std::regex("<faultstring>([^<]*)</faultstring>")))
        return match[1];
    if (std::regex_search(a.body, match, std::regex("<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>")))
        return match[1];
    return {};
}

// ---- the GET of the WSDL ----

TEST(lom_ws_wsdl, served_byte_for_byte_on_exactly_wsdl) {
    make_store(0);
    service ws;
    const answer wsdl = ws.get("/?wsdl");
    EXPECT_EQ(wsdl.status, 200) << wsdl.headers;
    EXPECT_NE(wsdl.headers.find("Content-Type: text/xml"), std::string::npos) << wsdl.headers;
    EXPECT_TRUE(wsdl.body == read_file(root() + "data/Lom/lom.wsdl")) << wsdl.body.size();
    for (const char* refused : {"/", "/?WSDL", "/?wsdl2", "/lom?wsdl&x", "/x"})
        EXPECT_EQ(ws.get(refused).status, 405) << refused;

    fs::remove(root() + "data/Lom/lom.wsdl");
    EXPECT_EQ(ws.get("/?wsdl").status, 404);
}

// ---- connections ----

// A client that goes away before or while its answer is written ends its own connection only: the service
// answers the next client (it was ended by SIGPIPE at the first write to a connection reset by its peer).
TEST(lom_ws_connections, a_client_that_goes_away_ends_only_its_connection) {
    make_store(0);
    service ws;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        for (const bool reset : {false, true}) {
            // The header block unfinished, then gone.
            raw_connection unfinished(ws.address());
            ASSERT_TRUE(unfinished.connected());
            ASSERT_TRUE(unfinished.send("GET /?wsdl HTTP/1.1\r\nHost: x\r\n"));
            unfinished.close(reset);
            // A whole request whose long answer is given up after its first bytes.
            raw_connection impatient(ws.address(), 1024);
            ASSERT_TRUE(impatient.connected());
            ASSERT_TRUE(impatient.send(wsdl_request()));
            ASSERT_TRUE(impatient.receive());
            impatient.close(reset);
            // A request with a body, gone before the answer.
            raw_connection posted(ws.address());
            ASSERT_TRUE(posted.connected());
            ASSERT_TRUE(posted.send(post_request(envelope(""))));
            posted.close(reset);
        }
        raw_connection good(ws.address());
        ASSERT_TRUE(good.connected()) << "the service has ended";
        ASSERT_TRUE(good.send(wsdl_request()));
        answer a;
        ASSERT_TRUE(good.read_answer(a)) << "the service has ended";
        EXPECT_EQ(a.status, 200);
    }
    EXPECT_EQ(ws.get("/?wsdl").status, 200);
}

// Connections that hold back the rest of a request, and idle kept-alive ones, more of each than the service
// has workers, take none: a new client is answered at once and every idle one on its next request.
TEST(lom_ws_connections, slow_and_idle_clients_starve_nobody) {
    make_store(0);
    service ws;
    constexpr int each = 40;
    std::vector<std::unique_ptr<raw_connection>> slow, idle;
    for (int i = 0; i < each; ++i) {
        auto header = std::make_unique<raw_connection>(ws.address());
        ASSERT_TRUE(header->connected());
        ASSERT_TRUE(header->send("POST / HTTP/1.1\r\nHost: x\r\nContent-"));
        slow.push_back(std::move(header));
        auto body = std::make_unique<raw_connection>(ws.address());
        ASSERT_TRUE(body->connected());
        ASSERT_TRUE(body->send(post_request(envelope("")).substr(0, 120)));
        slow.push_back(std::move(body));
        auto kept = std::make_unique<raw_connection>(ws.address());
        ASSERT_TRUE(kept->connected());
        ASSERT_TRUE(kept->send(wsdl_request()));
        answer a;
        ASSERT_TRUE(kept->read_answer(a)) << i;
        ASSERT_EQ(a.status, 200) << i;
        idle.push_back(std::move(kept));
    }
    // Threads bounded whatever the clients: fewer than the 120 connections held open.
    EXPECT_LT(ws.threads(), 3 * each / 2);
    raw_connection fresh(ws.address());
    ASSERT_TRUE(fresh.connected());
    ASSERT_TRUE(fresh.send(wsdl_request()));
    answer a;
    ASSERT_TRUE(fresh.read_answer(a));
    EXPECT_EQ(a.status, 200);
    for (auto& kept : idle) {
        ASSERT_TRUE(kept->send(wsdl_request()));
        ASSERT_TRUE(kept->read_answer(a));
        EXPECT_EQ(a.status, 200);
    }
    // A slow request finished late is answered too, and a chunked one whose last chunk comes late.
    ASSERT_TRUE(slow[1]->send(post_request(envelope("")).substr(120)));
    ASSERT_TRUE(slow[1]->read_answer(a));
    EXPECT_EQ(fault_string(a), no_server);
    const std::string body = envelope("");
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    raw_connection chunked(ws.address());
    ASSERT_TRUE(chunked.connected());
    ASSERT_TRUE(chunked.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nTransfer-Encoding: "
                             "chunked\r\n\r\n" +
                             std::string(size) + "\r\n" + body + "\r\n"));
    ASSERT_TRUE(fresh.send(wsdl_request()));
    ASSERT_TRUE(fresh.read_answer(a));
    EXPECT_EQ(a.status, 200);
    ASSERT_TRUE(chunked.send("0\r\n\r\n"));
    ASSERT_TRUE(chunked.read_answer(a));
    EXPECT_EQ(fault_string(a), no_server) << a.headers << a.body;
}

// Requests past the limits, and requests that stop short, from one client on more connections than the
// service has workers: those past the limits are refused at once and their connections closed, the others
// wait without a worker, and another client is answered while they wait, after each kind.
TEST(lom_ws_connections, requests_past_the_limits_are_refused_and_none_holds_a_worker) {
    make_store(0);
    service ws;
    const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string whole = post_request(envelope(""));
    struct {
        const char* what;
        std::string request;
        int status; // 0: no answer yet
    } cases[] = {
        {"a body declared over the limit", head + "Content-Length: 2000000\r\n\r\n", 413},
        {"a header block over the limit that never ends", head + "X-Long: " + std::string(1100000, 'x'), 431},
        {"a chunk over the limit", chunked + "100001\r\n", 413},
        {"chunks over the limit together",
         chunked + "80000\r\n" + std::string(0x80000, ' ') + "\r\n80001\r\n", 413},
        {"two lengths", head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy", 400},
        {"a body that stops short", whole.substr(0, whole.size() - 10), 0},
        {"chunks without the last one", chunked + "10\r\n" + std::string(16, ' ') + "\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<raw_connection>> held;
        for (int i = 0; i < 40; ++i) {
            held.push_back(std::make_unique<raw_connection>(ws.address()));
            ASSERT_TRUE(held.back()->connected());
            ASSERT_TRUE(held.back()->send(c.request));
        }
        raw_connection other(ws.address());
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(other.send(wsdl_request()));
        answer a;
        ASSERT_TRUE(other.read_answer(a, while_held_ms));
        EXPECT_EQ(a.status, 200);
        for (auto& connection : held) {
            if (c.status == 0) {
                EXPECT_FALSE(connection->receive(0));
                continue;
            }
            ASSERT_TRUE(connection->read_answer(a));
            EXPECT_EQ(a.status, c.status) << a.headers;
            EXPECT_NE(a.headers.find("\r\nConnection: close"), std::string::npos) << a.headers;
            EXPECT_TRUE(connection->ends());
        }
    }
    // A body and a header block just within the limits are served.
    const std::string padded = envelope(std::string((1 << 20) - envelope("").size(), ' '));
    std::string long_header;
    while (long_header.size() < (1 << 20) - 8200)
        long_header += "X-Long: " + std::string(8000, 'x') + "\r\n";
    for (const std::string& request : {post_request(padded), post_request(envelope(""), long_header)}) {
        raw_connection c(ws.address());
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(c.send(request));
        answer a;
        ASSERT_TRUE(c.read_answer(a));
        EXPECT_EQ(fault_string(a), no_server) << a.headers;
    }
}

// Many requests that stop one byte short of the largest body hold no more memory together than the
// service allows: the largest are refused (503) while another client is still answered at once, and every
// one of them is answered once its last byte comes.
TEST(lom_ws_connections, requests_being_read_hold_a_bounded_amount_of_memory) {
    make_store(0);
    service ws;
    EXPECT_EQ(ws.get("/?wsdl").status, 200);
    const long before = ws.memory("VmRSS");
    ASSERT_GT(before, 0);
    const std::string whole = post_request(envelope(std::string((1 << 20) - envelope("").size(), ' ')));
    const std::string request = whole.substr(0, whole.size() - 1);
    std::vector<std::unique_ptr<raw_connection>> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<raw_connection>(ws.address()));
        ASSERT_TRUE(held.back()->connected());
        // A refused one may end before all its bytes are sent.
        held.back()->send(request);
    }
    raw_connection other(ws.address());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.send(wsdl_request()));
    answer a;
    ASSERT_TRUE(other.read_answer(a, while_held_ms));
    EXPECT_EQ(a.status, 200);
    int refused = 0;
    for (auto& connection : held) {
        if (!connection->receive(0))
            connection->send(whole.substr(whole.size() - 1));
        ASSERT_TRUE(connection->read_answer(a));
        refused += a.status == 503;
    }
    EXPECT_GT(refused, 0);
    // 300 such requests held took 313 MB.
    const long grown = ws.memory("VmHWM") - before;
    if (!ws.sanitized()) {
        EXPECT_LT(grown, 150 * 1024) << grown << " kB";
    }
}

// With more idle kept-alive connections than the usual soft limit of descriptors, and more than the hard
// one, the service answers: it raises its soft limit, and ends the connections idle the longest to make
// room. Held by requests that are not whole, its descriptors run out, and a new client is told it is
// unavailable (503).
TEST(lom_ws_connections, descriptors_run_short_without_failures_told_as_not_found) {
    if (::access(system_program("prlimit").c_str(), X_OK) != 0)
        GTEST_SKIP() << "no prlimit";
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 1500)
        GTEST_SKIP() << "the test needs 1500 descriptors";
    own.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    make_store(0);
    {
        service ws("1024:1200");
        std::vector<std::unique_ptr<raw_connection>> idle;
        answer a;
        const auto open_idle = [&](int count) {
            for (int i = 0; i < count; ++i) {
                idle.push_back(std::make_unique<raw_connection>(ws.address()));
                ASSERT_TRUE(idle.back()->connected());
                ASSERT_TRUE(idle.back()->send(wsdl_request()));
                ASSERT_TRUE(idle.back()->read_answer(a)) << idle.size();
                ASSERT_EQ(a.status, 200) << idle.size();
            }
        };
        open_idle(1100);
        EXPECT_EQ(ws.get("/?wsdl").status, 200);
        ASSERT_TRUE(idle.front()->send(wsdl_request()));
        ASSERT_TRUE(idle.front()->read_answer(a));
        EXPECT_EQ(a.status, 200);
        // Past the hard limit: the longest idle end, the service answers the new ones and the last idle.
        open_idle(300);
        EXPECT_EQ(ws.get("/?wsdl").status, 200);
        EXPECT_TRUE(idle[1]->ends());
        ASSERT_TRUE(idle.back()->send(wsdl_request()));
        ASSERT_TRUE(idle.back()->read_answer(a));
        EXPECT_EQ(a.status, 200);
    }
    {
        service ws("128:128");
        std::vector<std::unique_ptr<raw_connection>> unfinished;
        for (int i = 0; i < 130; ++i) {
            unfinished.push_back(std::make_unique<raw_connection>(ws.address()));
            ASSERT_TRUE(unfinished.back()->connected());
            ASSERT_TRUE(unfinished.back()->send("GET /?wsdl HTTP/1.1\r\n"));
        }
        raw_connection late(ws.address());
        ASSERT_TRUE(late.connected());
        ASSERT_TRUE(late.send(wsdl_request()));
        answer a;
        ASSERT_TRUE(late.read_answer(a, while_held_ms));
        EXPECT_EQ(a.status, 503) << a.headers;
    }
}

// Up to 100 requests on one HTTP/1.1 connection; the 100th answer closes it.
TEST(lom_ws_connections, keeps_a_connection_alive_for_100_requests) {
    make_store(0);
    service ws;
    const std::string wsdl = read_file(root() + "data/Lom/lom.wsdl");
    raw_connection c(ws.address());
    ASSERT_TRUE(c.connected());
    int answers = 0;
    for (int i = 0; i < 101; ++i) {
        if (!c.send(wsdl_request()))
            break;
        answer a;
        if (!c.read_answer(a))
            break;
        ++answers;
        ASSERT_EQ(a.status, 200) << i;
        ASSERT_TRUE(a.body == wsdl) << i << ": " << a.body.size();
        EXPECT_EQ(a.headers.find("Connection: close") != std::string::npos, answers == 100) << i << "\n"
                                                                                            << a.headers;
    }
    EXPECT_EQ(answers, 100);
    EXPECT_TRUE(c.ends());
}

TEST(lom_ws_connections, http_1_0_without_keep_alive_closes_after_its_answer) {
    make_store(0);
    service ws;
    struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"HTTP/1.0", wsdl_request("HTTP/1.0")},
        {"HTTP/1.1 asking to close", wsdl_request("HTTP/1.1", "Connection: close\r\n")},
    };
    for (const auto& k : cases) {
        raw_connection c(ws.address());
        ASSERT_TRUE(c.connected()) << k.what;
        ASSERT_TRUE(c.send(k.request)) << k.what;
        answer a;
        ASSERT_TRUE(c.read_answer(a)) << k.what;
        EXPECT_EQ(a.status, 200) << k.what;
        EXPECT_NE(a.headers.find("\r\nConnection: close"), std::string::npos) << k.what << "\n" << a.headers;
        EXPECT_TRUE(c.ends()) << k.what;
    }
}

// ---- routing and reading of requests ----

struct route_case {
    const char* what;
    std::string body;
    int status;        // 403: routed to an operation with a privilege bit the user lacks
    const char* fault; // the fault text, or nullptr for the runtime's own answer
};

// A user without privilege bits: the operations that need one answer 403 before anything else, the others
// reach the server and fail for want of one.
TEST(lom_ws_routing, first_body_element_chooses_the_operation) {
    make_store(1);
    add_user("viewer", hashed("pw"), 0);
    add_network("viewer", "ryn://x/", "x");
    add_network("viewer", "n", "n");
    service ws;
    const std::string id = element("enum-hubs-request", "ryn://x/");
    const route_case cases[] = {
        {"empty Body: enum-networks", "", 500, no_server},
        {"unknown element: enum-networks", "<other><x>1</x></other>", 500, no_server},
        {"enum-hubs", id, 500, no_server},
        {"enum-remotes-status", element("enum-remotes-status-request", "n"), 500, no_server},
        {"query-remote-status", element("query-remote-status-request", "s"), 500, no_server},
        {"enum-pools", element("enum-pools-request", "s"), 403, nullptr},
        {"read-onchannel-policy", element("read-onchannel-policy-request", "s"), 403, nullptr},
        {"write-onchannel-policy", element("write-onchannel-policy-request", "<site-id>s</site-id>"), 403,
         nullptr},
        {"execute-onchannel-switch", element("execute-onchannel-switch-request", "s"), 403, nullptr},
        {"execute-offchannel-switch", element("execute-offchannel-switch-request", ""), 403, nullptr},
        {"read-entity-property",
         element("read-entity-property-source", "s") + element("read-entity-property-name", "n"), 403,
         nullptr},
        {"read-entity-property, name first: enum-networks",
         element("read-entity-property-name", "n") + element("read-entity-property-source", "s"), 500,
         no_server},
        {"write-entity-property", element("write-entity-property-source", "s"), 403, nullptr},
        {"delete-entity-property", element("delete-entity-property-source", "s"), 403, nullptr},
        {"later element does not route", "<x/>" + element("enum-pools-request", "s"), 500, no_server},
    };
    for (const route_case& c : cases) {
        const answer a = ws.post(envelope(c.body), "viewer:pw");
        EXPECT_EQ(a.status, c.status) << c.what << "\n" << a.body;
        if (c.fault) {
            EXPECT_EQ(fault_string(a), c.fault) << c.what;
        } else {
            EXPECT_EQ(a.body.find(no_server), std::string::npos) << c.what;
        }
    }
}

TEST(lom_ws_routing, reads_values_and_refuses_what_cannot_be_carried) {
    make_store(0);
    service ws;
    const std::string long_id(260, 'x');
    const std::string longest_id(259, 'x');
    const std::string policy = "<policy><maximum>3</maximum><excess>1</excess></policy>";
    const route_case cases[] = {
        {"id of 259 characters", element("enum-hubs-request", longest_id), 500, no_server},
        {"id of 260 characters", element("enum-hubs-request", long_id), 500,
         "The id is too long (at most 259 characters)"},
        {"id of 259 characters beyond the ASCII range",
         element("enum-hubs-request", std::string(129, 'x') + "\xc3\xa9" + std::string(129, 'x')), 500,
         no_server},
        {"property value of 260 characters",
         element("write-entity-property-source", "s") + element("write-entity-property-name", "n") +
             element("write-entity-property-value", long_id),
         500, "The property value is too long (at most 259 characters)"},
        {"property name of 260 characters, given after the value",
         element("write-entity-property-source", "s") + element("write-entity-property-value", "v") +
             element("write-entity-property-name", long_id),
         500, "The property name is too long (at most 259 characters)"},
        {"policy missing", element("write-onchannel-policy-request", "<site-id>s</site-id>"), 500,
         "The request holds no policy"},
        {"policy fields in any order",
         element("write-onchannel-policy-request", policy + "<site-id>s</site-id>"), 500, no_server},
        {"rate not a number",
         element("execute-onchannel-switch-request", "s") + element("execute-onchannel-switch-rate", "fast"),
         500, "Validation constraint violation: invalid value in element 'd:execute-onchannel-switch-rate'"},
        {"rate missing", element("execute-onchannel-switch-request", "s"), 500, no_server},
        {"policy field not a number",
         element("write-onchannel-policy-request",
                 "<site-id>s</site-id><policy><excess>-1</excess></policy>"),
         500, nullptr},
    };
    for (const route_case& c : cases) {
        const answer a = ws.post(envelope(c.body));
        EXPECT_EQ(a.status, c.status) << c.what << "\n" << a.body;
        if (c.fault) {
            // The runtime names the element with the prefix it was sent with.
            std::string expected = c.fault;
            EXPECT_EQ(fault_string(a), expected) << c.what;
        } else {
            EXPECT_NE(fault_string(a), no_server) << c.what;
            EXPECT_NE(a.body.find("Fault"), std::string::npos) << c.what;
        }
    }
}

TEST(lom_ws_routing, soap_1_2_envelopes_get_receiver_faults) {
    make_store(0);
    service ws;
    for (const char* ns : {"http://www.w3.org/2003/05/soap-envelope"}) {
        const answer a = ws.post(envelope(element("enum-hubs-request", "n"), ns), "", "application/soap+xml");
        EXPECT_EQ(a.status, 500) << ns;
        EXPECT_NE(a.body.find("<SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>"), std::string::npos)
            << a.body;
        EXPECT_EQ(fault_string(a), no_server);
    }
    const answer old = ws.post(envelope(element("enum-hubs-request", "n")));
    EXPECT_NE(old.body.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos) << old.body;
    EXPECT_EQ(old.body.find("faultactor"), std::string::npos);
    EXPECT_EQ(old.body.find("detail"), std::string::npos);
}

// A POST whose body is no SOAP message (blank, cut inside its first element, no XML) is answered with a
// client fault at once, and its connection ends: the client is not left waiting for an answer.
TEST(lom_ws_routing, a_body_that_is_no_soap_message_gets_a_client_fault) {
    make_store(0);
    service ws;
    for (const std::string body :
         {std::string("   "), std::string("<x"), std::string("<a>"), std::string("not xml")}) {
        SCOPED_TRACE("[" + body + "]");
        raw_connection c(ws.address());
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(c.send(post_request(body)));
        answer a;
        ASSERT_TRUE(c.read_answer(a));
        EXPECT_EQ(a.status, 500);
        EXPECT_NE(a.body.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << a.body;
        EXPECT_EQ(fault_string(a), "The request is no SOAP message.");
        EXPECT_TRUE(c.ends());
    }
}

// ---- basic authentication ----

TEST(lom_ws_users, credentials_and_privilege_bits) {
    make_store(1);
    add_user("oper", hashed("s3cret"), 4);
    add_user("full", hashed("other"), 0xFFFFFFFF);
    add_user("legacy", "clear text", 0);
    for (const char* user : {"oper", "full", "legacy"})
        add_network(user, "n", "n");
    service ws;
    const std::string switching = envelope(element("execute-onchannel-switch-request", "s") +
                                           element("execute-onchannel-switch-rate", "1"));
    const std::string policy = envelope(element("read-onchannel-policy-request", "s"));
    const std::string hubs = envelope(element("enum-hubs-request", "n"));
    struct {
        const char* credentials;
        const std::string& request;
        int status;
    } cases[] = {
        {"", hubs, 401},
        {"oper:s3cre", hubs, 401},
        {"oper:", hubs, 401},
        {"oper:s3cret2", hubs, 401},
        {"OPER:s3cret", hubs, 401},
        {"admin:s3cret", hubs, 401},
        {"oper:s3cret", hubs, 500},
        {"oper:s3cret", policy, 500},
        {"oper:s3cret", switching, 403},
        {"full:other", switching, 500},
        {"full:s3cret", switching, 401},
        {"legacy:clear text", hubs, 500},
        {"legacy:clear", hubs, 401},
    };
    for (const auto& c : cases) {
        const answer a = ws.post(c.request, c.credentials);
        EXPECT_EQ(a.status, c.status) << c.credentials;
        if (a.status == 401) {
            EXPECT_NE(a.headers.find("WWW-Authenticate: Basic"), std::string::npos) << a.headers;
        }
        if (a.status == 500) {
            EXPECT_EQ(fault_string(a), no_server) << c.credentials;
        }
    }

    // The store keeps the clear password; each read of the table names its user once in the log, never
    // the password, and no user with a hash.
    const std::string warning = "\tthe password of the user 'legacy' is stored in the clear: store its "
                                "pbkdf2-sha256 hash in its place\n";
    const auto warnings = [&] {
        const std::string log = read_file(root() + "data/Lom/lom-ws-log.txt");
        EXPECT_EQ(log.find("clear text"), std::string::npos) << log;
        EXPECT_EQ(log.find("'oper'"), std::string::npos) << log;
        std::size_t count = 0;
        for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(warnings(), 1u);
    HKEY legacy = create_key(std::u16string(lom_key) + u"\\Users\\legacy");
    EXPECT_EQ(read_string_value(legacy, u"password"), "clear text");
    RegCloseKey(legacy);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Halmoor_LomWs_UserDB_Update");
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(SetEvent(event));
    CloseHandle(event);
    EXPECT_TRUE(krx::testing::eventually([&] { return warnings() == 2u; }));
}

// The whole decoded bytes are the credentials: a NUL byte and what follows it belong to the password or
// the name, so a stored password followed by more is not that password.
TEST(lom_ws_users, credentials_are_the_whole_decoded_bytes) {
    make_store(1);
    add_user("admin", hashed("adminpw"), 0);
    service ws;
    const std::string request = envelope(element("execute-onchannel-switch-request", "s"));
    using namespace std::string_literals;
    struct {
        const char* what;
        std::string authorization;
        int status;
    } cases[] = {
        {"whole password", "Basic " + base64("admin:adminpw"), 500},
        {"scheme in other case", "basic " + base64("admin:adminpw"), 500},
        {"password, NUL, more", "Basic " + base64("admin:adminpw\0more"s), 401},
        {"password, NUL", "Basic " + base64("admin:adminpw\0"s), 401},
        {"name, NUL, more", "Basic " + base64("admin\0x:adminpw"s), 401},
        {"no colon", "Basic " + base64("adminadminpw"), 401},
        {"not base64", "Basic adm!n:adminpw", 401},
        {"cut base64", "Basic " + base64("admin:adminpw").substr(1), 401},
        {"other scheme", "Bearer " + base64("admin:adminpw"), 401},
    };
    for (const auto& c : cases) {
        raw_connection connection(ws.address());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(post_request(request, "Authorization: " + c.authorization + "\r\n")));
        answer a;
        ASSERT_TRUE(connection.read_answer(a)) << c.what;
        EXPECT_EQ(a.status, c.status) << c.what << "\n" << a.headers;
        if (c.status == 500) {
            EXPECT_EQ(fault_string(a), no_server) << c.what;
        }
    }
}

// The network list of a user is an access right: the operations on a network the user may not see are
// refused with 403 before the server is asked (which is not reachable here: allowed ones answer so).
TEST(lom_ws_users, operations_on_a_network_the_user_may_not_see_are_forbidden) {
    make_store(1);
    add_user("admin", hashed("adm"), 0);
    add_user("east", hashed("pw"), 0xFFFFFFFF);
    add_network("east", "ryn://,network:1", "East");
    add_user("none", hashed("pw"), 0xFFFFFFFF);
    service ws;
    const char* const operations[] = {"enum-hubs-request", "enum-hubs-status-request", "enum-remotes-request",
                                      "enum-remotes-status-request", "enum-satellites-request"};
    struct {
        const char* credentials;
        const char* network;
        int status;
    } cases[] = {
        {"east:pw", "ryn://,network:1", 500}, {"east:pw", "ryn://,network:2", 403},
        {"east:pw", "ryn://,NETWORK:1", 403}, {"east:pw", "ryn://,network:1 ", 403},
        {"none:pw", "ryn://,network:1", 403}, {"admin:adm", "ryn://,network:2", 500},
    };
    for (const char* operation : operations)
        for (const auto& c : cases) {
            const answer a = ws.post(envelope(element(operation, c.network)), c.credentials);
            EXPECT_EQ(a.status, c.status) << operation << " " << c.credentials << " " << c.network;
            if (c.status == 500) {
                EXPECT_EQ(fault_string(a), no_server) << operation;
            }
        }
}

TEST(lom_ws_users, admin_holds_every_bit_only_when_its_key_exists_and_reloads_on_the_event) {
    make_store(1);
    service ws;
    const std::string switching = envelope(element("execute-onchannel-switch-request", "s"));
    EXPECT_EQ(ws.post(switching, "admin:adm").status, 401);

    add_user("admin", hashed("adm"), 0);
    add_user("late", hashed("pw"), 1);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Halmoor_LomWs_UserDB_Update");
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(SetEvent(event));
    CloseHandle(event);
    EXPECT_TRUE(krx::testing::eventually([&] { return ws.post(switching, "late:pw").status == 500; }));
    EXPECT_EQ(ws.post(switching, "admin:adm").status, 500);
    EXPECT_EQ(ws.post(envelope(element("delete-entity-property-source", "s")), "admin:adm").status, 500);
    EXPECT_EQ(ws.post(envelope(element("delete-entity-property-source", "s")), "late:pw").status, 403);
    EXPECT_NE(read_file(root() + "data/Lom/lom-ws-log.txt").find("\tuser table reloaded\n"),
              std::string::npos);

    // A table that cannot be read (a user without password) is logged, and the watcher keeps waiting: the
    // mended table is read on the next signal.
    const std::u16string broken = std::u16string(lom_key) + u"\\Users\\broken";
    set_dword(broken, u"privileges", 1);
    HANDLE again = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Halmoor_LomWs_UserDB_Update");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(SetEvent(again));
    EXPECT_TRUE(krx::testing::eventually([&] {
        return read_file(root() + "data/Lom/lom-ws-log.txt").find("\tuser table reload failed: ") !=
               std::string::npos;
    }));
    set_string(broken, u"password", hashed("mended"));
    ASSERT_TRUE(SetEvent(again));
    CloseHandle(again);
    EXPECT_TRUE(krx::testing::eventually([&] { return ws.post(switching, "broken:mended").status == 500; }));
}

// The reload event is this user's: an event of that name held by another user, and the file that a run
// killed while it held the event left, neither stop the service nor keep its event from reloading the table.
TEST(lom_ws_users, another_users_event_of_the_name_and_a_killed_runs_file_stop_nothing) {
    make_store(1);
    add_user("early", hashed("pw"), 1);
    // Another user (as root, where the store's and the build's folders let others pass) holds its own event
    // of the name.
    const auto passable = [](fs::path path) {
        for (path = path.parent_path(); path != path.parent_path(); path = path.parent_path())
            if ((fs::status(path).permissions() & fs::perms::others_exec) == fs::perms::none)
                return false;
        return true;
    };
    const std::string helper = krx::testing::build_program("krxkernel_helper");
    std::unique_ptr<krx::testing::peer_process> other;
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 && passable(krx::platform::krx_root()) &&
        passable(helper)) {
        fs::permissions(krx::platform::krx_root(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        ASSERT_FALSE(
            krx::platform::make_user_folder("objects").empty()); // and users/, where others make theirs
        other = std::make_unique<krx::testing::peer_process>(
            "/usr/bin/setpriv",
            std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", helper, "hold-named",
                                     "Halmoor_LomWs_UserDB_Update"});
        ASSERT_EQ(other->read_line(), "held 0");
    }
    {
        krx::testing::peer_process killed("krxkernel_helper", {"hold-named", "Halmoor_LomWs_UserDB_Update"});
        ASSERT_EQ(killed.read_line(), "held 0");
        killed.kill();
    }
    service ws;
    const std::string switching = envelope(element("execute-onchannel-switch-request", "s"));
    EXPECT_EQ(ws.post(switching, "early:pw").status, 500);
    add_user("late", hashed("pw"), 1);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Halmoor_LomWs_UserDB_Update");
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(SetEvent(event));
    CloseHandle(event);
    EXPECT_TRUE(krx::testing::eventually([&] { return ws.post(switching, "late:pw").status == 500; }));
}

TEST(lom_ws_users, authentication_off_needs_no_credentials) {
    make_store(0);
    add_user("oper", hashed("pw"), 0);
    service ws;
    for (const char* credentials : {"", "oper:wrong", "nobody:x"}) {
        const answer a = ws.post(envelope(element("execute-offchannel-switch-request", "")), credentials);
        EXPECT_EQ(a.status, 500) << credentials;
        EXPECT_EQ(fault_string(a), no_server);
    }
}

// ---- the program's modes ----

TEST(lom_ws_program, usage_and_start_failures) {
    const std::string usage = "lom-ws \n-install {host-ip krx-ip port-num path} : installs lom-ws service\n"
                              "-uninstall : uninstalls lom-ws service\n-cgi : process request as CGI\n"
                              "-c {host krx port} : run in console mode\n";
    HKEY install = create_key(u"Software\\Tarnwick\\KRX\\3.0");
    RegDeleteValueW(install, u"Path");
    RegCloseKey(install);
    auto result = run_program("lom-ws", {});
    EXPECT_EQ(result.exit_code, 1) << "no install path yet";
    EXPECT_EQ(result.err, "One or more KRX components were not installed or configured correctly.");

    make_store(0);
    result = run_program("lom-ws", {});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, usage);
    result = run_program("lom-ws", {"-c", "127.0.0.1", "127.0.0.9"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, usage);
    EXPECT_EQ(run_program("lom-ws", {"-other"}).exit_code, 0);

    // A bad server address, and a store without httpauthacl, end the start with a failure.
    result = run_program("lom-ws", {"-c", krx::testing::loopback_address(2), "127.0.0", "1"});
    EXPECT_NE(result.exit_code, 0);
    HKEY key = create_key(lom_key);
    RegDeleteValueW(key, u"httpauthacl");
    RegCloseKey(key);
    result = run_program("lom-ws", {"-c", krx::testing::loopback_address(2), "127.0.0.9", "1"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("httpauthacl"), std::string::npos) << result.err;
}

TEST(lom_ws_program, configuration_from_the_store_and_the_log) {
    make_store(0);
    const std::string address = krx::testing::loopback_address(3);
    set_string(lom_key, u"host", address);
    set_dword(lom_key, u"port", port);
    // No server configured: the start fails.
    RegCloseKey(create_key(std::u16string(lom_key) + u"\\Krx"));
    auto result = run_program("lom-ws", {"-c"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("LomWS has no KRX ip addresses in its configuration !"), std::string::npos);

    set_string(std::u16string(lom_key) + u"\\Krx", u"first", "127.0.0.9");
    set_string(std::u16string(lom_key) + u"\\Krx", u"second", "127.0.0.8");
    {
        krx::testing::peer_process ws("lom-ws", {"-c"});
        ASSERT_TRUE(krx::testing::eventually([&] { return accepts(address); }));
        ws.kill();
    }
    const std::string log = read_file(root() + "data/Lom/lom-ws-log.txt");
    const std::string stamp = "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\t";
    for (const std::string& line :
         {std::string("!!!!! LOM Web Services \\(3\\.6\\.7\\.2345\\) :-c "),
          std::string("bind \\(127\\.0\\.0\\.8\\) failed: .*"),
          std::string("bind \\(127\\.0\\.0\\.9\\) failed: .*"),
          "LOM Web Service started: host: " + std::regex_replace(address, std::regex("\\."), "\\.") +
              ", port: 18080, krx: "})
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + stamp + line + "\n"))) << line << "\n"
                                                                                        << log;
    // The servers are bound in ascending address order.
    EXPECT_LT(log.find("bind (127.0.0.8)"), log.find("bind (127.0.0.9)"));
}

TEST(lom_ws_program, service_mode_serves_until_sigterm_and_exits_cleanly) {
    make_store(0);
    const std::string address = krx::testing::loopback_address(5);
    krx::testing::peer_process ws("lom-ws", {"-s", address, "127.0.0.9", std::to_string(port)});
    ASSERT_TRUE(krx::testing::eventually([&] { return accepts(address); }));
    const auto result = run_program(system_program("curl"), {"-s", "-o", "/dev/null", "-w", "%{http_code}",
                                                             "-H", "Content-Type: text/xml", "--data-binary",
                                                             envelope(""), "http://" + address + ":18080/"});
    EXPECT_EQ(result.out, "500");
    ASSERT_EQ(::kill(ws.pid(), SIGTERM), 0);
    EXPECT_EQ(ws.finish(), 0);
    const std::string log = read_file(root() + "data/Lom/lom-ws-log.txt");
    for (const char* line : {"\tEntering Windows service mode\n", "\t--> ServiceStart()\n",
                             "\t<-- ServiceStart()\n", "\tmain_thread( 127.0.0.9)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST(lom_ws_program, cgi_answers_one_request_on_standard_input) {
    make_store(0);
    const std::string body = envelope(element("enum-hubs-request", "n"));
    const std::string request = "POST / HTTP/1.1\r\nHost: lom\r\nContent-Type: text/xml\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto result =
        run_program("lom-ws", {"-cgi", krx::testing::loopback_address(4), "127.0.0.9", "1"}, request);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find(std::string("<faultstring>") + no_server + "</faultstring>"), std::string::npos)
        << result.out;
    const auto blank = run_program("lom-ws", {"-cgi", krx::testing::loopback_address(4), "127.0.0.9", "1"},
                                   "POST / HTTP/1.1\r\nHost: lom\r\nContent-Type: text/xml\r\n"
                                   "Content-Length: 3\r\n\r\n   ");
    EXPECT_EQ(blank.exit_code, 0);
    EXPECT_NE(blank.out.find("<faultstring>The request is no SOAP message.</faultstring>"), std::string::npos)
        << blank.out;
}

TEST(lom_ws_program, install_and_uninstall_write_and_remove_the_unit) {
    make_store(0);
    krx::testing::scratch_dir units("lom-units");
    const std::map<std::string, std::string> env{{"KRX_SYSTEMD_DIR", units.path()}};
    const std::string unit = units.path() + "/krx-lom-ws.service";
    EXPECT_EQ(run_program("lom-ws", {"-install"}, "", env).exit_code, 0);
    const std::string text = read_file(unit);
    EXPECT_NE(text.find("ExecStart=\"" + krx::testing::build_program("lom-ws") + "\" -s\n"),
              std::string::npos)
        << text;
    // Restarted after a failure status and after any signal, also those counted as clean otherwise.
    EXPECT_NE(text.find("\nRestart=on-failure\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nRestartForceExitStatus=SIGHUP SIGINT SIGTERM SIGPIPE\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << text;
    EXPECT_EQ(run_program("lom-ws", {"-install"}, "", env).exit_code, 0);
    EXPECT_EQ(read_file(unit), text);
    EXPECT_EQ(run_program("lom-ws", {"-uninstall"}, "", env).exit_code, 0);
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_EQ(run_program("lom-ws", {"-uninstall"}, "", env).exit_code, 0);
    const std::map<std::string, std::string> missing{{"KRX_SYSTEMD_DIR", units.path() + "/none"}};
    EXPECT_NE(run_program("lom-ws", {"-install"}, "", missing).exit_code, 0);
}

// ---- a client built from the served WSDL ----

TEST(lom_ws_zeep, client_from_the_served_wsdl_calls_the_operations) {
    if (run_program(system_program("python3"), {"-c", "import zeep"}).exit_code != 0)
        GTEST_SKIP() << "python3-zeep is not installed (scripts/install-deps)";
    make_store(0);
    service ws;
    const std::string script = R"(
import sys, zeep
from zeep.exceptions import Fault
client = zeep.Client(sys.argv[1])
service = client.create_service('{http://lom.krx.invalid/tarnwick/lom/service.wsdl}lom', sys.argv[2])
calls = [
    ('enum-networks', lambda: service['enum-networks']()),
    ('enum-hubs', lambda: service['enum-hubs']('n')),
    ('enum-hubs-status', lambda: service['enum-hubs-status']('n')),
    ('enum-remotes', lambda: service['enum-remotes']('n')),
    ('enum-remotes-status', lambda: service['enum-remotes-status']('n')),
    ('query-hub-status', lambda: service['query-hub-status']('s')),
    ('query-remote-status', lambda: service['query-remote-status']('s')),
    ('enum-pools', lambda: service['enum-pools']('s')),
    ('enum-satellites', lambda: service['enum-satellites']('n')),
    ('enum-modulators', lambda: service['enum-modulators']('s')),
    ('enum-modulators-status', lambda: service['enum-modulators-status']('s')),
    ('query-modulator-status', lambda: service['query-modulator-status']('d')),
    ('enum-demodulators', lambda: service['enum-demodulators']('s')),
    ('enum-demodulators-status', lambda: service['enum-demodulators-status']('s')),
    ('query-demodulator-status', lambda: service['query-demodulator-status']('d')),
    ('read-onchannel-policy', lambda: service['read-onchannel-policy']('s')),
    ('write-onchannel-policy', lambda: service['write-onchannel-policy'](**{'site-id': 's', 'policy': {
        'excess': 1, 'minimum': 2, 'maximum': 3, 'enable-load': 1, 'enable-scheduled': 0,
        'enable-application': 1, 'appplication-policies': [{'type': 7, 'enable': 1, 'minimum': 1, 'maximum': 2}]}})),
    ('execute-onchannel-switch', lambda: service['execute-onchannel-switch']('s', 64000)),
    ('execute-offchannel-switch', lambda: service['execute-offchannel-switch'](channels=[
        {'bitrate': 1, 'modulator-id': 'm', 'demodulators-id': {'items': ['a', 'b']}}])),
    ('read-entity-property', lambda: service['read-entity-property']('s', 'n')),
    ('write-entity-property', lambda: service['write-entity-property']('s', 'n', 'v')),
    ('delete-entity-property', lambda: service['delete-entity-property']('s', 'n')),
    ('overlong id', lambda: service['query-hub-status']('x' * 260)),
]
for name, call in calls:
    try:
        call()
        print(name, 'answered')
    except Fault as fault:
        print(name, 'fault:', fault.message)
)";
    const auto result = run_program(system_program("python3"), {"-c", script, ws.url("/?wsdl"), ws.url()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const std::string expected = line.starts_with("overlong id")
                                         ? "fault: The id is too long (at most 259 characters)"
                                         : std::string("fault: ") + no_server;
        EXPECT_TRUE(line.ends_with(expected)) << line;
    }
    EXPECT_EQ(count, 23) << result.out << result.err;
}

} // namespace
