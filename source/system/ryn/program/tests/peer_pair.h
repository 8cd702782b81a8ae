// Two real servers as redundant peers, each in a network namespace of its own joined by a veth pair (both
// bind the fixed ports on every address, so one host cannot hold two), each with its own store. A test
// program names its own namespaces, links and subnet, since several run at once on one machine:
//
//     struct peer : ryn_test::namespaced_peer { ... what the tests ask of a peer ... };
//     class my_peers : public ryn_test::peer_pair<peer> {
//     protected:
//         my_peers() : peer_pair({"my-peer", "krxmy", "km", 0x0AE70001}) {} // 10.231.0.1 and .2
//     };
//
// Needs the right to make network namespaces (root); the tests are skipped otherwise.
#pragma once

#include "server_process.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ryn_test {

// A server run inside a network namespace through `ip netns exec`, which runs it in its own place.
class namespaced_server : public child_process {
public:
    namespaced_server(const std::string& netns, const std::map<std::string, std::string>& env,
                      const std::string& output_prefix);

    // Sends the signal and waits for the end; a server that does not end is killed.
    void stop(int number);
    // Waits for the trace of a complete start-up; false when the server ended first or the wait ran out.
    bool started();
};

// State bits from a state file's bytes, read while the server has it mapped: the server's own at
// local_status_offset, or those at another offset of the file.
inline constexpr std::size_t local_status_offset = 44;
std::optional<std::uint32_t> state_bits(const std::string& path, std::size_t offset = local_status_offset);

// One of the two peers: its store, its namespace with its end of the veth pair, its address, its server.
struct namespaced_peer {
    std::unique_ptr<krx::testing::scratch_dir> root;
    std::string netns;
    std::string veth;
    std::uint32_t address = 0;
    std::unique_ptr<namespaced_server> server;

    std::string state_path() const { return root->path() + "/data/RYN/state"; }
    // The store and unit folder; the service's records go to a socket nobody listens on rather than to
    // the machine's log.
    std::map<std::string, std::string> environment() const;
    // A program of the build run inside the peer's namespace.
    krx::testing::program_result run(const std::string& program, const std::vector<std::string>& args) const;
    // A client program of the build bound to the peer's server.
    krx::testing::program_result client(const std::string& program, std::vector<std::string> args) const;
    // The client's first answer once the peer's manager answers through the object service.
    krx::testing::program_result first_answer(const std::string& program,
                                              const std::vector<std::string>& args) const;
    // What krxreg prints for a value of the peer's store.
    std::string value(const std::string& key, const char* name) const;
};

// What the test programs that run at once keep apart.
struct peer_names {
    std::string scratch_prefix; // the stores' scratch folders
    std::string netns_prefix;
    std::string veth_prefix;     // short: with the tag, an interface name holds 15 characters
    std::uint32_t first_address; // the first peer's; the second's is the next, in the same /24
};

// The fixture's work on the peers, whatever peer type a test program adds to them (peer_pair below).
class peer_pair_base : public ::testing::Test {
protected:
    explicit peer_pair_base(peer_names names);

    // Makes the namespaces, the veth pair between them and the addresses; skips without the right to.
    void SetUp() override;
    // Kills the servers and deletes the namespaces.
    void TearDown() override;

    virtual namespaced_peer& peer_at(int index) = 0;

    void stop_servers();
    // Starts the server of a peer in its namespace and waits for its start-up.
    void start(int index);
    // Runs work with this process's registry on the peer's store.
    void in_store(const namespaced_peer& p, const std::function<void()>& work);

    // Quick settings, so that a lost peer is noticed after RetryCount x 2 x RetryDelay.
    static constexpr std::uint32_t retry_delay = 200;
    static constexpr std::uint32_t retry_count = 3;
    // The state file of a peer: redundancy enabled with the other peer as its one peer, the quick settings.
    void write_state_file(int index, bool auto_activate, bool was_active);

private:
    peer_names m_names;
    int m_made_namespaces = 0;
    std::string m_saved_root;
};

template <class Peer = namespaced_peer>
class peer_pair : public peer_pair_base {
protected:
    using peer_pair_base::peer_pair_base;

    namespaced_peer& peer_at(int index) override { return m_peers[index]; }

    std::array<Peer, 2> m_peers;
};

} // namespace ryn_test
