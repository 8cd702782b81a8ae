// Clients that find the running server by its name, ryn:\\localhost, in processes of their own: they read
// its status, receive its events on an advised sink, leave nothing behind in the server when killed, and
// keep one connection to it however often they bind it.
#include "server_process.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <system/object_service.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace ryn_test {
namespace {

using krx::com::com_ptr;

// The sockets a process holds open: its listeners and one per connection.
std::size_t sockets_of(pid_t pid) {
    std::size_t count = 0;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

class ryn_named_client : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        // The proxy libraries: the server moniker's class and the marshalling of the server's interfaces.
        const std::filesystem::path lib =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        for (const char* library : {"KRX.ps.so", "RYN.ps.so"}) {
            const auto result =
                krx::testing::run_program("krxregsvr", {(lib / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }

    // The object service bound through its display name, as another process does it.
    HRESULT bind(const std::u16string& name, com_ptr<IObjectService>& service) {
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        HRESULT hr = CreateBindCtx(0, context.put());
        if (SUCCEEDED(hr))
            hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
        if (SUCCEEDED(hr))
            hr = moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void());
        return hr;
    }

    // Binds the object service once the started server offers it.
    void bind_when_served(child_process& server, com_ptr<IObjectService>& service) {
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(wait_until([&] {
            hr = bind(u"ryn:\\\\localhost", service);
            return hr != HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE) && hr != REGDB_E_CLASSNOTREG;
        })) << server.err();
        ASSERT_EQ(hr, S_OK) << server.err();
    }
};

TEST_F(ryn_named_client, binds_by_name_reads_the_status_receives_events_and_is_dropped_when_killed) {
    auto server = start_ryn();
    com_ptr<IObjectService> service;
    ASSERT_NO_FATAL_FAILURE(bind_when_served(*server, service));
    // The server answers while it starts; its state is known once its start-up is done.
    long local = RYN_STATUS_UNKNOWN;
    std::string version;
    ASSERT_TRUE(wait_until([&] {
        RYN_STATUS status{};
        if (FAILED(service->ReadStatus(&status)))
            return false;
        local = status.Redundancy.Local;
        version = krx::platform::to_utf8(status.Version ? status.Version : u"");
        CoTaskMemFree(status.Version);
        CoTaskMemFree(status.Redundancy.Peers.Items);
        return local != RYN_STATUS_UNKNOWN;
    }));
    EXPECT_EQ(local, RYN_STATUS_STANDBY) << "a server that is not told to activate";
    EXPECT_FALSE(version.empty());
    const std::size_t sockets_before = sockets_of(server->pid());

    {
        child_process client(krx::testing::build_program("ryn_moniker_client"), {"ryn:\\\\localhost"},
                             environment(), root() + "/client");
        ASSERT_TRUE(wait_until(
            [&] { return client.out().find("advised\n") != std::string::npos || !client.running(); }));
        ASSERT_EQ(lines_of(client.out()),
                  (std::vector<std::string>{"status " + std::to_string(local) + " " + version, "advised"}))
            << client.err();
        EXPECT_EQ(sockets_of(server->pid()), sockets_before + 1) << "the client's one connection";

        // An event of the server reaches the client's sink.
        RYN_DATA data{};
        ASSERT_EQ(service->ReadData(&data), S_OK);
        CoTaskMemFree(data.SnmpTrap.Items);
        CoTaskMemFree(data.Redundancy.Addresses.Items);
        std::u16string community = u"public";
        SNMP_DESTINATION destination{0x7F000001, 16200, community.data()};
        data.SnmpTrap = {1, &destination};
        data.Redundancy.Addresses = {0, nullptr};
        ASSERT_EQ(service->WriteData(&data), S_OK);
        EXPECT_TRUE(wait_until([&] { return client.out().find("data 1\n") != std::string::npos; }))
            << client.out();

        client.signal(SIGKILL);
        EXPECT_EQ(client.wait_exit(), 128 + SIGKILL);
    }

    // The server's proxy of the dead client's sink keeps its closed connection until the first event
    // that cannot reach the sink drops it; then nothing of the client is left, and its socket closes.
    RYN_DATA data{};
    ASSERT_EQ(service->ReadData(&data), S_OK);
    EXPECT_EQ(data.SnmpTrap.Count, 1u);
    EXPECT_EQ(service->WriteData(&data), S_OK);
    for (ULONG i = 0; i < data.SnmpTrap.Count; ++i)
        CoTaskMemFree(data.SnmpTrap.Items[i].Community);
    CoTaskMemFree(data.SnmpTrap.Items);
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    EXPECT_TRUE(wait_until([&] { return sockets_of(server->pid()) == sockets_before; }))
        << sockets_of(server->pid()) << " sockets, " << sockets_before << " before";
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    com_ptr<IEnumConnections> connections;
    ASSERT_EQ(service->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IObjectServiceEvents, point.put()), S_OK);
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA left{};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(1, &left, &fetched), S_FALSE) << "no sink is left advised";
    EXPECT_EQ(fetched, 0u);
    EXPECT_TRUE(server->running());

