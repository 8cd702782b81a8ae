/*
 * Runs two servers as each other's peers on one machine, each in a network namespace of its own
 * with a scratch folder as KRX_ROOT, joined by a veth pair. SetUp fills in both peers and builds
 * the link, so it comes before anything that uses a peer's folder, name or address. A state file
 * can then be written and a server started, and client programs run inside the same namespace to
 * reach it. TearDown ends the servers first, then removes the network and restores KRX_ROOT.
 */
#include "peer_pair.h"

#include <redundancy/state_file.h>

#include <krx/platform/registry_store.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace ryn_test {
namespace {

const std::string complete_trace = "Service initialization complete...\n";

// The address with its /24, as ip takes it.
std::string with_prefix(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF) + "/24";
}

} // namespace

// ip netns exec replaces itself with the program it runs, so signals sent to this child reach the
// server itself.
namespaced_server::namespaced_server(const std::string& netns, const std::map<std::string, std::string>& env,
                                     const std::string& output_prefix)
    : child_process(ip_program(), {"netns", "exec", netns, krx::testing::build_program("ryn")}, env,
                    output_prefix) {}

void namespaced_server::stop(int number) {
    if (!running())
        return;
    signal(number);
    wait_exit();
}

bool namespaced_server::started() {
    // The wait also ends when the server exits, so an early death does not use up the timeout. The
    // second search then tells the two endings apart.
    return wait_until([&] { return err().find(complete_trace) != std::string::npos || !running(); }) &&
           err().find(complete_trace) != std::string::npos;
}

std::optional<std::uint32_t> state_bits(const std::string& path, std::size_t offset) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> word{};
    // Seeking past the end of a file succeeds, so it is the read that catches a file too short; a
    // missing file fails at the seek.
    if (!in.seekg(static_cast<std::streamoff>(offset)) || !in.read(reinterpret_cast<char*>(word.data()), 4))
        return std::nullopt;
    // Little-endian: bytes 01 02 00 00 give 0x201 before the mask. The top byte is widened first,
    // since shifting it as an int could run into the sign bit.
    const std::uint32_t status =
        word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    return status & ryn::state_bits_mask;
}

std::map<std::string, std::string> namespaced_peer::environment() const {
    return {
        {"KRX_ROOT", root->path()},
        {"KRX_SYSTEMD_DIR", root->path()},
        {"KRX_SYSLOG_SOCKET", root->path() + "/no-syslog"},
        // The servers are killed at the end: what they keep in temporary files goes with the scratch folder.
        {"TMPDIR", root->path()}};
}

krx::testing::program_result namespaced_peer::run(const std::string& program,
                                                  const std::vector<std::string>& args) const {
    std::vector<std::string> all{"netns", "exec", netns, krx::testing::build_program(program)};
    all.insert(all.end(), args.begin(), args.end());
    return krx::testing::run_program(ip_program(), all, {}, environment());
}

krx::testing::program_result namespaced_peer::client(const std::string& program,
                                                     std::vector<std::string> args) const {
    // localhost is the namespace's own loopback, so each peer's clients reach that peer's server.
    args.insert(args.begin(), "ryn:\\\\localhost");
    return run(program, args);
}

krx::testing::program_result namespaced_peer::first_answer(const std::string& program,
                                                           const std::vector<std::string>& args) const {
    krx::testing::program_result result;
    EXPECT_TRUE(wait_until([&] {
        result = client(program, args);
        // Only failures to bind or to get the service are retried; any other failure counts as an
        // answer and is returned. After a timeout the last result is returned too, with the test
        // marked failed.
        return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                         result.err.find("failed QueryService") == std::string::npos);
    }));
    return result;
}

std::string namespaced_peer::value(const std::string& key, const char* name) const {
    return krx::testing::run_program("krxreg", {"query", key, name}, {}, environment()).out;
}

peer_pair_base::peer_pair_base(peer_names names) : m_names(std::move(names)) {
    const char* saved = std::getenv("KRX_ROOT");
    m_saved_root = saved ? saved : "";
}

