// lom-ws against one real server on the same machine: the network manager it keeps bound between requests
// still answers after a restore of every module (each stopped, unloaded, loaded and started again), and
// enum-networks answers as before; a network made then is answered once its event came, and a rename is
// followed. Networks made, renamed and removed by another client are answered; a restore that takes a network
// away (no event tells it) is answered too.
// The server stopped and started again under a running lom-ws: it says that no server is active while the
// server is gone, binds the server again once it is back, follows its activation and answers as before.
// The server started after lom-ws: bound once it is up, without a restart of lom-ws.
#include "server_process.h"

#include <krx/testing/loopback.h>
#include <krx/testing/scratch.h>

#include <Network/network.h>
#include <Network/network_naming.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using krx::com::com_ptr;

const std::u16string lom_key = u"Software\\Tarnwick\\Krx\\3.0\\LomWS";
constexpr int port = 18080;

std::string curl_program() {
    for (const char* path : {"/usr/bin/curl", "/bin/curl", "/usr/local/bin/curl"})
        if (::access(path, X_OK) == 0)
            return path;
    return "curl";
}

class lom_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so", "NetworkTestItems.so"}));
        // The test module's services are the items of the network the client builds; the stand-in items
        // module's are asked when it makes another.
        set_service(u"NetworkTestItems", u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}");
        register_test_module();
        set_service(u"TestA", u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}");
        set_service(u"TestB", u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F02}");
        set_service(u"Network", CLSID_NetworkManager_text);
        // The network module's console plug-in names the networks.
        set_text(u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", u"0",
                 (build_folder() / "lib" / "network-console.so").string());
        set_dword(lom_key, u"httpauthacl", 0);
        // An empty user table.
        HKEY users = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (lom_key + u"\\Users").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &users, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(users);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }

    krx::testing::program_result client(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }

    // The body of lom-ws's answer to enum-networks (a fault's too).
    std::string enum_networks() const {
        const std::string body = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body>"
                                 "<d:enum-networks-request/></e:Body></e:Envelope>";
        return krx::testing::run_program(
                   curl_program(), {"-s", "--max-time", "60", "-H", "Content-Type: text/xml", "--data-binary",
                                    body, "http://" + m_address + ":" + std::to_string(port) + "/"})
            .out;
    }

    std::string log() const { return read_file(root() + "/data/Lom/lom-ws-log.txt"); }

    // Runs step on the server's network manager from this process, as another client of the server.
    void manage(const std::function<void(INetworkManager&)>& step) {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
        {
            com_ptr<IServiceProvider> services;
            com_ptr<INetworkManager> manager;
            EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", services), S_OK);
            if (services) {
                EXPECT_EQ(
                    services->QueryService(CLSID_NetworkManager, IID_INetworkManager, manager.put_void()),
                    S_OK);
            }
            if (manager)
                step(*manager);
        }
        krx::remoting::unbind_thread();
    }

    // The manager's network of that name; null when it has none.
    static com_ptr<INetwork> network_named(INetworkManager& manager, const std::u16string& wanted) {
        com_ptr<IEnumUnknown> networks;
        EXPECT_EQ(manager.EnumNetworks(networks.put()), S_OK);
        for (com_ptr<IUnknown> item; networks && networks->Next(1, item.put(), nullptr) == S_OK;) {
            com_ptr<INetwork> network;
            if (FAILED(item->QueryInterface(IID_INetwork, network.put_void())))
                continue;
            LPWSTR name = nullptr;
            const bool found = SUCCEEDED(network->GetName(&name)) && name && wanted == name;
            CoTaskMemFree(name);
            if (found)
                return network;
        }
        return nullptr;
    }

    // Waits until the answer holds (or lacks) each name; the answer last read.
    std::string wait_for_names(const std::vector<std::string>& present,
                               const std::vector<std::string>& absent) {
        std::string now;
        wait_until([&] {
            now = enum_networks();
            for (const std::string& name : present)
                if (now.find("<name>" + name + "</name>") == std::string::npos)
                    return false;
            for (const std::string& name : absent)
                if (now.find("<name>" + name + "</name>") != std::string::npos)
                    return false;
            return true;
        });
        return now;
    }

    // How often the log holds text.
    std::size_t count_in_log(const std::string& text) const {
        const std::string all = log();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // The server started, activated and holding the network client's networks (west among them).
    void start_built_server(std::unique_ptr<child_process>& server) {
        server = start_ryn();
        wait_for_start_up(*server);
        const auto activated = first_answer("onchannel_subnet_client", {"ryn:\\\\localhost", "activate"});
        ASSERT_EQ(activated.out, "ok\n") << activated.err << server->err();
        const auto built = client("network_client", {"build"});
        ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    }

    // lom-ws in console mode on this test's address, with the server at 127.0.0.1.
    child_process start_lom_ws() {
        return child_process(krx::testing::build_program("lom-ws"),
                             {"-c", m_address, "127.0.0.1", std::to_string(port)}, environment(),
                             root() + "/lom-ws");
    }

    // Waits for the first answer that lists west; before holds it.
    void wait_for_west(child_process& ws, std::string& before) {
        ASSERT_TRUE(wait_until([&] {
            before = enum_networks();
            return before.find("<name>west</name>") != std::string::npos;
        })) << before
            << log() << ws.err();
    }

    const std::string m_address = krx::testing::loopback_address(1);
};

