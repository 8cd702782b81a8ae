#include "trap_receivers.h"

#include <win/winsock2.h>

#include <gtest/gtest.h>
#include <krx/testing/loopback.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace traps_test {

namespace {

constexpr auto start_time = std::chrono::seconds(60);
constexpr auto arrival_time = std::chrono::seconds(60);
// The marker snmptrapd logs once its listening socket is open.
constexpr const char* ready_marker = "NET-SNMP version";
constexpr const char* trap_prefix = "TRAP ";

// Keeps the socket library started for the receivers of the program.
struct winsock_user {
    winsock_user() {
        WSADATA data;
        EXPECT_EQ(WSAStartup(0x0202, &data), 0);
    }
    ~winsock_user() { WSACleanup(); }
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

received_trap parse_trap(const std::string& line) {
    // "TRAP <enterprise>|<generic>|<specific>|<security>|<agent>|<bindings separated by tabs>"
    received_trap trap;
    const std::vector<std::string> fields =
        split(line.substr(std::char_traits<char>::length(trap_prefix)), '|');
    if (fields.size() < 5) {
        ADD_FAILURE() << "unexpected line from snmptrapd: " << line;
        return trap;
    }
    trap.enterprise = fields[0];
    trap.generic = fields[1];
    trap.specific = fields[2];
    // "TRAP, SNMP v1, community <name>"
    const std::string community_label = "community ";
    const std::size_t at = fields[3].find(community_label);
    trap.community = at == std::string::npos ? fields[3] : fields[3].substr(at + community_label.size());
    trap.agent = fields[4];
    if (fields.size() > 5) {
        // A value may hold the separator; everything after the agent is the bindings.
        std::string rest;
        for (std::size_t i = 5; i < fields.size(); ++i)
            rest += (i > 5 ? "|" : "") + fields[i];
        trap.bindings = split(rest, '\t');
        while (!trap.bindings.empty() && trap.bindings.back().empty())
            trap.bindings.pop_back();
    }
    return trap;
}

std::uint32_t host_address(int host) {
    return krx::testing::own_loopback_block().network() + static_cast<std::uint32_t>(host);
}

} // namespace

std::uint16_t free_udp_port() {
    winsock_user library;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host_address(trap_daemon_host));
    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closesocket(s);
    return ntohs(address.sin_port);
}

