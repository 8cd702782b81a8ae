// Activation of classes served by other processes of this machine: a server started on demand, a
// service's class whose daemon is not running, servers that cannot start, and who may connect to the
// sockets a server listens on.
#include "on_demand_server.h"
#include "raw_peer.h"
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/platform/root.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;

// Generous: the machine may be a loaded 2-core runner.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::u16string text_of(REFGUID id) {
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

void set_text(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

void delete_value(const std::u16string& key, const char16_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(k, name);
    RegCloseKey(k);
}

const std::u16string class_key = u"CLSID\\" + text_of(CLSID_TestServer);
const std::u16string app_key = u"AppID\\" + text_of(APPID_OnDemandServer);

// The pids of the test servers started so far, as they noted them.
std::vector<pid_t> started_servers() {
    std::vector<pid_t> pids;
    std::ifstream in(krx::platform::krx_root() + "/on_demand_server.pids");
    for (long pid; in >> pid;)
        pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The fields of /proc/<pid>/stat past the command name, and the name; empty once the process is gone.
std::string stat_of(pid_t pid, std::string* name = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    if (name)
        *name = line.substr(open + 1, close - open - 1);
    return close + 2 < line.size() ? line.substr(close + 2) : std::string{};
}

// Whether the test server of that pid still runs; activation collects the end of a server it started. A
// pid that another program took since is not it.
bool alive(pid_t pid) {
    std::string name;
    const std::string rest = stat_of(pid, &name);
    return !rest.empty() && rest[0] != 'Z' && name.starts_with("krxremoting_on");
}

// What a server that should have ended is doing: its state, what each thread waits in, and its sockets.
std::string activity_of(pid_t pid) {
    const std::string rest = stat_of(pid);
    std::string text = "state " + rest.substr(0, 1) + ", threads waiting in";
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        std::string wchan;
        std::ifstream(task.path() / "wchan") >> wchan;
        text += " " + (wchan.empty() ? std::string("-") : wchan);
    }
    int sockets = 0;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec))
        sockets += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:");
    return text + ", " + std::to_string(sockets) + " sockets open";
}

// Waits until every server started so far has ended. A failure names the one that stayed (by its place
// among them and the role given for that place) and what it is doing.
::testing::AssertionResult servers_ended(const std::vector<std::string>& roles = {}) {
    const std::vector<pid_t> pids = started_servers();
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (wait_until([&] { return !alive(pids[i]); }))
            continue;
        return ::testing::AssertionFailure() << "server " << i + 1 << " of " << pids.size()
                                             << (i < roles.size() ? " (" + roles[i] + ")" : "") << ", pid "
                                             << pids[i] << ", has not ended: " << activity_of(pids[i]);
    }
    return ::testing::AssertionSuccess();
}

class local_server_activation : public ::testing::Test {
protected:
    void SetUp() override {
        test_interfaces_register_interfaces();
        delete_value(app_key, u"LocalService");
        std::filesystem::remove(krx::platform::krx_root() + "/on_demand_server.pids");
        // Quoted, as a path with blanks would be.
        register_server(u"\"" +
                        krx::platform::to_utf16(krx::testing::build_program("krxremoting_on_demand_server")) +
                        u"\"");
    }

    // Every server a test started ends once the test released its objects; the next test starts afresh.
    void TearDown() override { EXPECT_TRUE(servers_ended(m_roles)); }

    // What each server started so far is there for, for the failures.
    std::vector<std::string> m_roles;

    // The test server, started on demand or reached where it runs.
    static HRESULT activate(com_ptr<ITestServer>& server) {
        return CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer,
                                server.put_void());
    }

    static void register_server(const std::u16string& command) {
        set_text(class_key + u"\\LocalServer32", nullptr, command);
        set_text(class_key, u"AppID", text_of(APPID_OnDemandServer));
        set_text(app_key, nullptr, u"On-demand test server");
    }
};

