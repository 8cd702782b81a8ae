// lom-ws following the active server of two real servers as redundant peers, each in a network namespace of
// its own: it binds both over TLS with its user's client certificate, takes the active one, and follows the
// standby when the active one dies; with neither active it says so until one is activated. On a tree built
// in the active server (the network, subnet, in-band, bandwidth and out-of-band modules with the test
// modules), every operation answers from the server's objects, named by the test UI plug-in LomTestUi.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <test_certificates.h>

#include <krx/testing/scratch.h>
#include <redundancy/state_file.h>
#include <win/registry.h>
#include <win/text.h>

#include <krx/platform/password_hash.h>
#include <win/synch.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace ryn_test {
namespace {

const std::u16string lom_key = u"Software\\Tarnwick\\Krx\\3.0\\LomWS";
const std::u16string remoting_key = u"Software\\Tarnwick\\KRX\\3.0\\Remoting";
// The fault of an id that is no moniker's display name, parsed over the active server.
namespace lom {
constexpr char no_active_server[] = "Active Krx Server not available. Try again later.";
constexpr char16_t reload_event[] = u"Halmoor_LomWs_UserDB_Update";
} // namespace lom
// The system's texts, without the CR LF they end in.
constexpr char bad_id_fault[] = "Invalid syntax";
// The fault of an id that parses but names no object.
constexpr char no_object_fault[] = "No object for moniker";

void set_user_text(const std::u16string& key_path, const std::u16string& name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string text = krx::platform::to_utf16(value);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

class lom_peers : public peer_pair<> {
protected:
    lom_peers() : peer_pair({"lom-peer", "krxlom", "kl", 0x0AE90001}) {} // 10.233.0.1 and .2

    void SetUp() override {
        peer_pair::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pki_folder = std::make_unique<krx::testing::scratch_dir>("lom-pki");
        m_pki = krx::remoting::testing::make_test_pki(
            m_pki_folder->path(), "IP:" + dotted(m_peers[0].address) + ",IP:" + dotted(m_peers[1].address));
    }

    // A peer's store: the interfaces registered, run as a service listening on TLS, redundancy with the
    // other as its one peer; on the first, the web service's settings and its user's client certificate.
    void configure(int index, bool active, bool automatic = true, bool modules = false) {
        namespaced_peer& p = m_peers[index];
        const auto env = p.environment();
        std::vector<std::string> libraries = {"KRX.ps.so", "RYN.ps.so"};
        if (modules)
            libraries.insert(libraries.end(), {"network-proxy.so", "subnet-proxy.so", "bandwidth-proxy.so",
                                               "onchannel-proxy.so", "Offchannel.ps.so"});
        for (const std::string& library : libraries) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
        if (modules) {
            // The modules as run.sh registers them; on the first, the web service's UI plug-in.
            const std::string list = p.root->path() + "/modules.list";
            std::ofstream(list) << build_module_rows({"Tallog", "Network", "Subnet", "Onchannel", "Bandwidth",
                                                      "BandwidthTestModems", "OffchannelTestDriver",
                                                      "Offchannel"});
            auto with_build = env;
            with_build["KRX_BUILD_DIR"] = build_folder().string();
            const auto registered = krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {}, with_build);
            ASSERT_EQ(registered.exit_code, 0) << registered.err;
            if (index == 0)
                in_store(p, [&] {
                    set_text(u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", u"0",
                             (build_folder() / "lib" / "LomTestUi.so").string());
                });
        }
        in_store(p, [&] {
            set_text(u"Software\\Tarnwick\\KRX\\3.0", u"path", p.root->path() + "/");
            set_text(remoting_key, u"Certificate", m_pki.server.certificate);
            set_text(remoting_key, u"PrivateKey", m_pki.server.key);
            set_text(remoting_key, u"CertificateAuthority", m_pki.ca);
            if (index == 0) {
                set_user_text(remoting_key, u"Certificate", m_pki.client.certificate);
                set_user_text(remoting_key, u"PrivateKey", m_pki.client.key);
                set_text(lom_key, u"host", dotted(p.address));
                set_dword(lom_key, u"port", 18080);
                set_dword(lom_key, u"httpauthacl", 0);
                set_text(lom_key + u"\\Krx", u"b", dotted(m_peers[1].address));
                set_text(lom_key + u"\\Krx", u"a", dotted(m_peers[0].address));
                HKEY users = nullptr;
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, (lom_key + u"\\Users").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &users, nullptr);
                RegCloseKey(users);
            }
        });
        // With automatic, each activates itself when alone; the one that was active before starts active.
        write_state_file(index, automatic, active);
    }

