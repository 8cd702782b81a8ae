// lom-ws following the active server of two real servers as redundant peers, each in a network namespace of
// its own: it binds both over TLS with its user's client certificate, takes the active one, and follows the
// standby when the active one dies.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <test_certificates.h>

#include <krx/testing/scratch.h>
#include <redundancy/state_file.h>
#include <win/registry.h>
#include <win/text.h>

#include <csignal>

namespace ryn_test {
namespace {

const std::u16string lom_key = u"Software\\Tarnwick\\Krx\\3.0\\LomWS";
const std::u16string remoting_key = u"Software\\Tarnwick\\KRX\\3.0\\Remoting";
// The fault of an id that is no moniker's display name, parsed over the active server.
namespace lom {
constexpr char no_active_server[] = "Active Krx Server not available. Try again later.";
}
constexpr char bad_id_fault[] = "Invalid syntax&#xD;\n";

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
    void configure(int index, bool active, bool automatic = true) {
        namespaced_peer& p = m_peers[index];
        const auto env = p.environment();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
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
        // Both activate themselves when alone; the one that was active before starts active.
        write_state_file(index, true, active);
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

    std::string log() const { return read_file(m_peers[0].root->path() + "/data/Lom/lom-ws-log.txt"); }

    std::unique_ptr<krx::testing::scratch_dir> m_pki_folder;
    krx::remoting::testing::test_pki m_pki;
};

TEST_F(lom_peers, follows_the_active_server_through_a_takeover) {
    configure(0, true);
    configure(1, false);
    start(0);
    start(1);
    namespaced_peer& a = m_peers[0];
    namespaced_peer& b = m_peers[1];
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();

    child_process ws(ip_program(), {"netns", "exec", a.netns, krx::testing::build_program("lom-ws"), "-c"},
                     a.environment(), a.root->path() + "/lom-ws");
    ASSERT_TRUE(wait_until([&] { return log().find("LOM Web Service started") != std::string::npos; }))
        << ws.err() << log();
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
        << log() << b.server->err() << ws.err();
    EXPECT_EQ(ask(), bad_id_fault);
    // The dead server's link was let go when the standby reported it disconnected, before the standby
    // became the active one.
    const std::string text = log();
    const auto cleared = text.find("\tActive KRX cleared\n");
    EXPECT_NE(cleared, std::string::npos) << text;
    EXPECT_LT(cleared, text.find("\tActive KRX set to: " + b_text + "\n")) << text;
}

TEST_F(lom_peers, answers_that_no_server_is_active_until_one_is_activated) {
    configure(0, false, false);
    configure(1, false, false);
    start(0);
    start(1);
    namespaced_peer& a = m_peers[0];
    namespaced_peer& b = m_peers[1];
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_standby; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();

    child_process ws(ip_program(), {"netns", "exec", a.netns, krx::testing::build_program("lom-ws"), "-c"},
                     a.environment(), a.root->path() + "/lom-ws");
    ASSERT_TRUE(wait_until([&] { return log().find("LOM Web Service started") != std::string::npos; }))
        << ws.err() << log();
    EXPECT_EQ(ask(), lom::no_active_server) << log();

    // The second server is activated: the web service follows it from its notification.
    const auto activated = b.client("onchannel_subnet_client", {"activate"});
    ASSERT_EQ(activated.out, "ok\n") << activated.err << b.server->err();
    EXPECT_TRUE(wait_until([&] {
        return log().find("\tActive KRX set to: " + dotted(b.address) + "\n") != std::string::npos;
    })) << log();
    EXPECT_EQ(ask(), bad_id_fault);
}

} // namespace
} // namespace ryn_test