TEST_F(local_server_activation, starts_the_server_on_demand_which_ends_once_idle) {
    com_ptr<ITestServer> server;
    ASSERT_EQ(activate(server), S_OK);
    ASSERT_EQ(started_servers().size(), 1u);
    const pid_t pid = started_servers()[0];
    com_ptr<ITestArgs> args;
    ASSERT_EQ(server->NewObject(args.put()), S_OK);
    BOOL own = TRUE;
    ASSERT_EQ(server->IsOwnObject(args.get(), &own), S_OK);
    EXPECT_TRUE(own);

    // With every context and no in-process server, the running server is reached: no second one.
    MULTI_QI result{&IID_ITestServer, nullptr, E_FAIL};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_TestServer, nullptr, CLSCTX_ALL, nullptr, 1, &result), S_OK);
    com_ptr<ITestServer> second = com_ptr<ITestServer>::attach(static_cast<ITestServer*>(result.pItf));
    EXPECT_EQ(started_servers().size(), 1u);

    // One reference held keeps the server well past its idle time.
    server.reset();
    second.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(alive(pid));
    com_ptr<ITestArgs2> args2;
    EXPECT_EQ(args->QueryInterface(IID_ITestArgs2, args2.put_void()), S_OK);
    args2.reset();

    // Released, it ends by itself and takes its well-known endpoint along.
    args.reset();
    EXPECT_TRUE(wait_until([&] { return !alive(pid); }));
    EXPECT_FALSE(std::filesystem::exists(
        krx::remoting::class_endpoint_path(APPID_OnDemandServer, krx::remoting::peers::own_user)));

    // The next activation starts a new one.
    ASSERT_EQ(activate(server), S_OK);
    EXPECT_EQ(started_servers().size(), 2u);
}

// Whether the process of that pid holds a descriptor of the file that `fd` of this process is open on.
bool holds_file_of(pid_t pid, int fd) {
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return false;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        struct stat other {};
        if (::stat(entry.path().c_str(), &other) == 0 && other.st_dev == own.st_dev &&
            other.st_ino == own.st_ino)
            return true;
    }
    return false;
}

// The client's descriptors stay the client's, also those it left open across programs it starts: a server
// holding the write end of a client's pipe would keep whoever reads it waiting.
TEST_F(local_server_activation, a_server_started_on_demand_holds_none_of_the_clients_descriptors) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    com_ptr<ITestServer> server;
    ASSERT_EQ(activate(server), S_OK);
    ASSERT_EQ(started_servers().size(), 1u);
    const pid_t pid = started_servers()[0];
    ASSERT_TRUE(alive(pid));
    EXPECT_FALSE(holds_file_of(pid, pipe_ends[0]));
    EXPECT_FALSE(holds_file_of(pid, pipe_ends[1]));
    server.reset();
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// A server that is ending as the activation reaches it: the activation starts the next one.
TEST_F(local_server_activation, a_server_that_is_ending_is_followed_by_a_new_one) {
    for (const std::string how : {"stopping", "vanishing"}) {
        ASSERT_TRUE(servers_ended(m_roles));
        std::filesystem::remove(krx::platform::krx_root() + "/on_demand_server.pids");
        m_roles = {"\"" + how + "\" to CoCreateInstance", "the one after it",
                   "\"" + how + "\" to CoCreateInstanceEx", "the one after it"};
        std::ofstream(krx::platform::krx_root() + "/on_demand_server.ending") << how;
        com_ptr<ITestServer> server;
        EXPECT_EQ(activate(server), S_OK) << how;
        EXPECT_EQ(started_servers().size(), 2u) << how;
        com_ptr<ITestArgs> args;
        EXPECT_TRUE(server && server->NewObject(args.put()) == S_OK) << how;

        MULTI_QI result{&IID_ITestServer, nullptr, E_FAIL};
        std::ofstream(krx::platform::krx_root() + "/on_demand_server.ending") << how;
        server.reset();
        args.reset();
        ASSERT_TRUE(servers_ended(m_roles)) << how;
        EXPECT_EQ(CoCreateInstanceEx(CLSID_TestServer, nullptr, CLSCTX_ALL, nullptr, 1, &result), S_OK)
            << how;
        auto made = com_ptr<ITestServer>::attach(static_cast<ITestServer*>(result.pItf));
        EXPECT_EQ(started_servers().size(), 4u) << how;
    }
}