    // An operation's answer from the web service, asked from the first peer's namespace: the body (a
    // fault's too), or "HTTP <status>" for an answer without one.
    std::string call(const std::string& element, const std::string& inner) const {
        return post("<d:" + element + ">" + inner + "</d:" + element + ">");
    }
    std::string post(const std::string& parts, const std::string& credentials = "") const {
        const std::string body = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body>" +
                                 parts + "</e:Body></e:Envelope>";
        std::vector<std::string> args = {"netns",
                                         "exec",
                                         m_peers[0].netns,
                                         "curl",
                                         "-s",
                                         "--max-time",
                                         "60",
                                         "-w",
                                         "\nHTTP %{http_code}",
                                         "-H",
                                         "Content-Type: text/xml",
                                         "--data-binary",
                                         body};
        if (!credentials.empty())
            args.insert(args.end(), {"-u", credentials});
        args.push_back("http://" + dotted(m_peers[0].address) + ":18080/");
        const auto result = krx::testing::run_program(ip_program(), args);
        const auto status = result.out.rfind("\nHTTP ");
        if (status == std::string::npos)
            return result.out + result.err;
        const std::string answer = result.out.substr(0, status);
        return answer.empty() ? result.out.substr(status + 1) : answer;
    }

    // The fault text of enum-hubs asked from the first peer's namespace.
    std::string ask() const {
        const std::string body =
            "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body><d:enum-hubs-request>n"
            "</d:enum-hubs-request></e:Body></e:Envelope>";
        const auto result = krx::testing::run_program(
            ip_program(), {"netns", "exec", m_peers[0].netns, "curl", "-s", "--max-time", "60", "-H",
                           "Content-Type: text/xml", "--data-binary", body,
                           "http://" + dotted(m_peers[0].address) + ":18080/"});
        const auto begin = result.out.find("<faultstring>");
        const auto end = result.out.find("</faultstring>");
        if (begin == std::string::npos || end == std::string::npos)
            return result.out;
        return result.out.substr(begin + 13, end - begin - 13);
    }

    // The text after label up to the end of its line in a client's output.
    static std::string line_after(const std::string& text, const std::string& label) {
        const auto at = text.find(label) + label.size();
        return text.substr(at, text.find('\n', at) - at);
    }

    // Both peers configured without the modules (the first active before when first_was_active), started,
    // and each in the state given.
    void start_peers(bool first_was_active, bool automatic, std::uint32_t first_state,
                     std::uint32_t second_state) {
        configure(0, first_was_active, automatic);
        configure(1, false, automatic);
        start(0);
        start(1);
        ASSERT_TRUE(wait_until([&] { return state_bits(m_peers[0].state_path()) == first_state; }))
            << m_peers[0].server->err();
        ASSERT_TRUE(wait_until([&] { return state_bits(m_peers[1].state_path()) == second_state; }))
            << m_peers[1].server->err();
    }

    // The web service started in the first peer's namespace, once its log says so.
    void start_web_service(std::unique_ptr<child_process>& ws) const {
        const namespaced_peer& a = m_peers[0];
        ws = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", a.netns, krx::testing::build_program("lom-ws"), "-c"},
            a.environment(), a.root->path() + "/lom-ws");
        ASSERT_TRUE(wait_until([&] { return log().find("LOM Web Service started") != std::string::npos; }))
            << ws->err() << log();
    }

    // Authentication on, with the users insider and outsider, each with the password "pw" and every
    // privilege bit but no network yet; for in_store on the first peer.
    static void set_users() {
        set_dword(lom_key, u"httpauthacl", 1);
        for (const char* user : {"insider", "outsider"}) {
            krx::platform::password_hash hash;
            ASSERT_TRUE(krx::platform::hash_password("pw", hash, 1000));
            const std::u16string key = lom_key + u"\\Users\\" + krx::platform::to_utf16(user);
            set_text(key, u"password", krx::platform::format_password_hash(hash));
            set_dword(key, u"privileges", 0xFFFFFFFF);
        }
    }

    // Both peers with the modules, the first active with the tree of lom_tree_client built in it and the
    // out-of-band test driver's modulator 1 and demodulator 1 placed on its antenna's converters; built is
    // what the client printed.
    void build_tree(std::string& built) {
        configure(0, true, true, true);
        configure(1, false, true, true);
        start(0);
        start(1);
        namespaced_peer& a = m_peers[0];
        ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
            << a.server->err();
        const auto client = a.first_answer("lom_tree_client", {"build"});
        ASSERT_EQ(client.exit_code, 0) << client.err << a.server->err();
        built = client.out;
        const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
        in_store(a, [&] {
            set_text(driver_key + u"\\Placements", u"m1", "mod,1 " + line_after(built, "up "));
            set_text(driver_key + u"\\Placements", u"d1", "demod,1 " + line_after(built, "down "));
        });
        for (const char* placed : {"Placedm1", "Placedd1"})
            ASSERT_TRUE(wait_until([&] {
                return a.value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", placed)
                           .find("0x00000000") != std::string::npos;
            })) << placed
                << a.server->err();
    }

    // The answers to several requests (each the Body's parts, as post takes them) sent by one curl over
    // kept-alive connections: each a body, or "HTTP <status>" for an answer without one.
    std::vector<std::string> post_all(const std::vector<std::string>& requests,
                                      const std::string& credentials) const {
        constexpr char end[] = "\n--end of answer--";
        std::vector<std::string> args = {"netns", "exec", m_peers[0].netns, "curl"};
        for (const std::string& parts : requests) {
            if (args.size() > 4)
                args.push_back("--next");
            const std::string body = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                     "xmlns:d=\"http://lom.krx.invalid/tarnwick/lom/types.xsd\"><e:Body>" +
                                     parts + "</e:Body></e:Envelope>";
            args.insert(args.end(), {"-s", "--max-time", "60", "-w", std::string("\nHTTP %{http_code}") + end,
                                     "-H", "Content-Type: text/xml", "-u", credentials, "--data-binary", body,
                                     "http://" + dotted(m_peers[0].address) + ":18080/"});
        }
        const auto result = krx::testing::run_program(ip_program(), args);
        std::vector<std::string> answers;
        for (std::size_t from = 0, at; (at = result.out.find(end, from)) != std::string::npos;
             from = at + std::strlen(end)) {
            const std::string one = result.out.substr(from, at - from);
            const auto status = one.rfind("\nHTTP ");
            const std::string answer = one.substr(0, status);
            answers.push_back(answer.empty() ? one.substr(status + 1) : answer);
        }
        answers.resize(requests.size(), "(no answer) " + result.err);
        return answers;
    }

    std::string log() const { return read_file(m_peers[0].root->path() + "/data/Lom/lom-ws-log.txt"); }

    std::unique_ptr<krx::testing::scratch_dir> m_pki_folder;
    krx::remoting::testing::test_pki m_pki;
};

