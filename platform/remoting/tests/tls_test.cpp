// Calls between two real processes over TLS on loopback: this test and krxremoting_tls_peer.
#include "test_certificates.h"
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using krx::com::com_ptr;
using krx::remoting::testing::certificate_files;
using krx::remoting::testing::recording_sink;
using krx::remoting::testing::test_pki;
using krx::testing::eventually;
using krx::testing::peer_process;

namespace {

constexpr HRESULT server_unavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
constexpr const char16_t* remoting_key = u"Software\\Tarnwick\\KRX\\3.0\\Remoting";

// Loopback addresses of this process's own: the server's, one nothing listens on, and one the server's
// certificate does not name.
const std::string server_address = krx::testing::loopback_address(2);
const std::string silent_address = krx::testing::loopback_address(3);
const std::string elsewhere_address = krx::testing::loopback_address(9);

// The certificates, the server's for server_address.
test_pki make_pki(const std::string& folder) {
    return krx::remoting::testing::make_test_pki(folder, "IP:" + server_address);
}

// The TLS peer serving on server_address.
class tls_server : public peer_process {
public:
    explicit tls_server(const test_pki& pki)
        : peer_process("krxremoting_tls_peer",
                       {"server", pki.server.certificate, pki.server.key, pki.ca, server_address}) {
        std::string line = read_line();
        m_port = static_cast<unsigned short>(line.empty() ? 0 : std::stoul(line));
    }
    unsigned short port() const { return m_port; }
    std::string endpoint() const { return krx::remoting::tls_endpoint(server_address, m_port); }

private:
    unsigned short m_port = 0;
};

void set_text(HKEY root, const char16_t* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, remoting_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value.empty()) {
        RegDeleteValueW(key, name);
    } else {
        std::u16string text = krx::platform::to_utf16(value);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

void set_port(DWORD port) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, remoting_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD value = port;
    ASSERT_EQ(RegSetValueExW(key, u"Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// This user's client certificate in the store (none: empty files).
void use_client_certificate(const certificate_files& files) {
    set_text(HKEY_CURRENT_USER, u"Certificate", files.certificate);
    set_text(HKEY_CURRENT_USER, u"PrivateKey", files.key);
}

int tcp_connect(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, server_address.c_str(), &address.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the socket is closed by the other side (end or reset) within a generous while, nothing read.
bool closed_by_peer(int fd) {
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

// A client of our own making that shakes hands with the server and waits for its first bytes: what a
// peer outside the runtime can get out of the server.
struct raw_client_result {
    bool handshake = false; // the client finished its side of the handshake
    int received = 0;       // bytes the server sent after it
};

raw_client_result raw_client(unsigned short port, const std::string& ca, const certificate_files* client,
                             bool tls12_only) {
    raw_client_result result;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, ca.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (tls12_only)
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    if (client) {
        SSL_CTX_use_certificate_file(context, client->certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, client->key.c_str(), SSL_FILETYPE_PEM);
    }
    int fd = tcp_connect(port);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    result.handshake = SSL_connect(ssl) == 1;
    if (result.handshake) {
        // A greeting and a call for a class object, as the runtime would send them.
        const unsigned char hello[] = {6, 0, 0, 0, 1, 1, 0, 0, 0, 'x'};
        SSL_write(ssl, hello, sizeof hello);
        char buffer[256];
        int n = SSL_read(ssl, buffer, sizeof buffer);
        result.received = n > 0 ? n : 0;
    }
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return result;
}

class tls_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_interfaces_register_interfaces();
        s_folder = new krx::testing::scratch_dir("krx-tls");
        s_pki = new test_pki(make_pki(s_folder->path()));
        s_server = new tls_server(*s_pki);
    }
    static void TearDownTestSuite() {
        // A clean exit of the server also lets a sanitizer build check it for leaks.
        EXPECT_EQ(s_server->finish(), 0);
        delete s_server;
        delete s_pki;
        delete s_folder;
    }
    void SetUp() override {
        ASSERT_NE(s_server->port(), 0);
        set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", s_pki->ca);
        use_client_certificate(s_pki->client);
        set_port(s_server->port());
    }

    com_ptr<ITestServer> connect_server() {
        com_ptr<IClassFactory> factory;
        com_ptr<ITestServer> server;
        EXPECT_EQ(krx::remoting::get_class_object(s_server->endpoint(), CLSID_TestServer, IID_IClassFactory,
                                                  factory.put_void()),
                  S_OK);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, server.put_void()), S_OK);
        }
        return server;
    }

    static krx::testing::scratch_dir* s_folder;
    static test_pki* s_pki;
    static tls_server* s_server;
};

krx::testing::scratch_dir* tls_test::s_folder = nullptr;
test_pki* tls_test::s_pki = nullptr;
tls_server* tls_test::s_server = nullptr;

TEST_F(tls_test, a_call_round_trips_as_the_user_the_certificate_names) {
    com_ptr<ITestArgs2> args;
    ASSERT_EQ(krx::remoting::get_class_object(s_server->endpoint(), CLSID_TestArgs, IID_ITestArgs2,
                                              args.put_void()),
              S_OK);
    BSTR text = SysAllocStringLen(u"a\0b", 3);
    BSTR copy = nullptr;
    LPWSTR wide = nullptr;
    ASSERT_EQ(args->EchoText(text, u"wide", &copy, &wide), S_OK);
    EXPECT_EQ(std::u16string(copy, SysStringLen(copy)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(std::u16string(wide), u"wide");
    SysFreeString(text);
    SysFreeString(copy);
    CoTaskMemFree(wide);

    LPWSTR sid = nullptr;
    ASSERT_EQ(args->CallerSid(&sid), S_OK);
    EXPECT_EQ(krx::platform::to_utf8(sid), "S-1-22-1-" + std::to_string(::geteuid()));
    CoTaskMemFree(sid);
}

TEST_F(tls_test, sinks_are_called_back_and_references_come_home) {
    com_ptr<ITestServer> server = connect_server();
    ASSERT_TRUE(server);
    // Called back during the call, over the connection this process opened, and after it.
    com_ptr<recording_sink> sink = com_ptr<recording_sink>::attach(recording_sink::make());
    ASSERT_EQ(server->CallSink(sink.get(), 7), S_OK);
    ASSERT_EQ(server->Advise(sink.get()), S_OK);
    ASSERT_EQ(server->FireLater(5), S_OK);
    auto events = sink->wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].value, 7);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(events[1].value, 5);

    // Each side's objects come home as themselves.
    com_ptr<ITestSink> back;
    ASSERT_EQ(server->Bounce(IID_ITestSink, sink.get(), back.put_void()), S_OK);
    EXPECT_EQ(back.get(), static_cast<ITestSink*>(sink.get()));
    back.reset();
    com_ptr<ITestArgs> object;
    ASSERT_EQ(server->NewObject(object.put()), S_OK);
    BOOL own = FALSE;
    ASSERT_EQ(server->IsOwnObject(object.get(), &own), S_OK);
    EXPECT_TRUE(own);

    ASSERT_EQ(server->Advise(nullptr), S_OK);
    EXPECT_TRUE(eventually([] { return krx::remoting::exported_object_count() == 0; }));
}

TEST_F(tls_test, references_cross_between_the_transports_only_where_the_owner_is_reachable) {
    com_ptr<ITestServer> remote = connect_server();
    ASSERT_TRUE(remote);
    com_ptr<ITestArgs> remote_object;
    ASSERT_EQ(remote->NewObject(remote_object.put()), S_OK);

    // A process of this machine, reached over its Unix socket.
    peer_process third("krxremoting_peer", {"server"});
    std::string third_endpoint = third.read_line();
    ASSERT_FALSE(third_endpoint.empty());
    com_ptr<ITestServer> local;
    {
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(krx::remoting::get_class_object(third_endpoint, CLSID_TestServer, IID_IClassFactory,
                                                  factory.put_void()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, local.put_void()), S_OK);
    }
    // The other machine's object passed on to it: it connects there over TLS, as its user, and calls.
    LONG twice = 0;
    ASSERT_EQ(local->Relay(remote_object.get(), 21, &twice), S_OK);
    EXPECT_EQ(twice, 42);

    // A local object passed to the other machine: that machine could only reach it by a Unix path of its
    // own, so it does not go.
    com_ptr<ITestArgs> local_object;
    ASSERT_EQ(local->NewObject(local_object.put()), S_OK);
    LONG relayed = 0;
    EXPECT_EQ(remote->Relay(local_object.get(), 1, &relayed), server_unavailable);
    // Our own object goes, as "the sender", and is called back over this connection.
    com_ptr<ITestArgs> own = com_ptr<ITestArgs>::attach(krx::remoting::testing::make_args_object());
    ASSERT_EQ(remote->Relay(own.get(), 4, &relayed), S_OK);
    EXPECT_EQ(relayed, 8);
    local.reset();
    local_object.reset();
    EXPECT_EQ(third.finish(), 0);
}

TEST_F(tls_test, activation_on_a_named_host_reaches_the_registered_class) {
    std::u16string host = krx::platform::to_utf16(server_address);
    COSERVERINFO info{0, host.data(), nullptr, 0};
    MULTI_QI result{&IID_ITestServer, nullptr, E_FAIL};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_TestServer, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &result), S_OK);
    ASSERT_EQ(result.hr, S_OK);
    com_ptr<ITestServer> server = com_ptr<ITestServer>::attach(static_cast<ITestServer*>(result.pItf));
    LONG live = 0;
    EXPECT_EQ(server->LiveObjects(&live), S_OK);

    // Nothing listens on this address: refused at once.
    std::u16string silent_host = krx::platform::to_utf16(silent_address);
    COSERVERINFO nobody{0, silent_host.data(), nullptr, 0};
    MULTI_QI none{&IID_ITestServer, nullptr, E_FAIL};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CoCreateInstanceEx(CLSID_TestServer, nullptr, CLSCTX_REMOTE_SERVER, &nobody, 1, &none),
              server_unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(none.pItf, nullptr);
}