void peer_pair_base::SetUp() {
    // Unique per run: several test programs may run at once on one machine.
    static int run = 0;
    const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(++run);
    const char* ends[] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        namespaced_peer& p = peer_at(i);
        p.root = std::make_unique<krx::testing::scratch_dir>(m_names.scratch_prefix);
        p.netns = m_names.netns_prefix + tag + ends[i];
        p.veth = m_names.veth_prefix + tag + ends[i];
        p.address = m_names.first_address + static_cast<std::uint32_t>(i);
    }
    // Linux allows 15 characters in an interface name. Both names have the same length, so
    // checking one is enough.
    if (peer_at(0).veth.size() > 15)
        GTEST_SKIP() << "interface name too long: " << peer_at(0).veth;
    const auto made = ip({"netns", "add", peer_at(0).netns});
    if (made.exit_code != 0)
        GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
    // Counts what exists so far, so that TearDown deletes just that when a later step fails.
    m_made_namespaces = 1;
    ASSERT_EQ(ip({"netns", "add", peer_at(1).netns}).exit_code, 0);
    m_made_namespaces = 2;
    ASSERT_EQ(ip({"link", "add", peer_at(0).veth, "type", "veth", "peer", "name", peer_at(1).veth}).exit_code,
              0);
    for (int i = 0; i < 2; ++i) {
        const namespaced_peer& p = peer_at(i);
        // The move comes before the address and "up", because an interface loses both when it
        // changes namespace.
        ASSERT_EQ(ip({"link", "set", p.veth, "netns", p.netns}).exit_code, 0);
        ASSERT_EQ(ip({"-n", p.netns, "addr", "add", with_prefix(p.address), "dev", p.veth}).exit_code, 0);
        // A new namespace starts with its loopback down, and clients connect through it.
        ASSERT_EQ(ip({"-n", p.netns, "link", "set", "lo", "up"}).exit_code, 0);
        ASSERT_EQ(ip({"-n", p.netns, "link", "set", p.veth, "up"}).exit_code, 0);
    }
}

void peer_pair_base::TearDown() {
    stop_servers();
    // Deleting a namespace deletes its end of the veth pair, and with it the other end.
    for (int i = 0; i < m_made_namespaces; ++i)
        ip({"netns", "del", peer_at(i).netns});
    krx::platform::close_registry_hives();
    ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
}

void peer_pair_base::stop_servers() {
    for (int i = 0; i < 2; ++i)
        peer_at(i).server.reset();
}

void peer_pair_base::start(int index) {
    namespaced_peer& p = peer_at(index);
    // The new server is launched before the old object is released, so stop a running one before
    // starting again.
    p.server = std::make_unique<namespaced_server>(p.netns, p.environment(), p.root->path() + "/ryn");
    ASSERT_TRUE(p.server->started()) << p.server->err();
}

void peer_pair_base::in_store(const namespaced_peer& p, const std::function<void()>& work) {
    // Hives are closed before each change of KRX_ROOT, so none opened under one root is still open
    // under the other.
    krx::platform::close_registry_hives();
    ::setenv("KRX_ROOT", p.root->path().c_str(), 1);
    work();
    krx::platform::close_registry_hives();
    ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
}

void peer_pair_base::write_state_file(int index, bool auto_activate, bool was_active) {
    const namespaced_peer& p = peer_at(index);
    std::filesystem::create_directories(std::filesystem::path(p.state_path()).parent_path());
    ryn::state_file file;
    file.open(p.state_path());
    file.set_enabled(true);
    file.set_auto_activate(auto_activate);
    file.set_retry_delay(retry_delay);
    file.set_retry_count(retry_count);
    file.set_was_active(was_active);
    // The other peer's address: index 0 records that of peer 1, and index 1 that of peer 0.
    ASSERT_TRUE(file.append_peer(peer_at(1 - index).address, 0));
    file.flush();
    file.close();
}

} // namespace ryn_test