TEST_F(lom_peers, follows_the_active_server_through_a_takeover) {
    ASSERT_NO_FATAL_FAILURE(start_peers(true, true, ryn::state_bits_active, ryn::state_bits_standby));
    namespaced_peer& a = m_peers[0];
    namespaced_peer& b = m_peers[1];

    std::unique_ptr<child_process> ws;
    ASSERT_NO_FATAL_FAILURE(start_web_service(ws));
    const std::string a_text = dotted(a.address);
    const std::string b_text = dotted(b.address);
    EXPECT_NE(log().find("\tbind (" + a_text + ") - mode: Active\n"), std::string::npos) << log();
    EXPECT_NE(log().find("\tbind (" + b_text + ") - mode: Standby\n"), std::string::npos) << log();
    EXPECT_NE(log().find("\tActive KRX set to: " + a_text + "\n"), std::string::npos) << log();
    EXPECT_EQ(ask(), bad_id_fault);

    // The active server dies: the standby, which heard it was active, takes over and the web service
    // follows it.
    ASSERT_TRUE(wait_until(
        [&] { return state_bits(b.state_path(), ryn::peer_table_offset + 12) == ryn::state_bits_active; }));
    a.server->stop(SIGKILL);
    EXPECT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_active; }))
        << b.server->err();
    EXPECT_TRUE(
        wait_until([&] { return log().find("\tActive KRX set to: " + b_text + "\n") != std::string::npos; },
                   std::chrono::seconds(20)))
        << log() << b.server->err() << ws->err();
    // Binds go over the new active server (a loaded standby may step back a while before it stays
    // active: the web service follows each of its notifications).
    EXPECT_TRUE(wait_until([&] { return ask() == bad_id_fault; }, std::chrono::seconds(20))) << log();
    // The dead server is never taken again: its link was let go when the standby reported it
    // disconnected, whether before the standby became active or in the same notification.
    const std::string text = log();
    EXPECT_EQ(text.find("\tActive KRX set to: " + a_text + "\n",
                        text.find("\tActive KRX set to: " + b_text + "\n")),
              std::string::npos)
        << text;
}

// The texts of every element <tag> of an answer, unescaped.
std::vector<std::string> texts(const std::string& xml, const std::string& tag) {
    std::vector<std::string> found;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        std::string text = xml.substr(begin, xml.find(close, begin) - begin);
        for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
            for (std::size_t p = text.find(escaped); p != std::string::npos; p = text.find(escaped, p + 1))
                text.replace(p, escaped.size(), plain);
        found.push_back(text);
    }
    return found;
}

