// The service taking calls from another machine over TLS: the server in a network namespace of its own,
// a client program in another joined by a veth pair; with settings that do not work the server goes on
// with its local socket alone.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "server_process.h"

#include <raw_peer.h>
#include <test_certificates.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <system/object_service.h>
#include <win/objbase.h>
#include <win/text.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using krx::remoting::testing::certificate_files;
using krx::remoting::testing::hello_and_close;
using ryn_test::ip;
using ryn_test::ip_program;
using ryn_test::wait_until;

// The processes that have a file open or mapped, with their command lines: what a failed start shows.
std::string holders_of(const std::string& path) {
    std::string found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        bool holds = ryn_test::read_file(process.path().string() + "/maps").find(path) != std::string::npos;
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable).string() == path)
                holds = true;
        }
        if (holds) {
            std::string command = ryn_test::read_file(process.path().string() + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            found += pid + ": " + command + "\n";
        }
    }
    return found;
}

constexpr const char16_t* remoting_key = u"Software\\Tarnwick\\KRX\\3.0\\Remoting";
const std::string server_address = "10.232.0.1";
// A second address of the client's machine, for peers that misbehave.
const std::string other_client_address = "10.232.0.3";

// A TCP connection to the server's port from address in the network namespace ns (a thread enters it to
// make the socket, which stays there); -1 when it cannot be made.
int connect_from(const std::string& ns, const std::string& address) {
    int connected = -1;
    std::thread([&] {
        const int net = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = net >= 0 && ::setns(net, CLONE_NEWNET) == 0;
        if (net >= 0)
            ::close(net);
        const int fd = entered ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in local{}, remote{};
        local.sin_family = remote.sin_family = AF_INET;
        remote.sin_port = htons(57360);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        ::inet_pton(AF_INET, server_address.c_str(), &remote.sin_addr);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
            connected = fd;
        else if (fd >= 0)
            ::close(fd);
    }).join();
    return connected;
}

void set_text(HKEY root, const char16_t* name, const std::string& value) {
    ryn_test::set_text(root, remoting_key, name, value);
}