TEST_F(tls_test, a_server_whose_certificate_names_another_address_is_refused) {
    test_pki other =
        krx::remoting::testing::make_test_pki(s_folder->path() + "/elsewhere", "IP:" + elsewhere_address);
    tls_server server(other);
    ASSERT_NE(server.port(), 0);
    set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", other.ca);
    use_client_certificate(other.client);
    com_ptr<IUnknown> object;
    EXPECT_EQ(
        krx::remoting::get_class_object(server.endpoint(), CLSID_TestArgs, IID_IUnknown, object.put_void()),
        E_ACCESSDENIED);
    EXPECT_EQ(server.finish(), 0);
}

// Peers the server refuses: the runtime's client gets E_ACCESSDENIED, a client of our own gets nothing.
TEST_F(tls_test, peers_without_a_valid_certificate_are_refused) {
    struct row {
        const char* name;
        const certificate_files* files; // null: none
        bool tls12_only;
    };
    const certificate_files none{};
    const row rows[] = {
        {"no certificate", nullptr, false},
        {"another authority", &s_pki->stranger, false},
        {"a name that is no user", &s_pki->no_user, false},
        {"expired", &s_pki->expired, false},
        {"TLS 1.2 only", &s_pki->client, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        raw_client_result raw = raw_client(s_server->port(), s_pki->ca, r.files, r.tls12_only);
        EXPECT_EQ(raw.received, 0);
        if (r.tls12_only)
            continue;
        use_client_certificate(r.files ? *r.files : none);
        auto out = krx::testing::run_program("krxremoting_tls_peer", {"client", s_server->endpoint()});
        EXPECT_EQ(out.out, "0x80070005\n") << out.err;
        EXPECT_EQ(out.exit_code, 0) << out.err;
    }
    // The same client with the right certificate is served, by the raw client and the runtime.
    raw_client_result good = raw_client(s_server->port(), s_pki->ca, &s_pki->client, false);
    EXPECT_TRUE(good.handshake);
    EXPECT_GT(good.received, 0);
    use_client_certificate(s_pki->client);
    EXPECT_EQ(krx::testing::run_program("krxremoting_tls_peer", {"client", s_server->endpoint()}).out,
              "0x00000000\n");
    // A client key that others may read is not used.
    std::filesystem::path open_key = s_folder->path() + "/open.key";
    std::filesystem::copy_file(s_pki->client.key, open_key,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(open_key.c_str(), 0644);
    use_client_certificate({s_pki->client.certificate, open_key.string()});
    EXPECT_EQ(krx::testing::run_program("krxremoting_tls_peer", {"client", s_server->endpoint()}).out,
              "0x80070005\n");
}

TEST_F(tls_test, garbage_or_silence_before_the_handshake_holds_up_only_that_connection) {
    com_ptr<ITestServer> server = connect_server();
    ASSERT_TRUE(server);
    int silent = tcp_connect(s_server->port());
    ASSERT_GE(silent, 0);
    int garbage = tcp_connect(s_server->port());
    ASSERT_GE(garbage, 0);
    const char junk[] = "\x05\x00\x00\x00\x01hello, is anyone there?\r\n\r\n";
    ASSERT_GT(::send(garbage, junk, sizeof junk, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(closed_by_peer(garbage));
    ::close(garbage);
    // While a peer says nothing, others shake hands and call.
    raw_client_result other = raw_client(s_server->port(), s_pki->ca, &s_pki->client, false);
    EXPECT_GT(other.received, 0);
    LONG live = 0;
    EXPECT_EQ(server->LiveObjects(&live), S_OK);
    ::close(silent);
}

// A UI-like thread's wait hook for the handshake test: notes whether the descriptor was ready when asked
// to wait, lets `on_wait` act once, then waits for the descriptor.
struct handshake_hook {
    std::atomic<int> calls{0};
    std::atomic<int> ready_at_once{0};
    std::atomic<int> unready{0};
    std::function<void()> on_wait;
    std::mutex lock;
    std::condition_variable called;

    static void wait(int fd, void* context) {
        auto* self = static_cast<handshake_hook*>(context);
        {
            std::lock_guard<std::mutex> hold(self->lock);
            ++self->calls;
        }
        self->called.notify_all();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1)
            ++self->ready_at_once;
        if (auto act = std::exchange(self->on_wait, nullptr))
            act();
        if (::poll(&p, 1, 60000) != 1)
            ++self->unready;
    }

    // Waits until the hook has been called more than `seen` times; false after a generous while.
    bool wait_for_call_after(int seen) {
        std::unique_lock<std::mutex> hold(lock);
        return called.wait_for(hold, std::chrono::seconds(30), [&] { return calls > seen; });
    }
};

// Relays one connection from a listener on server_address to the server, handing the server's bytes on
// only once the client's hook has been called since the last hand-over: a client that waited for them
// anywhere but in its hook would wait a long while, and the relay counts that.
class hook_paced_relay {
public:
    hook_paced_relay(unsigned short server_port, handshake_hook& hook) : m_hook(hook), m_seen(hook.calls) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, server_address.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (m_listener >= 0 &&
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            m_stop[0] = m_stop[1] = -1;
        m_thread = std::thread([this, server_port] { run(server_port); });
    }
    ~hook_paced_relay() {
        [[maybe_unused]] ssize_t written = ::write(m_stop[1], "x", 1);
        m_thread.join();
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    std::string endpoint() const { return krx::remoting::tls_endpoint(server_address, m_port); }
    // Hand-overs of the server's bytes, and those the client did not wait for in its hook.
    int handed_over() const { return m_handed_over; }
    int unpaced() const { return m_unpaced; }

private:
    void run(unsigned short server_port) {
        pollfd accepting[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(accepting, 2, -1) <= 0 || (accepting[1].revents & POLLIN))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = tcp_connect(server_port);
        char buffer[16384];
        for (bool open = client >= 0 && server >= 0; open;) {
            pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(p, 3, -1) <= 0 || (p[2].revents & POLLIN))
                break;
            for (int side = 0; side < 2 && open; ++side) {
                if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(p[side].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                if (side == 1) {
                    if (!m_hook.wait_for_call_after(m_seen))
                        ++m_unpaced;
                    ++m_handed_over;
                    // The waits so far end with these bytes; a wait that starts after them is a new one.
                    m_seen = m_hook.calls;
                }
                open = ::send(p[1 - side].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
        for (int fd : {client, server})
            if (fd >= 0)
                ::close(fd);
    }

    handshake_hook& m_hook;
    int m_seen; // the hook's calls before the last hand-over
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    unsigned short m_port = 0;
    std::atomic<int> m_handed_over{0};
    std::atomic<int> m_unpaced{0};
    std::thread m_thread;
};

TEST_F(tls_test, a_bound_thread_shakes_hands_in_its_wait_hook) {
    // A listener that never answers the handshake: the client waits for it in the hook, which ends the wait
    // by dropping the connection.
    const std::string quiet_address = krx::testing::loopback_address(5);
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, quiet_address.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string quiet = krx::remoting::tls_endpoint(quiet_address, ntohs(address.sin_port));

    std::thread ui([&] {
        handshake_hook hook;
        krx::remoting::set_wait_hook(&handshake_hook::wait, &hook);
        ASSERT_EQ(krx::remoting::bind_thread(), S_OK);
        hook.on_wait = [&] {
            int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
                ::close(accepted);
        };
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(
            krx::remoting::get_class_object(quiet, CLSID_TestServer, IID_IClassFactory, factory.put_void()),
            server_unavailable);
        EXPECT_GE(hook.calls, 1);
        EXPECT_EQ(hook.ready_at_once, 0) << "the hook was asked to wait for nothing";
        EXPECT_EQ(hook.unready, 0);

        // A real server, whose bytes come only while the hook waits: the handshake and the call both wait
        // in the hook, and the call goes through.
        {
            hook_paced_relay relay(s_server->port(), hook);
            EXPECT_EQ(krx::remoting::get_class_object(relay.endpoint(), CLSID_TestServer, IID_IClassFactory,
                                                      factory.put_void()),
                      S_OK);
            EXPECT_GE(relay.handed_over(), 2) << "a handshake's answer and a call's reply";
            EXPECT_EQ(relay.unpaced(), 0) << "the client waited for the server outside its hook";
            EXPECT_EQ(hook.unready, 0);
            factory = nullptr;
        }
        krx::remoting::set_wait_hook(nullptr, nullptr);
        krx::remoting::unbind_thread();
    });
    ui.join();
    ::close(listener);
}

TEST(tls_settings, a_server_with_unusable_files_does_not_listen) {
    krx::testing::scratch_dir folder("krx-tls-settings");
    test_pki pki = make_pki(folder.path());
    std::string open_key = folder.path() + "/open.key";
    std::filesystem::copy_file(pki.server.key, open_key);
    ::chmod(open_key.c_str(), 0640);
    struct row {
        krx::remoting::tls_settings settings;
        const char* reason;
    };
    const row rows[] = {
        {{pki.server.certificate, open_key, pki.ca, 0, server_address}, "open to group or others"},
        {{pki.server.certificate, folder.path() + "/missing.key", pki.ca, 0, server_address},
         "cannot read the private key"},
        {{pki.server.certificate, pki.client.key, pki.ca, 0, server_address}, "cannot load the private key"},
        {{pki.server.certificate, pki.server.key, folder.path() + "/missing.pem", 0, server_address},
         "cannot load the certificate authority"},
        {{pki.server.certificate, pki.server.key, "", 0, server_address}, "must all be set"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        std::string error;
        EXPECT_TRUE(FAILED(krx::remoting::listen_tls(r.settings, error)));
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        // A path may be named; nothing of a key's content is.
        EXPECT_EQ(error.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST(tls_settings, the_machine_settings_are_all_or_nothing_with_a_real_port) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, remoting_key);
    krx::remoting::tls_settings settings;
    std::string error;
    EXPECT_EQ(krx::remoting::read_server_settings(settings, error), S_FALSE);
    EXPECT_EQ(settings.port, krx::remoting::default_tls_port);

    set_text(HKEY_LOCAL_MACHINE, u"Certificate", "/srv/krx/server.pem");
    EXPECT_TRUE(FAILED(krx::remoting::read_server_settings(settings, error)));
    EXPECT_NE(error.find("must all be set"), std::string::npos) << error;

    set_text(HKEY_LOCAL_MACHINE, u"PrivateKey", "/srv/krx/server.key");
    set_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", "/srv/krx/ca.pem");
    // A Port that is no port number is refused, not replaced by the default.
    set_text(HKEY_LOCAL_MACHINE, u"Port", "4242");
    error.clear();
    EXPECT_TRUE(FAILED(krx::remoting::read_server_settings(settings, error)));
    EXPECT_NE(error.find("Port must be"), std::string::npos) << error;
    set_port(70000);
    error.clear();
    EXPECT_TRUE(FAILED(krx::remoting::read_server_settings(settings, error)));
    EXPECT_NE(error.find("Port must be"), std::string::npos) << error;

    set_port(4242);
    krx::remoting::tls_settings read;
    EXPECT_EQ(krx::remoting::read_server_settings(read, error), S_OK);
    EXPECT_EQ(read.port, 4242);
    EXPECT_EQ(read.certificate, "/srv/krx/server.pem");
    EXPECT_EQ(read.private_key, "/srv/krx/server.key");
    EXPECT_EQ(read.certificate_authority, "/srv/krx/ca.pem");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, remoting_key);
}

} // namespace