std::string first(const std::string& xml, const std::string& tag) {
    const auto all = texts(xml, tag);
    return all.empty() ? "(no " + tag + ")" : all.front();
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

TEST_F(lom_peers, every_operation_on_the_active_servers_tree) {
    std::string built;
    ASSERT_NO_FATAL_FAILURE(build_tree(built));
    namespaced_peer& a = m_peers[0];
    std::unique_ptr<child_process> ws;
    ASSERT_NO_FATAL_FAILURE(start_web_service(ws));
    ASSERT_NE(log().find("\tActive KRX set to: " + dotted(a.address) + "\n"), std::string::npos) << log();

    // Networks, their hubs and remotes, named by the test plug-in.
    const std::string networks = call("enum-networks-request", "");
    ASSERT_EQ(texts(networks, "name"), std::vector<std::string>{"Network West"}) << networks << log();
    const std::string network = escaped(first(networks, "id"));
    const std::string hubs = call("enum-hubs-request", network);
    EXPECT_EQ(texts(hubs, "name"), std::vector<std::string>{"Site Gateway"}) << hubs;
    const std::string remotes = call("enum-remotes-request", network);
    EXPECT_EQ(texts(remotes, "name"), std::vector<std::string>{"Site Outpost"}) << remotes;
    const std::string hub = escaped(first(hubs, "id"));
    const std::string remote = escaped(first(remotes, "id"));

    const std::string hub_status = call("enum-hubs-status-request", network);
    EXPECT_EQ(first(hub_status, "latitude"), "48500000") << hub_status;
    EXPECT_EQ(first(hub_status, "longitude"), "-2250000") << hub_status;
    EXPECT_EQ(first(hub_status, "alarms"), "0") << hub_status;
    const std::string remote_status = call("enum-remotes-status-request", network);
    EXPECT_EQ(first(remote_status, "ip-subnet"), "10.1.2.0/24") << remote_status;
    EXPECT_EQ(texts(remote_status, "name"), (std::vector<std::string>{"Site Outpost", "Satellite"}))
        << remote_status;
    EXPECT_EQ(texts(remote_status, "switch-status").size(), 1u) << remote_status;
    EXPECT_EQ(first(call("query-remote-status-request", remote), "ip-subnet"), "10.1.2.0/24");
    EXPECT_EQ(first(call("query-hub-status-request", hub), "name"), "Site Gateway");
    // A remote asked as a hub: the empty record.
    const std::string not_hub = call("query-hub-status-request", remote);
    EXPECT_NE(not_hub.find("<id/><name/><alarms>0</alarms></data:query-hub-status-response>"),
              std::string::npos)
        << not_hub;

    // Satellites and pools.
    const std::string satellites = call("enum-satellites-request", network);
    ASSERT_EQ(texts(satellites, "name"), std::vector<std::string>{"Satellite"}) << satellites;
    const std::string pools = call("enum-pools-request", escaped(first(satellites, "id")));
    EXPECT_EQ(texts(pools, "name"), std::vector<std::string>{"Pool"}) << pools;
    EXPECT_EQ(first(pools, "base"), "14010000000") << pools;
    EXPECT_EQ(first(pools, "top"), "14030000000") << pools;

    // The remote's device lists give the test driver's modems on its antenna's converters, named by the
    // test plug-in, and their ids bind in the web service to the modems of the server. Out of band in a
    // status is an SNMP device, which these are not; in the lists it is the out-of-band manager's.
    struct device_case {
        const char* list;
        const char* status_list;
        const char* query;
        const char* id;
        const char* kind;
    };
    const device_case devices[] = {
        {"enum-modulators-request", "enum-modulators-status-request", "query-modulator-status-request",
         "obdrv:mod,1", "Modulator"},
        {"enum-demodulators-request", "enum-demodulators-status-request", "query-demodulator-status-request",
         "obdrv:demod,1", "Demodulator"},
    };
    for (const device_case& c : devices) {
        SCOPED_TRACE(c.id);
        const std::string listed = call(c.list, remote);
        EXPECT_EQ(texts(listed, "id"), std::vector<std::string>{c.id}) << listed << log();
        EXPECT_EQ(texts(listed, "name"), std::vector<std::string>{c.kind}) << listed;
        EXPECT_EQ(texts(listed, "out-of-band"), std::vector<std::string>{"false"}) << listed;
        for (const std::string& status : {call(c.status_list, remote), call(c.query, c.id)}) {
            EXPECT_EQ(texts(status, "id"), std::vector<std::string>{c.id}) << status << log();
            EXPECT_EQ(texts(status, "name"), (std::vector<std::string>{c.kind, "Kind"})) << status;
            EXPECT_EQ(texts(status, "value"), std::vector<std::string>{c.kind}) << status;
            EXPECT_EQ(texts(status, "out-of-band"), std::vector<std::string>{"false"}) << status;
        }
    }
    EXPECT_EQ(first(call("query-modulator-status-request", "obdrv:mod,9"), "faultstring"), no_object_fault);

    // The in-band policy: the fields written are read back, the other fields kept; a refused policy is
    // the in-band service's text.
    const std::string before = call("read-onchannel-policy-request", remote);
    EXPECT_EQ(first(before, "excess"), "0") << before;
    const std::string policy =
        "<policy><excess>1000</excess><minimum>64000</minimum><maximum>512000</maximum>"
        "<enable-load>1</enable-load><enable-scheduled>0</enable-scheduled>"
        "<enable-application>1</enable-application><appplication-policies><type>3</type><enable>1</enable>"
        "<minimum>64000</minimum><maximum>128000</maximum></appplication-policies></policy>";
    const std::string written =
        call("write-onchannel-policy-request", "<site-id>" + remote + "</site-id>" + policy);
    EXPECT_EQ(written.find("Fault"), std::string::npos) << written;
    const std::string after = call("read-onchannel-policy-request", remote);
    EXPECT_EQ(first(after, "excess"), "1000") << after;
    EXPECT_EQ(first(after, "maximum"), "512000") << after;
    EXPECT_EQ(texts(after, "type"), std::vector<std::string>{"3"}) << after;
    std::string refused_policy = policy;
    refused_policy.replace(refused_policy.find("<type>3</type>"), 14, "<type>256</type>");
    const std::string refused =
        call("write-onchannel-policy-request", "<site-id>" + remote + "</site-id>" + refused_policy);
    EXPECT_NE(first(refused, "faultstring"), "(no faultstring)") << refused;
    EXPECT_EQ(first(call("read-onchannel-policy-request", remote), "excess"), "1000");

    // In-band resize and reset reach the remote's in-band subnet, which has no uplink modulator: its
    // text is the fault.
    auto onchannel_switch = [&](const char* rate) {
        return first(post("<d:execute-onchannel-switch-request>" + remote +
                          "</d:execute-onchannel-switch-request><d:execute-onchannel-switch-rate>" + rate +
                          "</d:execute-onchannel-switch-rate>"),
                     "faultstring");
    };
    constexpr char no_modulator[] = "An upstream modulator must be selected before a subnet can be switched";
    EXPECT_EQ(onchannel_switch("256000"), no_modulator);
    EXPECT_EQ(onchannel_switch("0"), no_modulator);
    // The out-of-band manager is bound by its fixed id and called with no channel.
    const std::string no_channel = call("execute-offchannel-switch-request", "");
    EXPECT_NE(no_channel.find("<SOAP-ENV:Body></SOAP-ENV:Body>"), std::string::npos) << no_channel;
    // An out-of-band switch and its revert reach the test driver with the modems the ids name; a
    // modulator the manager was not given is its fault.
    auto offchannel_switch = [&](const char* rate) {
        return call("execute-offchannel-switch-request",
                    std::string("<channels><bitrate>") + rate +
                        "</bitrate><modulator-id>obdrv:mod,1</modulator-id><demodulators-id>"
                        "<items>obdrv:demod,1</items></demodulators-id></channels>");
    };
    EXPECT_EQ(first(offchannel_switch("256000"), "faultstring"),
              "modulator not configured for out of band switching");
    const auto configured = a.client("lom_tree_client", {"configure", "obdrv:mod,1"});
    ASSERT_EQ(configured.out, "ok\n") << configured.err << a.server->err();
    const std::string managed = call("enum-modulators-request", remote);
    EXPECT_EQ(texts(managed, "out-of-band"), std::vector<std::string>{"true"}) << managed;
    const std::string driver_values = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
    struct switch_case {
        const char* rate;
        const char* applied; // the value the driver keeps of its call
        const char* line;    // how its one channel starts: the modulator and whether it is switched
    };
    const switch_case switches[] = {{"256000", "Applied0", "mod,1 1 "}, {"0", "Applied1", "mod,1 0 "}};
    for (const switch_case& c : switches) {
        SCOPED_TRACE(c.rate);
        const std::string answer = offchannel_switch(c.rate);
        EXPECT_NE(answer.find("<SOAP-ENV:Body></SOAP-ENV:Body>"), std::string::npos) << answer << log();
        const std::string applied = a.value(driver_values, c.applied);
        EXPECT_NE(applied.find(c.line), std::string::npos) << applied;
        EXPECT_NE(applied.find(" 1\n"), std::string::npos) << applied; // towards one demodulator
    }

    // Entity properties: creating the string table needs bit 128, which nobody holds until a user is
    // added and the reload event signalled.
    auto write = [&](const std::string& value, const std::string& credentials) {
        return post("<d:write-entity-property-source>" + hub +
                        "</d:write-entity-property-source><d:write-entity-property-name>colour"
                        "</d:write-entity-property-name><d:write-entity-property-value>" +
                        value + "</d:write-entity-property-value>",
                    credentials);
    };
    auto read = [&] {
        return post("<d:read-entity-property-source>" + hub +
                    "</d:read-entity-property-source><d:read-entity-property-name>colour"
                    "</d:read-entity-property-name>");
    };
    EXPECT_EQ(first(read(), "faultstring"), "Error 404: HTTP 404 Not Found");
    EXPECT_EQ(first(write("green", ""), "faultstring"), "Error 403: HTTP 403 Forbidden");
    in_store(a, [&] {
        krx::platform::password_hash hash;
        ASSERT_TRUE(krx::platform::hash_password("pw", hash, 1000));
        set_text(lom_key + u"\\Users\\ops", u"password", krx::platform::format_password_hash(hash));
        set_dword(lom_key + u"\\Users\\ops", u"privileges", 64 | 128);
        HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, lom::reload_event);
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(SetEvent(event));
        CloseHandle(event);
    });
    EXPECT_TRUE(wait_until([&] { return log().find("\tuser table reloaded\n") != std::string::npos; }))
        << log();
    EXPECT_EQ(write("green", "ops:pw").find("Fault"), std::string::npos);
    EXPECT_EQ(first(read(), "data:read-entity-property-value"), "green");
    // The table exists now: a write without the right to create one is carried out.
    EXPECT_EQ(write("blue", "").find("Fault"), std::string::npos);
    EXPECT_EQ(first(read(), "data:read-entity-property-value"), "blue");

    // With authentication on, the network list of a user is an access right: a user with every privilege
    // bit but without the network is refused whatever it names inside it (a site, a modem, a satellite,
    // an entity), and changes nothing; a user with the network is served.
    const std::string network_id = first(networks, "id");
    in_store(a, [&] {
        ASSERT_NO_FATAL_FAILURE(set_users());
        set_text(lom_key + u"\\Users\\insider\\" + krx::platform::to_utf16(network_id), u"name", "West");
        HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, lom::reload_event);
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(SetEvent(event));
        CloseHandle(event);
    });
    auto reloads = [&] {
        const std::string text = log();
        std::size_t count = 0;
        for (std::size_t at = text.find("\tuser table reloaded\n"); at != std::string::npos;
             at = text.find("\tuser table reloaded\n", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return reloads() == 2; })) << log();
    auto element = [](const std::string& name, const std::string& text) {
        return "<d:" + name + ">" + text + "</d:" + name + ">";
    };
    const std::string satellite = escaped(first(satellites, "id"));
    const std::string outsider_policy = "<policy><excess>7</excess></policy>";
    const std::string inside[] = {
        element("enum-hubs-request", network),
        element("enum-hubs-status-request", network),
        element("enum-remotes-request", network),
        element("enum-remotes-status-request", network),
        element("enum-satellites-request", network),
        element("query-hub-status-request", hub),
        element("query-remote-status-request", remote),
        element("enum-pools-request", satellite),
        element("enum-modulators-request", remote),
        element("enum-modulators-status-request", remote),
        element("query-modulator-status-request", "obdrv:mod,1"),
        element("enum-demodulators-request", remote),
        element("enum-demodulators-status-request", remote),
        element("query-demodulator-status-request", "obdrv:demod,1"),
        element("read-onchannel-policy-request", remote),
        element("write-onchannel-policy-request", "<site-id>" + remote + "</site-id>" + outsider_policy),
        element("execute-onchannel-switch-request", remote) + element("execute-onchannel-switch-rate", "0"),
        element("execute-offchannel-switch-request",
                "<channels><bitrate>0</bitrate><modulator-id>obdrv:mod,1</modulator-id></channels>"),
        element("read-entity-property-source", hub) + element("read-entity-property-name", "colour"),
        element("write-entity-property-source", hub) + element("write-entity-property-name", "colour") +
            element("write-entity-property-value", "red"),
        element("delete-entity-property-source", hub) + element("delete-entity-property-name", "colour"),
    };
    for (const std::string& request : inside) {
        SCOPED_TRACE(request);
        EXPECT_NE(post(request, "outsider:pw").find("Error 403"), std::string::npos)
            << post(request, "outsider:pw");
    }
    EXPECT_EQ(texts(post(element("enum-networks-request", ""), "outsider:pw"), "name"),
              std::vector<std::string>{});
    EXPECT_EQ(texts(post(element("enum-networks-request", ""), "insider:pw"), "id"),
              std::vector<std::string>{network_id});
    // Nothing the outsider asked was changed.
    EXPECT_EQ(first(post(element("read-onchannel-policy-request", remote), "insider:pw"), "excess"), "1000");
    EXPECT_EQ(first(post(element("read-entity-property-source", hub) +
                             element("read-entity-property-name", "colour"),
                         "insider:pw"),
                    "data:read-entity-property-value"),
              "blue");
    for (const std::string& request : inside) {
        SCOPED_TRACE(request);
        const std::string answer = post(request, "insider:pw");
        EXPECT_EQ(answer.find("Error 403"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Error 401"), std::string::npos) << answer;
    }
}

// The spellings of an id that the servers' monikers also parse: the letters in upper case, and the last
// number with leading zeros.
std::vector<std::string> spellings(const std::string& id, bool upper_case) {
    std::vector<std::string> forms = {id};
    if (upper_case) {
        std::string upper = id;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        forms.push_back(upper);
    }
    const std::size_t last = id.find_last_of("0123456789");
    if (last != std::string::npos) {
        std::size_t first = last;
        while (first > 0 && std::isdigit(static_cast<unsigned char>(id[first - 1])))
            --first;
        forms.push_back(id.substr(0, first) + "00" + id.substr(first));
    }
    return forms;
}

// With authentication on, the network list of a user is an access right over everything inside a network:
// a user who sees another network is refused (403) every operation on every object of the tree's network,
// whatever its kind (its sites and group; its satellite, transponder and pool; the antenna, its converters
// and modems; an antenna of its satellite in no site; the subnet) and by every spelling of its id that names
// it, and changes nothing; its own network's objects and an object that lies in no network are served.
TEST_F(lom_peers, objects_of_a_network_the_user_may_not_see_are_refused_by_every_id_that_names_them) {
    std::string built;
    ASSERT_NO_FATAL_FAILURE(build_tree(built));
    namespaced_peer& a = m_peers[0];
    const auto other = a.client("lom_tree_client", {"network", "East"});
    ASSERT_EQ(other.exit_code, 0) << other.err << a.server->err();
    const std::string west = line_after(built, "network ");
    const std::string east = line_after(other.out, "network ");
    in_store(a, [&] {
        ASSERT_NO_FATAL_FAILURE(set_users());
        set_text(lom_key + u"\\Users\\insider\\" + krx::platform::to_utf16(west), u"name", "West");
        set_text(lom_key + u"\\Users\\outsider\\" + krx::platform::to_utf16(east), u"name", "East");
    });
    std::unique_ptr<child_process> ws;
    ASSERT_NO_FATAL_FAILURE(start_web_service(ws));
    ASSERT_TRUE(wait_until([&] {
        return log().find("\tActive KRX set to: " + dotted(a.address) + "\n") != std::string::npos;
    })) << log();

    auto element = [](const std::string& name, const std::string& text) {
        return "<d:" + name + ">" + text + "</d:" + name + ">";
    };
    auto read_property = [&](const std::string& id) {
        return element("read-entity-property-source", escaped(id)) +
               element("read-entity-property-name", "colour");
    };
    auto write_property = [&](const std::string& id, const std::string& value) {
        return element("write-entity-property-source", escaped(id)) +
               element("write-entity-property-name", "colour") +
               element("write-entity-property-value", value);
    };
    // Every object of West by kind; each with a string table ("colour" = "blue", written by the insider)
    // when it has properties.
    struct object_case {
        const char* kind;
        std::string id;
        bool properties;
        bool upper_case; // its moniker class reads the letters of its ids in either case
    };
    const object_case objects[] = {
        {"network", west, true, true},
        {"group", line_after(built, "field "), true, true},
        {"hub", line_after(built, "gateway "), true, true},
        {"remote", line_after(built, "outpost "), true, true},
        {"satellite", line_after(built, "satellite "), true, true},
        {"transponder", line_after(built, "transponder "), true, true},
        {"pool", line_after(built, "pool "), true, true},
        {"antenna", line_after(built, "antenna "), true, true},
        {"antenna in no site", line_after(built, "spare "), true, true},
        {"up-converter", line_after(built, "up "), true, true},
        {"down-converter", line_after(built, "down "), true, true},
        {"subnet", line_after(built, "subnet "), false, false},
        {"modulator", "obdrv:mod,1", false, false},
        {"demodulator", "obdrv:demod,1", false, false},
    };
    std::vector<std::string> writes;
    for (const object_case& o : objects)
        writes.push_back(write_property(o.id, "blue"));
    post_all(writes, "insider:pw");
    std::vector<std::string> reads;
    for (const object_case& o : objects)
        reads.push_back(read_property(o.id));
    const std::vector<std::string> before = post_all(reads, "insider:pw");
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        if (objects[i].properties) {
            EXPECT_EQ(first(before[i], "data:read-entity-property-value"), "blue")
                << objects[i].kind << " " << objects[i].id << ": " << before[i];
        }
    }
    const std::string remote = escaped(objects[3].id);
    const std::string policy_before =
        first(post(element("read-onchannel-policy-request", remote), "insider:pw"), "excess");
    const std::string driver_values = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
    const std::string applied_before = a.value(driver_values, "Applied");

    // Every operation that names an object, on every spelling of every object's id; the out-of-band switch
    // once by its modulator and once by a demodulator beside a modulator of no network.
    const std::vector<std::function<std::string(const std::string&)>> operations = {
        [&](const std::string& id) { return element("enum-hubs-request", id); },
        [&](const std::string& id) { return element("enum-hubs-status-request", id); },
        [&](const std::string& id) { return element("enum-remotes-request", id); },
        [&](const std::string& id) { return element("enum-remotes-status-request", id); },
        [&](const std::string& id) { return element("enum-satellites-request", id); },
        [&](const std::string& id) { return element("query-hub-status-request", id); },
        [&](const std::string& id) { return element("query-remote-status-request", id); },
        [&](const std::string& id) { return element("enum-pools-request", id); },
        [&](const std::string& id) { return element("enum-modulators-request", id); },
        [&](const std::string& id) { return element("enum-modulators-status-request", id); },
        [&](const std::string& id) { return element("query-modulator-status-request", id); },
        [&](const std::string& id) { return element("enum-demodulators-request", id); },
        [&](const std::string& id) { return element("enum-demodulators-status-request", id); },
        [&](const std::string& id) { return element("query-demodulator-status-request", id); },
        [&](const std::string& id) { return element("read-onchannel-policy-request", id); },
        [&](const std::string& id) {
            return element("write-onchannel-policy-request",
                           "<site-id>" + id + "</site-id><policy><excess>7</excess></policy>");
        },
        [&](const std::string& id) {
            return element("execute-onchannel-switch-request", id) +
                   element("execute-onchannel-switch-rate", "0");
        },
        [&](const std::string& id) {
            return element("execute-offchannel-switch-request",
                           "<channels><bitrate>0</bitrate><modulator-id>" + id +
                               "</modulator-id></channels>");
        },
        [&](const std::string& id) {
            return element("execute-offchannel-switch-request",
                           "<channels><bitrate>0</bitrate><modulator-id>obdrv:mod,2</modulator-id>"
                           "<demodulators-id><items>" +
                               id + "</items></demodulators-id></channels>");
        },
        [&](const std::string& id) {
            return element("read-entity-property-source", id) +
                   element("read-entity-property-name", "colour");
        },
        [&](const std::string& id) {
            return element("write-entity-property-source", id) +
                   element("write-entity-property-name", "colour") +
                   element("write-entity-property-value", "red");
        },
        [&](const std::string& id) {
            return element("delete-entity-property-source", id) +
                   element("delete-entity-property-name", "colour");
        },
    };
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        const object_case& o = objects[i];
        for (const std::string& form : spellings(o.id, o.upper_case)) {
            SCOPED_TRACE(std::string(o.kind) + " " + form);
            // The spelling names the object: the insider reads what it reads by the id itself.
            EXPECT_EQ(post_all({read_property(form)}, "insider:pw").front(), before[i]);
            std::vector<std::string> requests;
            for (const auto& operation : operations)
                requests.push_back(operation(escaped(form)));
            const std::vector<std::string> answers = post_all(requests, "outsider:pw");
            for (std::size_t r = 0; r < requests.size(); ++r)
                EXPECT_NE(answers[r].find("Error 403"), std::string::npos) << requests[r] << "\n"
                                                                           << answers[r];
        }
    }

    // Nothing was changed.
    EXPECT_EQ(post_all(reads, "insider:pw"), before);
    EXPECT_EQ(first(post(element("read-onchannel-policy-request", remote), "insider:pw"), "excess"),
              policy_before);
    EXPECT_EQ(a.value(driver_values, "Applied"), applied_before);

    // The outsider's own network is served, and so is a modulator that lies in no network.
    const std::string hubs = post(element("enum-hubs-request", escaped(east)), "outsider:pw");
    EXPECT_EQ(texts(hubs, "name"), std::vector<std::string>{"Site Harbour"}) << hubs;
    const std::string harbour = first(hubs, "id");
    EXPECT_EQ(post(write_property(harbour, "green"), "outsider:pw").find("Fault"), std::string::npos);
    EXPECT_EQ(first(post(read_property(harbour), "outsider:pw"), "data:read-entity-property-value"), "green");
    const std::string loose = post(element("query-modulator-status-request", "obdrv:mod,2"), "outsider:pw");
    EXPECT_EQ(texts(loose, "id"), std::vector<std::string>{"obdrv:mod,2"}) << loose;
}

TEST_F(lom_peers, answers_that_no_server_is_active_until_one_is_activated) {
    ASSERT_NO_FATAL_FAILURE(start_peers(false, false, ryn::state_bits_standby, ryn::state_bits_standby));
    namespaced_peer& b = m_peers[1];

    std::unique_ptr<child_process> ws;
    ASSERT_NO_FATAL_FAILURE(start_web_service(ws));
    EXPECT_EQ(ask(), lom::no_active_server) << log();

    // The second server is activated: the web service follows it from its notification.
    const auto activated = b.client("onchannel_subnet_client", {"activate"});
    ASSERT_EQ(activated.out, "ok\n") << activated.err << b.server->err();
    EXPECT_TRUE(wait_until([&] {
        return log().find("\tActive KRX set to: " + dotted(b.address) + "\n") != std::string::npos;
    })) << log();
    EXPECT_EQ(ask(), bad_id_fault);
    // The fault's log line has no blank line after it.
    EXPECT_NE(log().find("\tInvalid syntax\n"), std::string::npos) << log();
    EXPECT_EQ(log().find('\r'), std::string::npos) << log();
}

} // namespace
} // namespace ryn_test
