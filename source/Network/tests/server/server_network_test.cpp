// The network service in the real server on a scratch store, with the test module's services A and B as
// items (server objects whose monikers bind back), driven by a client process that loaded nothing of its
// own: the tree built, changed and heard from; the tree after a restart; the events of a client that answers
// at once while other clients hold their sinks' calls; backup, restore, backup; a key that did not load
// through the restore of every module; what did not load, or is not read, inside a loaded network, through a
// stop, the restore of every module and the restore of its backup onto a fresh store; and the items of a
// stand-in module with alarms, communication links and positions.
#include "server_process.h"

#include <Network/network_naming.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

// The network manager's class id as the server writes it in front of the module's stream.
const std::string manager_class_hex = "1b4631fc8fa3fa4b972850f48faa10b3";

class network_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so", "NetworkTestItems.so"}));
        register_test_module();
        set_service(u"TestA", u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}");
        set_service(u"TestB", u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F02}");
        set_service(u"NetworkTestItems", u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}");
        set_service(u"Network", CLSID_NetworkManager_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("network_client", all, {}, environment());
    }

    // The first run waits until the server has completed its start-up: its modules are reachable while they
    // load and bind, when a network's items are still unbound (null) and a loading manager lists no network.
    krx::testing::program_result first_client_run(child_process& server,
                                                  const std::vector<std::string>& args) {
        wait_for_start_up(server);
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return first_answer("network_client", all);
    }
};

// The threads of the process pid now, from /proc; -1 when it cannot be read.
int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// The tree the client builds, as a start loads it: the network's sites and groups sorted by name.
const std::vector<std::string> loaded_tree = {"network west 0", "site mike 1",    "site yankee 0",
                                              "group alpha 0",  "  site inner 1", "group beta 0",
                                              "  site zulu 0"};