// A server asked for a class it does not serve says so: it does not activate the class itself, which would
// start another server (or reach its own endpoint and hold its own class object).
TEST_F(local_server_activation, a_server_asked_for_a_class_it_does_not_serve_activates_nothing) {
    com_ptr<ITestServer> server;
    ASSERT_EQ(activate(server), S_OK);
    m_roles = {"the one asked"};
    // Another class, served by a program of its own on this machine.
    constexpr CLSID other = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B12");
    const std::u16string other_key = u"CLSID\\" + text_of(other);
    set_text(other_key + u"\\LocalServer32", nullptr,
             krx::platform::to_utf16(krx::testing::build_program("krxremoting_on_demand_server")));
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(krx::remoting::get_class_object(
                  krx::remoting::class_endpoint_path(APPID_OnDemandServer, krx::remoting::peers::own_user),
                  other, IID_IClassFactory, factory.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(factory.get(), nullptr);
    EXPECT_EQ(started_servers().size(), 1u);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (other_key + u"\\LocalServer32").c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, other_key.c_str());
}

TEST_F(local_server_activation, a_service_that_does_not_run_is_not_started) {
    set_text(app_key, u"LocalService", u"On-demand test service");
    com_ptr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
        HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_ALL, nullptr, IID_IClassFactory, object.put_void()),
              HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(object.get(), nullptr);
    EXPECT_TRUE(started_servers().empty());
}

TEST_F(local_server_activation, a_server_that_cannot_serve_the_class_fails_the_activation) {
    const struct {
        std::u16string command;
        HRESULT expected;
    } cases[] = {
        {u"/nonexistent/server -x", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        // Runs, but ends without offering the class.
        {u"/bin/true", CO_E_SERVER_EXEC_FAILURE},
        {u"   ", REGDB_E_INVALIDVALUE},
    };
    for (const auto& c : cases) {
        register_server(c.command);
        com_ptr<IUnknown> object;
        EXPECT_EQ(
            CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
            c.expected)
            << krx::platform::to_utf8(c.command);
        EXPECT_EQ(object.get(), nullptr);
    }
    // Not registered as a local server at all.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (class_key + u"\\LocalServer32").c_str());
    com_ptr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void()),
              REGDB_E_CLASSNOTREG);
}

constexpr uid_t nobody = 65534;

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(remoting_sockets, an_own_user_socket_refuses_other_users) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    constexpr GUID shared_id = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B11");
    const std::string own = krx::remoting::endpoint_path();
    const std::string shared =
        krx::remoting::class_endpoint_path(shared_id, krx::remoting::peers::every_user);
    const std::string own_folder = std::filesystem::path(own).parent_path().string();
    ASSERT_EQ(krx::remoting::listen(krx::remoting::peers::own_user), S_OK);
    ASSERT_EQ(krx::remoting::listen_at(shared, krx::remoting::peers::every_user), S_OK);
    EXPECT_EQ(own_folder, krx::platform::user_folder_path("remoting"));
    EXPECT_EQ(mode_of(own), 0600u);
    EXPECT_EQ(mode_of(own_folder), 0700u);
    EXPECT_EQ(mode_of(shared), 0666u);
    EXPECT_EQ(mode_of(std::filesystem::path(shared).parent_path()), 0755u);
    // A running server keeps its well-known endpoint.
    EXPECT_EQ(krx::remoting::listen_at(shared, krx::remoting::peers::every_user), S_OK);
    // Having named its objects by its user's folder, the process cannot take them to the shared one.
    EXPECT_EQ(krx::remoting::listen(krx::remoting::peers::every_user), E_UNEXPECTED);

    const struct {
        const std::string& path;
        uid_t uid;
        krx::remoting::testing::greeting seen;
    } cases[] = {
        {own, 0, krx::remoting::testing::greeting::greeted},
        {own, nobody, krx::remoting::testing::greeting::unreachable}, // the folder keeps others out
        {shared, nobody, krx::remoting::testing::greeting::greeted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(krx::remoting::testing::greeting_as(c.uid, c.path), c.seen) << c.path << " as " << c.uid;
    // Opened to everyone, the own-user socket still takes no other user: the server refuses the peer.
    ASSERT_EQ(::chmod(own_folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0666), 0);
    EXPECT_EQ(krx::remoting::testing::greeting_as(nobody, own), krx::remoting::testing::greeting::none);

    krx::remoting::stop_listening();
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_FALSE(std::filesystem::exists(shared));
}

// True when every folder above path lets others pass.
bool reachable_by_others(std::string path) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/')) {
        path.resize(slash);
        if (!(mode_of(path) & S_IXOTH))
            return false;
    }
    return true;
}