TEST_F(lom_in_server, the_kept_network_manager_answers_as_before_after_every_module_is_restored) {
    std::unique_ptr<child_process> server;
    ASSERT_NO_FATAL_FAILURE(start_built_server(server));

    child_process ws = start_lom_ws();
    std::string before;
    ASSERT_NO_FATAL_FAILURE(wait_for_west(ws, before));
    // Asked again over the same kept binding.
    EXPECT_EQ(enum_networks(), before);

    // Backup and restore of every module (RestoreServices).
    const auto backup = client("network_client", {"backup-all"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err << server->err();
    const std::string hex = backup.out.substr(0, backup.out.find('\n'));
    const auto restored = client("network_client", {"restore-all", hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();

    // The first answer after it, and the next, are the same as before: no fault of a gone object.
    const std::string after = enum_networks();
    EXPECT_EQ(after, before) << log();
    EXPECT_EQ(enum_networks(), before) << log();
    EXPECT_EQ(log().find("disconnected"), std::string::npos) << log();

    // A network made afterwards is listed once its event has reached lom-ws, beside the one named before.
    const auto made = client("network_client", {"globe-east"});
    ASSERT_EQ(made.out, "ok\n") << made.err << server->err();
    std::string both;
    EXPECT_TRUE(wait_until([&] {
        both = enum_networks();
        return both.find("<name>east</name>") != std::string::npos;
    })) << both;
    EXPECT_NE(both.find("<name>west</name>"), std::string::npos) << both;

    // A network renamed: the kept object's name is read again (the console plug-in does so at most once a
    // second), and the answers follow it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
    {
        com_ptr<IServiceProvider> services;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", services), S_OK);
        com_ptr<INetworkManager> manager;
        ASSERT_EQ(services->QueryService(CLSID_NetworkManager, IID_INetworkManager, manager.put_void()),
                  S_OK);
        com_ptr<IEnumUnknown> networks;
        ASSERT_EQ(manager->EnumNetworks(networks.put()), S_OK);
        bool renamed = false;
        for (com_ptr<IUnknown> item; !renamed && networks->Next(1, item.put(), nullptr) == S_OK;) {
            com_ptr<INetwork> network;
            ASSERT_EQ(item->QueryInterface(IID_INetwork, network.put_void()), S_OK);
            LPWSTR name = nullptr;
            ASSERT_EQ(network->GetName(&name), S_OK);
            const bool east = name && std::u16string(name) == u"east";
            CoTaskMemFree(name);
            if (east) {
                ASSERT_EQ(network->SetName(const_cast<WCHAR*>(u"north")), S_OK);
                renamed = true;
            }
        }
        ASSERT_TRUE(renamed);
    }
    krx::remoting::unbind_thread();
    std::string now;
    EXPECT_TRUE(wait_until(
        [&] {
            now = enum_networks();
            return now.find("<name>north</name>") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << now;
    EXPECT_EQ(now.find("<name>east</name>"), std::string::npos) << now;
    EXPECT_NE(now.find("<name>west</name>"), std::string::npos) << now;
}

// Another client of the server makes, renames and removes a network: each change is in enum-networks' answers
// (made and removed as the manager's events tell; renamed as the network's console plug-in reads the name).
TEST_F(lom_in_server, networks_made_renamed_and_removed_by_another_client_are_answered) {
    std::unique_ptr<child_process> server;
    ASSERT_NO_FATAL_FAILURE(start_built_server(server));

    child_process ws = start_lom_ws();
    std::string before;
    ASSERT_NO_FATAL_FAILURE(wait_for_west(ws, before));
    ASSERT_EQ(enum_networks(), before);

    manage([](INetworkManager& manager) {
        com_ptr<INetwork> made;
        EXPECT_EQ(manager.CreateNetwork(const_cast<WCHAR*>(u"south"), made.put()), S_OK);
    });
    std::string made = wait_for_names({"west", "south"}, {});
    ASSERT_NE(made.find("<name>south</name>"), std::string::npos) << made << log();
    // Asked again, the same answer (ids, names, order): west first, as the manager lists them.
    EXPECT_EQ(enum_networks(), made);
    EXPECT_LT(made.find("<name>west</name>"), made.find("<name>south</name>")) << made;

    manage([](INetworkManager& manager) {
        com_ptr<INetwork> south = network_named(manager, u"south");
        ASSERT_TRUE(south);
        EXPECT_EQ(south->SetName(const_cast<WCHAR*>(u"north")), S_OK);
    });
    const std::string renamed = wait_for_names({"west", "north"}, {"south"});
    EXPECT_NE(renamed.find("<name>north</name>"), std::string::npos) << renamed << log();
    EXPECT_EQ(renamed.find("<name>south</name>"), std::string::npos) << renamed;

    manage([](INetworkManager& manager) {
        com_ptr<INetwork> north = network_named(manager, u"north");
        ASSERT_TRUE(north);
        EXPECT_EQ(north->Destroy(), S_OK);
    });
    std::string removed;
    EXPECT_TRUE(wait_until([&] {
        removed = enum_networks();
        return removed == before;
    })) << removed
        << before << log();
    EXPECT_EQ(log().find("disconnected"), std::string::npos) << log();
}

// A restore of every module replaces the networks and fires no event of the manager: the networks it took
// away are gone from the answers all the same, and those it brought back are answered.
TEST_F(lom_in_server, a_restore_that_takes_a_network_away_is_answered) {
    std::unique_ptr<child_process> server;
    ASSERT_NO_FATAL_FAILURE(start_built_server(server));
    const auto backup = client("network_client", {"backup-all"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err << server->err();
    const std::string hex = backup.out.substr(0, backup.out.find('\n'));

    child_process ws = start_lom_ws();
    std::string before;
    ASSERT_NO_FATAL_FAILURE(wait_for_west(ws, before));

    const auto made = client("network_client", {"globe-east"});
    ASSERT_EQ(made.out, "ok\n") << made.err << server->err();
    const std::string both = wait_for_names({"west", "east"}, {});
    ASSERT_NE(both.find("<name>east</name>"), std::string::npos) << both << log();

    const auto restored = client("network_client", {"restore-all", hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    std::string after;
    EXPECT_TRUE(wait_until([&] {
        after = enum_networks();
        return after == before;
    })) << after
        << before << log();

    // The restored west is the one answered: a rename of it is followed.
    manage([](INetworkManager& manager) {
        com_ptr<INetwork> west = network_named(manager, u"west");
        ASSERT_TRUE(west);
        EXPECT_EQ(west->SetName(const_cast<WCHAR*>(u"westmost")), S_OK);
    });
    const std::string renamed = wait_for_names({"westmost"}, {"west", "east"});
    EXPECT_NE(renamed.find("<name>westmost</name>"), std::string::npos) << renamed << log();
}

TEST_F(lom_in_server, a_server_stopped_and_started_again_is_bound_again) {
    std::unique_ptr<child_process> server;
    ASSERT_NO_FATAL_FAILURE(start_built_server(server));

    child_process ws = start_lom_ws();
    std::string before;
    ASSERT_NO_FATAL_FAILURE(wait_for_west(ws, before));
    ASSERT_EQ(count_in_log("\tActive KRX set to: 127.0.0.1\n"), 1u) << log();

    // Stopped as a service manager stops it: no notification reaches lom-ws. A request finds it gone;
    // from then on the answer is that no server is active, until it is back.
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    std::string gone;
    EXPECT_TRUE(wait_until(
        [&] {
            gone = enum_networks();
            return gone.find(
                       "<faultstring>Active Krx Server not available. Try again later.</faultstring>") !=
                   std::string::npos;
        },
        std::chrono::seconds(30)))
        << gone << log();
    EXPECT_NE(log().find("\tActive KRX cleared\n"), std::string::npos) << log();

    // Started again on the same store and activated again, as at first: bound again without a restart of
    // lom-ws (which follows its activation whether it binds the server before or after it), and answering
    // as before.
    server = start_ryn();
    wait_for_start_up(*server);
    const auto again = first_answer("onchannel_subnet_client", {"ryn:\\\\localhost", "activate"});
    ASSERT_EQ(again.out, "ok\n") << again.err << server->err();
    std::string after;
    EXPECT_TRUE(wait_until([&] {
        after = enum_networks();
        return after == before;
    })) << after
        << log() << ws.err() << server->err();
    EXPECT_EQ(count_in_log("\tActive KRX set to: 127.0.0.1\n"), 2u) << log();
    EXPECT_EQ(enum_networks(), before) << log();
    EXPECT_TRUE(ws.running()) << ws.err();
}

TEST_F(lom_in_server, a_server_started_after_lom_ws_is_bound_once_it_is_up) {
    // lom-ws first: its bind at start fails, and it answers that no server is active.
    child_process ws = start_lom_ws();
    std::string none;
    ASSERT_TRUE(wait_until([&] {
        none = enum_networks();
        return none.find("<faultstring>Active Krx Server not available. Try again later.</faultstring>") !=
               std::string::npos;
    })) << none
        << log() << ws.err();
    EXPECT_NE(log().find("\tbind (127.0.0.1) failed: "), std::string::npos) << log();

    // The server started and activated after it, as at a boot where the units start in the other order: it
    // is bound without a restart of lom-ws and its networks are listed.
    std::unique_ptr<child_process> server;
    ASSERT_NO_FATAL_FAILURE(start_built_server(server));
    std::string listed;
    EXPECT_TRUE(wait_until([&] {
        listed = enum_networks();
        return listed.find("<name>west</name>") != std::string::npos;
    })) << listed
        << log() << ws.err() << server->err();
    EXPECT_EQ(count_in_log("\tbind (127.0.0.1) failed: "), 1u) << log();
    EXPECT_EQ(count_in_log("\tActive KRX set to: 127.0.0.1\n"), 1u) << log();
    EXPECT_TRUE(ws.running()) << ws.err();
}

} // namespace