class ryn_tls : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        static int run = 0;
        const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(++run);
        m_server_ns = "krxtls" + tag + "s";
        m_client_ns = "krxtls" + tag + "c";
        const std::string veth_server = "kt" + tag + "s", veth_client = "kt" + tag + "c";
        m_veth_client = veth_client;
        if (veth_server.size() > 15)
            GTEST_SKIP() << "interface name too long: " << veth_server;
        const auto made = ip({"netns", "add", m_server_ns});
        if (made.exit_code != 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
        m_made = 1;
        ASSERT_EQ(ip({"netns", "add", m_client_ns}).exit_code, 0);
        m_made = 2;
        ASSERT_EQ(ip({"link", "add", veth_server, "type", "veth", "peer", "name", veth_client}).exit_code, 0);
        const std::pair<std::string, std::string> ends[] = {{m_server_ns, veth_server},
                                                            {m_client_ns, veth_client}};
        const char* addresses[] = {"10.232.0.1/24", "10.232.0.2/24"};
        for (int i = 0; i < 2; ++i) {
            const auto& [ns, veth] = ends[i];
            ASSERT_EQ(ip({"link", "set", veth, "netns", ns}).exit_code, 0);
            ASSERT_EQ(ip({"-n", ns, "addr", "add", addresses[i], "dev", veth}).exit_code, 0);
            ASSERT_EQ(ip({"-n", ns, "link", "set", "lo", "up"}).exit_code, 0);
            ASSERT_EQ(ip({"-n", ns, "link", "set", veth, "up"}).exit_code, 0);
        }
        m_pki = krx::remoting::testing::make_test_pki(root() + "/pki", "IP:" + server_address);
        set_install_path();
        register_test_module();
        // The marshalling of the server's interfaces, for both sides.
        const std::filesystem::path lib =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        for (const char* library : {"KRX.ps.so", "RYN.ps.so"}) {
            const auto result =
                krx::testing::run_program("krxregsvr", {(lib / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }

    void TearDown() override {
        m_server.reset();
        for (const std::string& ns : {m_server_ns, m_client_ns}) {
            if (m_made-- > 0)
                ip({"netns", "del", ns});
        }
        krx::platform::close_registry_hives();
        server_fixture::TearDown();
    }

    // Starts the service in the server's namespace and waits for its start-up to complete.
    void start_server() {
        const std::string ryn = krx::testing::build_program("ryn");
        m_server = std::make_unique<ryn_test::child_process>(
            ip_program(), std::vector<std::string>{"netns", "exec", m_server_ns, ryn}, environment(),
            root() + "/ryn-tls-" + std::to_string(++m_runs));
        ASSERT_TRUE(wait_until([&] {
            return m_server->err().find("Service initialization complete...") != std::string::npos ||
                   !m_server->running();
        }));
        ASSERT_TRUE(m_server->running()) << m_server->err() << "holders of the state file:\n"
                                         << holders_of(root() + "/data/RYN/state");
    }
    void stop_server() {
        m_server->signal(SIGTERM);
        EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
    }

    // The client program in the other namespace: its output line.
    std::string run_client() {
        const auto result = krx::testing::run_program(
            ip_program(),
            {"netns", "exec", m_client_ns, krx::testing::build_program("ryn_tls_client"), server_address}, {},
            environment());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    void use_server_settings() {
        set_text(HKEY_LOCAL_MACHINE, u"Certificate", m_pki.server.certificate);
        set_text(HKEY_LOCAL_MACHINE, u"PrivateKey", m_pki.server.key);
        set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", m_pki.ca);
    }

    // Starts the server with its settings and a client certificate, and waits until a client is served.
    void start_serving() {
        use_server_settings();
        use_client_certificate(m_pki.client);
        krx::platform::close_registry_hives();
        start_server();
        std::string line;
        EXPECT_TRUE(wait_until([&] {
            line = run_client();
            return line.rfind("0x800706BA", 0) != 0;
        }));
        EXPECT_EQ(line.substr(0, 11), "0x00000000 ") << line;
    }

    void use_client_certificate(const certificate_files& files) {
        set_text(HKEY_CURRENT_USER, u"Certificate", files.certificate);
        set_text(HKEY_CURRENT_USER, u"PrivateKey", files.key);
    }

    std::string m_server_ns, m_client_ns, m_veth_client;
    int m_made = 0;
    int m_runs = 0;
    krx::remoting::testing::test_pki m_pki;
    std::unique_ptr<ryn_test::child_process> m_server;
};

TEST_F(ryn_tls, a_client_on_another_machine_reads_the_status_and_one_without_a_valid_certificate_is_refused) {
    // Without settings: local calls only, and the trace says so.
    start_server();
    EXPECT_NE(m_server->err().find("Not listening on TCP: no TLS certificate"), std::string::npos)
        << m_server->err();
    stop_server();

    // A key that others may read: the trace says why, and the local socket still serves.
    const std::string open_key = root() + "/pki/open.key";
    std::filesystem::copy_file(m_pki.server.key, open_key);
    ::chmod(open_key.c_str(), 0644);
    set_text(HKEY_LOCAL_MACHINE, u"Certificate", m_pki.server.certificate);
    set_text(HKEY_LOCAL_MACHINE, u"PrivateKey", open_key);
    set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", m_pki.ca);
    krx::platform::close_registry_hives();
    start_server();
    EXPECT_NE(m_server->err().find("Not listening on TCP: the private key file " + open_key),
              std::string::npos)
        << m_server->err();
    {
        krx::com::com_ptr<IUnknown> local;
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(wait_until([&] {
            hr = CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  local.put_void());
            return hr != REGDB_E_CLASSNOTREG;
        }));
        EXPECT_EQ(hr, S_OK);
    }
    stop_server();

    set_text(HKEY_LOCAL_MACHINE, u"PrivateKey", m_pki.server.key);
    use_client_certificate(m_pki.client);
    krx::platform::close_registry_hives();
    start_server();
    EXPECT_NE(m_server->err().find("Listening on TCP port 57360 with TLS"), std::string::npos)
        << m_server->err();
    std::string line;
    EXPECT_TRUE(wait_until([&] {
        line = run_client();
        return line.rfind("0x800706BA", 0) != 0; // the class is registered once start-up is done
    }));
    EXPECT_EQ(line.substr(0, 11), "0x00000000 ") << line;
    EXPECT_GT(line.size(), 12u) << "the server's version: " << line;

    use_client_certificate(m_pki.stranger);
    krx::platform::close_registry_hives();
    EXPECT_EQ(run_client().substr(0, 11), "0x80070005 ");
    stop_server();
}

TEST_F(ryn_tls, peers_that_close_during_the_handshake_do_not_end_the_server) {
    start_serving();
    // The server answers each hello to a peer that is gone.
    for (int i = 0; i < 20; ++i) {
        const int fd = connect_from(m_client_ns, "10.232.0.2");
        ASSERT_GE(fd, 0);
        hello_and_close(fd);
    }
    std::string line;
    EXPECT_TRUE(wait_until([&] {
        if (!m_server->running())
            return true;
        line = run_client();
        return line.rfind("0x00000000 ", 0) == 0;
    }));
    ASSERT_TRUE(m_server->running()) << "ended with " << m_server->wait_exit() << "\n" << m_server->err();
    stop_server();
}

TEST_F(ryn_tls, silent_connections_from_one_address_leave_the_handshakes_of_others_free) {
    ASSERT_EQ(
        ip({"-n", m_client_ns, "addr", "add", other_client_address + "/24", "dev", m_veth_client}).exit_code,
        0);
    start_serving();
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(connect_from(m_client_ns, other_client_address));
        ASSERT_GE(silent.back(), 0);
    }
    // Time for the server to take them all in; they keep their handshakes waiting for 10 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(run_client().substr(0, 11), "0x00000000 ");
    for (int fd : silent)
        ::close(fd);
    stop_server();
}

} // namespace
