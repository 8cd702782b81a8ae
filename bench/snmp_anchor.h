// What the SNMP poll benchmarks share: the fleet of simulated modems they poll, a free UDP port for
// modemagent, the tally of each way's rate, and the anchor every one of them is measured beside:
// net-snmp's own asynchronous API getting the same identifiers from every modem of the fleet.
#pragma once

#include <krx/snmp.h>

#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench_support {

using clock_type = std::chrono::steady_clock;

// 1,000 modems from 127.1.0.1 on one modemagent, 32 requests in flight.
constexpr int modem_count = 1000;
constexpr std::uint32_t first_modem = 0x7f010001;
constexpr int outstanding = 32;
inline const char* const community = "bench";

// The count of polls or requests and the real time one way took, over every round it ran.
struct tally {
    std::int64_t count = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
};

inline std::uint16_t free_udp_port() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// One session per modem, `outstanding` requests in flight, the next sent from the callback of each
// response.
struct netsnmp_async_round {
    const std::vector<krx::snmp::oid>* names = nullptr;
    std::vector<netsnmp_session*> sessions;
    int sent = 0;
    int done = 0;
    int failures = 0;

    void send_next() {
        if (sent >= modem_count)
            return;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        for (const auto& name : *names) {
            std::vector<::oid> arcs(name.begin(), name.end());
            snmp_add_null_var(pdu, arcs.data(), arcs.size());
        }
        if (!snmp_async_send(sessions[static_cast<std::size_t>(sent)], pdu, &netsnmp_async_round::received,
                             this)) {
            snmp_free_pdu(pdu);
            ++failures;
            ++done;
        }
        ++sent;
    }

    static int received(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
        auto* self = static_cast<netsnmp_async_round*>(magic);
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->errstat != SNMP_ERR_NOERROR)
            ++self->failures;
        ++self->done;
        self->send_next();
        return 1;
    }
};

// The anchor: rounds of a GET of `names` from every modem of the fleet on `port`, added to `result`.
inline void netsnmp_async_rounds(benchmark::State& state, std::uint16_t port,
                                 const std::vector<krx::snmp::oid>& names, tally& result) {
    krx::snmp::library_lock lock;
    netsnmp_async_round round;
    round.names = &names;
    for (int m = 0; m < modem_count; ++m) {
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.version = SNMP_VERSION_2c;
        in_addr address{htonl(first_modem + static_cast<std::uint32_t>(m))};
        std::string peer = std::string(inet_ntoa(address)) + ":" + std::to_string(port);
        settings.peername = peer.data();
        settings.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
        settings.community_len = std::strlen(community);
        settings.retries = 3;
        settings.timeout = 5'000'000;
        netsnmp_session* opened = snmp_open(&settings);
        if (!opened) {
            state.SkipWithError("snmp_open failed");
            break;
        }
        round.sessions.push_back(opened);
    }
    if (round.sessions.size() == static_cast<std::size_t>(modem_count)) {
        for (auto _ : state) {
            auto start = clock_type::now();
            round.sent = round.done = 0;
            for (int w = 0; w < outstanding; ++w)
                round.send_next();
            while (round.done < modem_count) {
                int width = 0;
                int block = 1;
                fd_set reads;
                FD_ZERO(&reads);
                timeval timeout{};
                snmp_select_info(&width, &reads, &timeout, &block);
                int ready = ::select(width, &reads, nullptr, nullptr, block ? nullptr : &timeout);
                if (ready > 0)
                    snmp_read(&reads);
                else if (ready == 0)
                    snmp_timeout();
            }
            result.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
            result.count += modem_count;
        }
        if (round.failures)
            state.SkipWithError("a request failed");
        state.counters["requests_per_second"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * modem_count, benchmark::Counter::kIsRate);
    }
    for (auto* opened : round.sessions)
        snmp_close(opened);
}

} // namespace bench_support
