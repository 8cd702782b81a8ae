// The service's local socket against peers that hold connections open: a frame header alone holds no
// memory in the server, and one user's connections are bounded while other users still connect.
#include "server_process.h"

#include <raw_peer.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/remoting/remoting.h>
#include <system/object_service.h>
#include <system/ryn_server.h>
#include <win/objbase.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using krx::remoting::testing::raw_peer;
using ryn_test::wait_until;

// The resident memory of a process, in KiB; -1 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

class ryn_connections : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        register_test_module();
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // This process reads the registration that program wrote.
        krx::platform::close_registry_hives();
        m_endpoint = krx::remoting::class_endpoint_path(APPID_Ryn, krx::remoting::peers::every_user);
    }

    void set_bound(DWORD connections) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Remoting", 0, nullptr,
                                  0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, u"MaxConnectionsPerUser", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&connections), sizeof connections),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        krx::platform::close_registry_hives();
    }

    // Starts the service and waits until its start-up is complete.
    void start_service() {
        m_server = start_ryn();
        ASSERT_TRUE(wait_until([&] {
            return m_server->err().find("Service initialization complete...") != std::string::npos ||
                   !m_server->running();
        }));
        ASSERT_TRUE(m_server->running()) << m_server->err();
    }

    void expect_serves() {
        krx::com::com_ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                   object.put_void()),
                  S_OK)
            << m_server->err();
    }

    void TearDown() override {
        if (m_server) {
            m_server->signal(SIGTERM);
            EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
        }
        server_fixture::TearDown();
    }

    std::string m_endpoint;
    std::unique_ptr<ryn_test::child_process> m_server;
};

TEST_F(ryn_connections, frames_announced_without_their_bytes_hold_no_memory_and_the_server_still_serves) {
    start_service();
    constexpr std::uint32_t announced = 64u << 20;
    constexpr long limit_kib = 64 * 1024; // 16 announced bodies would be 1 GiB
    const long before = resident_kib(m_server->pid());
    ASSERT_GT(before, 0);
    const struct {
        const char* when;
        bool greet;
    } cases[] = {{"before the greeting", false}, {"after the greeting", true}};
    std::vector<std::unique_ptr<raw_peer>> peers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const std::size_t first = peers.size();
        for (int i = 0; i < 16; ++i) {
            raw_peer::bytes bytes = c.greet ? raw_peer::hello() : raw_peer::bytes{};
            raw_peer::u32(bytes, announced);
            raw_peer::u8(bytes, 2);
            bytes.resize(bytes.size() + 64);
            peers.push_back(std::make_unique<raw_peer>(m_endpoint));
            ASSERT_TRUE(peers.back()->connected());
            ASSERT_TRUE(peers.back()->send(bytes));
        }
        // The server must not grow towards what the connections announced.
        long grown = 0;
        EXPECT_FALSE(wait_until(
            [&] {
                grown = resident_kib(m_server->pid()) - before;
                return grown > limit_kib;
            },
            std::chrono::seconds(2)))
            << "grew by " << grown << " KiB";
        ASSERT_TRUE(m_server->running()) << m_server->err();
        if (!c.greet) {
            // Only a greeting may come first: a larger frame ends the connection.
            for (std::size_t i = first; i < peers.size(); ++i) {
                if (!peers[i]->closed_by_server()) {
                    ADD_FAILURE() << "connection " << i << " is still open";
                    break;
                }
            }
        }
    }
    expect_serves();
}

TEST_F(ryn_connections, a_user_beyond_its_bound_is_refused_with_a_trace_and_other_users_still_connect) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    constexpr uid_t nobody = 65534;
    constexpr DWORD bound = 4;
    set_bound(bound);
    start_service();

    std::vector<std::unique_ptr<raw_peer>> held;
    for (DWORD i = 0; i < bound; ++i) {
        held.push_back(std::make_unique<raw_peer>(m_endpoint));
        ASSERT_TRUE(held.back()->connected());
        EXPECT_FALSE(held.back()->receive().empty()) << "connection " << i << " is greeted";
    }
    raw_peer beyond(m_endpoint);
    EXPECT_TRUE(beyond.closed_by_server());
    EXPECT_TRUE(wait_until([&] {
        return m_server->err().find("Remoting: refusing connections of user 0") != std::string::npos;
    })) << m_server->err();

    // Another user has a bound of its own.
    EXPECT_EQ(krx::remoting::testing::greeting_as(nobody, m_endpoint),
              krx::remoting::testing::greeting::greeted);

    // A connection that ends frees its place.
    held.pop_back();
    EXPECT_TRUE(wait_until([&] {
        raw_peer again(m_endpoint);
        return !again.receive().empty();
    }));
}

} // namespace