// The pid of the process endpoint <pid>.sock in folder, and the owner of that socket; 0 when there is none.
pid_t process_endpoint_in(const std::string& folder, uid_t& owner) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string digits = name.substr(0, name.find('.'));
        struct stat st {};
        if (name == digits + ".sock" && !digits.empty() &&
            digits.find_first_not_of("0123456789") == std::string::npos &&
            ::lstat(entry.path().c_str(), &st) == 0) {
            owner = st.st_uid;
            return static_cast<pid_t>(std::stol(digits));
        }
    }
    return 0;
}

// Two Unix users each activate the local server: each gets one of its own user, listening in that user's own
// folder, and neither is let in at the other's endpoints (the superuser reaches the sockets and is refused).
TEST_F(local_server_activation, the_servers_of_two_users_each_take_their_own_user_only) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv, to run as another user";
    const std::string root = krx::platform::krx_root();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    if (!reachable_by_others(root) || !reachable_by_others(krx::testing::build_program("krxremoting_peer")))
        GTEST_SKIP() << "the scratch folder or the build tree is closed to other users";
    m_roles = {"this user's"};

    com_ptr<ITestServer> mine;
    ASSERT_EQ(activate(mine), S_OK);
    ASSERT_EQ(started_servers().size(), 1u);
    const std::string my_class =
        krx::remoting::class_endpoint_path(APPID_OnDemandServer, krx::remoting::peers::own_user);
    const std::string my_process =
        krx::remoting::endpoint_path_of(static_cast<unsigned long>(started_servers()[0]));
    ASSERT_TRUE(std::filesystem::exists(my_process));
    EXPECT_EQ(mode_of(std::filesystem::path(my_class).parent_path().string()), 0700u);

    krx::testing::peer_process other(
        "/usr/bin/setpriv", {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                             "--clear-groups", krx::testing::build_program("krxremoting_peer"), "activate"});
    ASSERT_EQ(other.read_line(), "activated 0x00000000");
    const std::string other_folder = root + "/users/" + std::to_string(nobody) + "/remoting";
    const std::string other_class =
        other_folder + "/" + krx::platform::to_utf8(text_of(APPID_OnDemandServer)) + ".sock";
    uid_t owner = 0;
    const pid_t other_server = process_endpoint_in(other_folder, owner);
    ASSERT_GT(other_server, 0);
    EXPECT_EQ(owner, nobody);
    EXPECT_NE(other_server, started_servers()[0]);
    struct stat folder {};
    ASSERT_EQ(::lstat(other_folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, nobody);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    const std::string other_process = other_folder + "/" + std::to_string(other_server) + ".sock";

    using krx::remoting::testing::greeting;
    const struct {
        const std::string& path;
        uid_t uid;
        greeting seen;
    } cases[] = {
        {my_class, nobody, greeting::unreachable}, {my_process, nobody, greeting::unreachable},
        {other_class, 0, greeting::none},          {other_process, 0, greeting::none},
        {other_class, nobody, greeting::greeted},  {my_class, 0, greeting::greeted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(krx::remoting::testing::greeting_as(c.uid, c.path), c.seen) << c.path << " as " << c.uid;

    // Released, the other user's server ends as this user's does.
    EXPECT_EQ(other.finish(), 0);
    EXPECT_TRUE(wait_until([&] { return !alive(other_server); }));
}

} // namespace