    service.reset();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// A client keeps one connection to the server however many times it binds the name, one bind after
// another or all held at once: more binds than the server admits connections of one user all succeed.
TEST_F(ryn_named_client, binds_beyond_the_connections_one_user_may_open_share_one_connection) {
    auto server = start_ryn();
    com_ptr<IObjectService> service;
    ASSERT_NO_FATAL_FAILURE(bind_when_served(*server, service));
    service.reset();
    for (const char* how : {"released", "held"}) {
        const auto client = krx::testing::run_program(krx::testing::build_program("ryn_moniker_client"),
                                                      {"ryn:\\\\localhost", "200", how}, {}, environment());
        EXPECT_EQ(client.exit_code, 0) << how << ": " << client.err;
        const std::vector<std::string> lines = lines_of(client.out);
        ASSERT_EQ(lines.size(), 2u) << how << ": " << client.out << client.err;
        EXPECT_EQ(lines[0], "bound 200") << how;
        std::istringstream sockets(lines[1]);
        std::string word;
        int first = -1, last = -1;
        sockets >> word >> first >> last;
        EXPECT_EQ(word, "sockets") << how;
        EXPECT_GT(first, 0) << how;
        EXPECT_EQ(last, first) << how << ": no socket more after the first bind";
    }
    EXPECT_TRUE(server->running());
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// ./run.sh on a fresh KRX_ROOT, as a newcomer starts the server: it starts on standby with AutoActivate set,
// so that once activated it resumes activity after a restart.
class ryn_run_script : public ryn_named_client {
protected:
    void SetUp() override { server_fixture::SetUp(); }

    std::unique_ptr<child_process> start_run_script() {
        auto env = environment({{"KRX_NO_BUILD", "1"}, {"KRX_BUILD_DIR", build_folder().string()}});
        env.erase("KRX_SYSTEMD_DIR");
        return std::make_unique<child_process>(
            "/bin/bash", std::vector<std::string>{std::string(KRX_SOURCE_DIR) + "/run.sh"}, env,
            root() + "/run-" + std::to_string(++m_starts));
    }

    // Binds the object service once the script has registered what it registers and the server started.
    void bind_when_started(child_process& server, com_ptr<IObjectService>& service) {
        ASSERT_TRUE(wait_until([&] {
            return server.err().find(start_up_complete) != std::string::npos || !server.running();
        })) << server.err();
        ASSERT_NO_FATAL_FAILURE(bind_when_served(server, service));
    }

    long local_state(IObjectService& service) {
        RYN_STATUS status{};
        if (FAILED(service.ReadStatus(&status)))
            return RYN_STATUS_UNKNOWN;
        CoTaskMemFree(status.Version);
        CoTaskMemFree(status.Redundancy.Peers.Items);
        return status.Redundancy.Local;
    }

    int m_starts = 0;
};

TEST_F(ryn_run_script, starts_on_standby_with_auto_activate_and_an_activated_server_resumes_after_a_restart) {
    {
        auto server = start_run_script();
        com_ptr<IObjectService> service;
        ASSERT_NO_FATAL_FAILURE(bind_when_started(*server, service));
        ASSERT_TRUE(wait_until([&] { return local_state(*service) != RYN_STATUS_UNKNOWN; })) << server->err();
        EXPECT_EQ(local_state(*service), RYN_STATUS_STANDBY) << server->err();
        RYN_DATA data{};
        ASSERT_EQ(service->ReadData(&data), S_OK);
        EXPECT_EQ(data.Redundancy.AutoActivate, 1);
        for (ULONG i = 0; i < data.SnmpTrap.Count; ++i)
            CoTaskMemFree(data.SnmpTrap.Items[i].Community);
        CoTaskMemFree(data.SnmpTrap.Items);
        CoTaskMemFree(data.Redundancy.Addresses.Items);
        ASSERT_EQ(service->Activate(0), S_OK) << server->err();
        EXPECT_TRUE(wait_until([&] { return local_state(*service) == RYN_STATUS_ACTIVE; })) << server->err();
        service.reset();
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
    }
    auto server = start_run_script();
    com_ptr<IObjectService> service;
    ASSERT_NO_FATAL_FAILURE(bind_when_started(*server, service));
    EXPECT_TRUE(wait_until([&] { return local_state(*service) == RYN_STATUS_ACTIVE; })) << server->err();
    service.reset();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
} // namespace ryn_test
