#include <krx/testing/loopback.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace krx::testing {

namespace {

constexpr unsigned first_block = 0x7f8000; // 127.128.0
constexpr unsigned block_count = 0x8000;   // up to 127.255.255

// A folder every test process of the machine shares.
std::filesystem::path shared_folder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 01777);
    return folder;
}

// An exclusive lock on the file of that name in the folder, held while its descriptor is open (the files
// stay, empty); -1 when another process holds it.
int claim_descriptor(const std::filesystem::path& folder, const std::string& name) {
    int fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// The same held until the process ends however it ends; false when another process holds it.
bool claim(const std::filesystem::path& folder, const std::string& name) {
    return claim_descriptor(folder, name) >= 0; // the descriptor stays open until the process ends
}

// A block is held by a lock on a file named after it.
unsigned claim_block() {
    const std::filesystem::path folder = shared_folder("krx-loopback-blocks");
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned start = static_cast<unsigned>(::getpid()) * 2654435761u + static_cast<unsigned>(now.tv_nsec);
    for (unsigned i = 0; i < block_count; ++i) {
        unsigned block = first_block + (start + i) % block_count;
        std::string name = std::to_string(block >> 16) + "." + std::to_string((block >> 8) & 0xff) + "." +
                           std::to_string(block & 0xff);
        if (claim(folder, name))
            return block << 8;
    }
    throw std::runtime_error("no free loopback block under " + folder.string() + ": " + std::strerror(errno));
}

} // namespace

std::string loopback_block::address(int host) const {
    if (host < 1 || host > 254)
        throw std::invalid_argument("loopback host number out of 1..254: " + std::to_string(host));
    return std::to_string(m_network >> 24) + "." + std::to_string((m_network >> 16) & 0xff) + "." +
           std::to_string((m_network >> 8) & 0xff) + "." + std::to_string(host);
}

const loopback_block& own_loopback_block() {
    static const loopback_block block(claim_block());
    return block;
}

std::string loopback_address(int host) {
    return own_loopback_block().address(host);
}

std::uint16_t free_udp_port() {
    static std::mutex lock;
    static std::set<std::uint16_t> handed_out;
    static std::minstd_rand pick(static_cast<unsigned>(::getpid()) * 2654435761u ^
                                 static_cast<unsigned>(std::random_device{}()));
    unsigned first_dynamic = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_dynamic;
    first_dynamic = std::clamp(first_dynamic, 2048u, 65536u);
    std::lock_guard guard(lock);
    static const std::filesystem::path ports = shared_folder("krx-loopback-ports");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<std::uint16_t>(1024 + pick() % (first_dynamic - 1024));
        if (handed_out.count(port))
            continue;
        // Claimed before it is tried: the try binds it on every address for a moment, which must never
        // meet the bind of the process that holds it. Held for the process's life as the blocks are: a port
        // one test binds on every address (a trap listener) must not be handed to another that binds it on
        // its own block meanwhile.
        const int held = claim_descriptor(ports, std::to_string(port));
        if (held < 0)
            continue;
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            ::close(held);
            break;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) {
            handed_out.insert(port);
            return port; // the claim's descriptor stays open until the process ends
        }
        ::close(held);
    }
    throw std::runtime_error("no free UDP port below the dynamic range");
}

udp_port udp_port_state(unsigned port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    udp_port found;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode, refs,
            pointer;
        unsigned long drops = 0;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode >> refs >> pointer >> drops;
        if (!fields || address.size() < 5 || address.substr(address.size() - 5) != local)
            continue;
        found.bound = true;
        found.on_every_address = found.on_every_address || address.rfind("00000000:", 0) == 0;
        found.waiting = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
        found.drops = drops;
    }
    return found;
}

} // namespace krx::testing