TEST_F(network_in_server, a_client_builds_changes_and_finds_the_tree_again_after_a_restart) {
    auto server = start_ryn();
    // A service without networks backs up as a zero count.
    auto empty = first_client_run(*server, {"backup"});
    ASSERT_EQ(empty.exit_code, 0) << empty.err << server->err();
    EXPECT_EQ(empty.out, manager_class_hex + "00000000\n");

    auto built = client({"build"});
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    EXPECT_EQ(lines_of(built.out),
              (std::vector<std::string>{"Removed", "Removed", "Removed", "SiteDestroyed"}));
    const std::vector<std::string> created_order = {"network west 0", "site yankee 0", "site mike 1",
                                                    "group beta 0",   "  site zulu 0", "group alpha 0",
                                                    "  site inner 1"};
    auto shown = client({"show"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(lines_of(shown.out), created_order);

    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start_ryn();
    // Loaded: the network's sites and groups sorted by name, the items bound again.
    auto again = first_client_run(*server, {"show"});
    ASSERT_EQ(again.exit_code, 0) << again.err << server->err();
    EXPECT_EQ(lines_of(again.out), loaded_tree);

    // Backup, restore, backup: the same bytes, and the same tree.
    auto first = client({"backup"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string hex = first.out.substr(0, first.out.find('\n'));
    auto restored = client({"restore", hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    auto second = client({"backup"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    auto after = client({"show"});
    EXPECT_EQ(after.out, again.out);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// The server's restore of every module saves after it: a network key that did not load at the start is
// still in the store after it, and after the next start.
TEST_F(network_in_server, a_key_that_did_not_load_stays_in_the_store_through_the_restore_of_every_module) {
    const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Network";
    set_text(module_key + u"\\abc", u"Name", std::string("letters"));
    set_text(module_key + u"\\12\\Junk", u"Note", std::string("kept"));
    auto server = start_ryn();
    auto built = first_client_run(*server, {"build"});
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    auto backup = client({"backup-all"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err << server->err();
    auto restored = client({"restore-all", backup.out.substr(0, backup.out.find('\n'))});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    std::u16string text;
    EXPECT_TRUE(read_text(HKEY_LOCAL_MACHINE, module_key + u"\\abc", u"Name", text) && text == u"letters");
    EXPECT_TRUE(read_text(HKEY_LOCAL_MACHINE, module_key + u"\\12\\Junk", u"Note", text) && text == u"kept");

    server = start_ryn();
    auto again = first_client_run(*server, {"show"});
    ASSERT_EQ(again.exit_code, 0) << again.err << server->err();
    EXPECT_EQ(lines_of(again.out), loaded_tree);
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, module_key + u"\\12\\Junk"));
}

// What did not load stays as stored: a network key that did not load; inside a network that loads, a site
// key and a group key without "Name", object properties of a class this run cannot create, on the network
// and on a site, and values and sub-keys the service does not read of the network, a site and a group. The
// stop's save, the save after a restore of every module and a restore of that backup onto a store without the
// module's key rewrite what loaded and write those back. The load traces each item it keeps once, with its
// path.
TEST_F(network_in_server, what_did_not_load_stays_through_a_stop_a_restore_and_a_restore_onto_a_fresh_store) {
    const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Network";
    const std::u16string network = module_key + u"\\12";
    const std::u16string site = network + u"\\Sites\\35";
    const std::u16string group = network + u"\\Groups\\57";
    const std::u16string object = u"{A1B2C3D4-0000-4000-8000-000000000001}";
    const std::u16string value = u"{A1B2C3D4-0000-4000-8000-000000000002}";
    const std::u16string absent_class = u"object:{A1B2C3D4-0000-4000-8000-0000000000FF}";
    const BYTE bytes[] = {1, 2, 3};
    std::vector<stored_text> cases = {
        {module_key + u"\\abc", u"Name", u"letters"},
        {network, u"Name", u"east"},
        {site, u"Name", u"alive"},
        {group, u"Name", u"team"},
        {network, u"Comment", u"kept"},
        {site, u"Comment", u"kept"},
    };
    for (const std::u16string& owner : {network, site}) {
        cases.push_back({owner + u"\\Properties", object, absent_class});
        cases.push_back({owner + u"\\Properties\\" + object, u"State", u"kept"});
        cases.push_back({owner + u"\\Properties", value, u"value"});
    }
    for (const std::u16string& key : {network + u"\\Sites\\34", network + u"\\Groups\\56",
                                      network + u"\\Notes", site + u"\\Notes", group + u"\\Notes"}) {
        cases.push_back({key, u"Note", u"kept"});
        cases.push_back({key + u"\\Extra", u"Deep", u"kept"});
    }
    for (const stored_text& c : cases)
        set_text(c.key, c.name, std::string(c.text.begin(), c.text.end()));
    for (const std::u16string& owner : {network, site})
        set_value(owner + u"\\Properties\\Data", value, REG_BINARY, bytes, sizeof bytes);
    const std::vector<std::string> traces = {
        "Network: the key '12\\Notes' is not one the service reads and stays in the store.\n",
        "Network: the key '12\\Sites\\35\\Notes' is not one the service reads and stays in the store.\n",
        "Network: the key '12\\Groups\\57\\Notes' is not one the service reads and stays in the store.\n",
        "Network: the value 'Comment' of '12' is not one the service reads and stays in the store.\n",
        "Network: the value 'Comment' of '12\\Sites\\35' is not one the service reads and stays in the "
        "store.\n",
        "Network: the property '12\\Properties\\{A1B2C3D4-0000-4000-8000-000000000001}' did not load and "
        "stays in the store.\n",
        "Network: the property '12\\Sites\\35\\Properties\\{A1B2C3D4-0000-4000-8000-000000000001}' did not "
        "load and stays in the store.\n",
    };
    const std::vector<std::string> loaded = {"network east 0", "site alive 0", "group team 0"};

    auto server = start_ryn();
    auto shown = first_client_run(*server, {"show"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err << server->err();
    EXPECT_EQ(lines_of(shown.out), loaded);
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_stored(cases, "after a stop");
    expect_once_each(server->err(), traces);

    server = start_ryn();
    auto backup = first_client_run(*server, {"backup-all"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err << server->err();
    const std::string hex = backup.out.substr(0, backup.out.find('\n'));
    auto restored = client({"restore-all", hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    EXPECT_EQ(restored.out, "ok\n");
    expect_stored(cases, "after a restore");
    auto again = client({"show"});
    EXPECT_EQ(lines_of(again.out), loaded);
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_stored(cases, "after a restore and a stop");

    // The backup carries what was kept: restored onto a store without the module's key, it is all back.
    delete_tree(HKEY_LOCAL_MACHINE, module_key);
    server = start_ryn();
    auto fresh = first_client_run(*server, {"restore-all", hex});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err << server->err();
    EXPECT_EQ(fresh.out, "ok\n");
    expect_stored(cases, "after a restore onto a fresh store");
    auto shown_again = client({"show"});
    EXPECT_EQ(lines_of(shown_again.out), loaded);
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_stored(cases, "after a restore onto a fresh store and a stop");
}

// Items of another module in the server: an alarm heard by the network from its site and group, site links
// as a satellite's links come and an antenna leaves, a GPS report written as the site's position; the
// position's source found again after a restart.
TEST_F(network_in_server, items_of_another_module_roll_up_their_alarms_link_sites_and_report_positions) {
    auto server = start_ryn();
    auto run = first_client_run(*server, {"live"});
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{"alarm g 2", "alarm live 2", "alarm s1 2", "links 1", "links 2",
                                        "links 0", "position 200de402b05aa7f8804a5d05"}))
        << server->err();

    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start_ryn();
    auto again = first_client_run(*server, {"source"});
    ASSERT_EQ(again.exit_code, 0) << again.err << server->err();
    EXPECT_EQ(again.out, "source unit\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Clients whose sinks never return from their first call delay only their own events: a client that
// answers at once hears every NetworkCreated, in order, while the server holds at most about one thread
// for each held client. Once those clients are gone the server stops as usual.
TEST_F(network_in_server, sinks_held_in_their_calls_delay_only_their_own_events) {
    constexpr int held_clients = 8;
    // Threads the pool may add meanwhile for its own work beside the held calls (some 10 on an idle
    // machine; without the per-sink queues the pool grew to its maximum of 512).
    constexpr int spare_threads = 32;
    auto server = start_ryn();
    auto ready = first_client_run(*server, {"show"});
    ASSERT_EQ(ready.exit_code, 0) << ready.err << server->err();
    const int before = thread_count(server->pid());
    ASSERT_GT(before, 0);

    std::vector<std::unique_ptr<child_process>> held;
    for (int i = 0; i < held_clients; ++i)
        held.push_back(std::make_unique<child_process>("network_client",
                                                       std::vector<std::string>{"ryn:\\\\localhost", "block"},
                                                       environment(), root() + "/held-" + std::to_string(i)));
    for (const auto& client : held)
        ASSERT_TRUE(wait_until([&] { return client->out() == "advised\n" || !client->running(); }))
            << client->err();
    for (const auto& client : held)
        ASSERT_EQ(client->out(), "advised\n") << client->err() << server->err();

    auto heard = client({"create", "300"});
    ASSERT_EQ(heard.exit_code, 0) << heard.err << server->err();
    EXPECT_EQ(heard.out, "heard 300 in order\n");
    // Every held client is in its first call, and stays there.
    for (const auto& client : held)
        ASSERT_TRUE(wait_until([&] { return client->out() == "advised\nblocked\n"; })) << client->err();
    const int during = thread_count(server->pid());
    EXPECT_LE(during, before + held_clients + spare_threads) << "threads before: " << before;

    held.clear();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