std::string trap_daemon::program() {
    for (const char* path : {"/usr/sbin/snmptrapd", "/usr/bin/snmptrapd", "/usr/local/sbin/snmptrapd"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

std::string trap_daemon::address() {
    return krx::testing::loopback_address(trap_daemon_host);
}

std::uint32_t trap_daemon::address_value() {
    return host_address(trap_daemon_host);
}

trap_daemon::trap_daemon() {
    // The address is the process's own, so only this process could take the port between the look-up
    // and snmptrapd's bind; a start that fails for another reason is tried again.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start(free_udp_port()))
            return;
    ADD_FAILURE() << "snmptrapd did not start; see " << m_dir.path();
}

trap_daemon::~trap_daemon() {
    stop();
}

bool trap_daemon::start(std::uint16_t port) {
    const std::string dir = m_dir.path();
    {
        std::ofstream config(dir + "/snmptrapd.conf");
        config << "disableAuthorization yes\n"
               << "format1 " << trap_prefix << "%N|%w|%q|%P|%a|%v\\n\n";
    }
    ::unlink((dir + "/trap.log").c_str());

    const std::string listen = "udp:" + address() + ":" + std::to_string(port);
    std::vector<std::string> args = {program(),
                                     "-f",
                                     "-C",
                                     "-c",
                                     dir + "/snmptrapd.conf",
                                     "-Lf",
                                     dir + "/trap.log",
                                     "-n",
                                     "-On",
                                     "-M",
                                     "/dev/null",
                                     "-m",
                                     "",
                                     "-X",
                                     listen};
    // Its persistent files go to the scratch folder, and it finds no user configuration.
    std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + dir + "/persist", "HOME=" + dir,
                                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = dir + "/output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + start_time;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : log_lines())
            if (line.find(ready_marker) != std::string::npos) {
                m_port = port;
                return true;
            }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void trap_daemon::stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::vector<std::string> trap_daemon::log_lines() const {
    std::vector<std::string> lines;
    std::ifstream log(m_dir.path() + "/trap.log");
    std::string line;
    while (std::getline(log, line))
        lines.push_back(line);
    return lines;
}

std::vector<received_trap> trap_daemon::wait_for(std::size_t count) {
    std::vector<received_trap> traps;
    const auto deadline = std::chrono::steady_clock::now() + arrival_time;
    do {
        traps.clear();
        for (const std::string& line : log_lines())
            if (line.rfind(trap_prefix, 0) == 0)
                traps.push_back(parse_trap(line));
        if (traps.size() >= count)
            return traps;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "snmptrapd logged " << traps.size() << " traps, expected " << count;
    return traps;
}

namespace {
winsock_user& receiver_library() {
    static winsock_user library;
    return library;
}
} // namespace

udp_receiver::udp_receiver() {
    receiver_library();
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(m_socket, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(address_value());
    EXPECT_EQ(bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    EXPECT_EQ(getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);
}

std::uint32_t udp_receiver::address_value() {
    return host_address(udp_receiver_host);
}

udp_receiver::~udp_receiver() {
    closesocket(m_socket);
}

std::optional<std::vector<std::uint8_t>> udp_receiver::receive(std::chrono::milliseconds timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket, &readable);
    timeval wait{};
    wait.tv_sec = static_cast<long>(timeout.count() / 1000);
    wait.tv_usec = static_cast<long>(timeout.count() % 1000) * 1000;
    if (select(0, &readable, nullptr, nullptr, &wait) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(65536);
    const int got = recvfrom(m_socket, reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                             0, nullptr, nullptr);
    if (got < 0)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

service_under_test::service_under_test() {
    CComObject<snmp::CTrapService>* raw = nullptr;
    EXPECT_EQ(CComObject<snmp::CTrapService>::CreateInstance(&raw), S_OK);
    service = raw;
    if (service)
        service->attach([this] { return active.load(); }, [this] { return up_time.load(); });
}

service_under_test::~service_under_test() {
    if (service)
        service->detach();
    service.reset();
#ifdef KRX_COM_COUNT_OBJECTS
    EXPECT_EQ(krx::com::live_objects<snmp::CTrapService>(), 0);
#endif
}

void service_under_test::send_to(std::uint32_t address, std::uint16_t port,
                                 const std::vector<std::string>& communities) {
    std::vector<ryn::trap_destination> list;
    for (const std::string& community : communities)
        list.push_back({address, port, community});
    service->destinations().replace(std::move(list));
}

every_type_trap::every_type_trap(std::vector<ULONG> trap_arcs) : trap(std::move(trap_arcs)) {
    for (ULONG i = 0; i < 7; ++i) {
        items[i].Name = {3, names[i]};
        items[i].Type = i;
    }
    items[SNMP_TYPE_OID].Value.Oid = {6, oid_value};
    items[SNMP_TYPE_INTEGER].Value.Integer = -5;
    items[SNMP_TYPE_GAUGE].Value.Gauge = 4000000000u;
    items[SNMP_TYPE_COUNTER64].Value.Counter64 = 0x0123456789ABCDEFull;
    items[SNMP_TYPE_OCTETS].Value.Octets = {3, octets};
    items[SNMP_TYPE_IPADDRESS].Value.Address = 0x0A000005;
}

HRESULT every_type_trap::send(snmp::CTrapService* service) {
    SNMP_OID identifier{static_cast<ULONG>(trap.size()), trap.data()};
    SNMP_BINDING_ARRAY bindings{7, items};
    return service->SendTrap(&identifier, &bindings);
}

} // namespace traps_test
