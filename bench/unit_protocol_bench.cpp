// Speed of the unit protocol's paths: datagrams from the socket through the receiver to the dispatcher with
// 1 and 8 sending units, acquire and release pairs of the buffer pool from many threads, and building and
// pruning a 50-record '@' datagram. Figures are items per second.
#include <xolm/core/dispatcher.h>
#include <xolm/core/event.h>
#include <xolm/core/settings.h>
#include <xolm/core/unsolicited_receiver.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/byte_cursor.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/udp_socket.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::atomic<std::uint64_t> dispatched{0};

void count_and_dispatch(std::uint32_t address, std::uint16_t port, tarnwick::datagram_buffer& datagram) {
    tarnwick::dispatch_unsolicited(address, port, datagram);
    dispatched.fetch_add(1, std::memory_order_release);
}

std::uint16_t free_port() {
    tarnwick::mcm::udp_socket probe;
    probe.open();
    probe.bind(tarnwick::mcm::ipv4_address(INADDR_ANY, 0));
    return ntohs(probe.local_address().sin_port);
}

// Each iteration: every sender sends its share of a batch of 'X' datagrams (a letter the dispatcher looks
// at and ignores) from a socket of its own, keeping at most a window in flight (a burst larger than the
// socket's receive buffer is lost in the system); the iteration ends when the
// dispatcher has seen them all or a second passed (datagrams lost on the way are counted).
void socket_to_dispatcher(benchmark::State& state) {
    const int senders = static_cast<int>(state.range(0));
    constexpr int batch = 2048;
    constexpr std::uint64_t window = 64;
    tarnwick::settings::set_base_port(free_port());
    tarnwick::unsolicited_receiver receiver(count_and_dispatch);
    receiver.start();
    while (receiver.bound_port() != tarnwick::settings::base_port())
        std::this_thread::sleep_for(1ms);
    const sockaddr_in server = tarnwick::mcm::ipv4_address(INADDR_LOOPBACK, tarnwick::settings::base_port());
    std::vector<tarnwick::mcm::udp_socket> sockets(static_cast<std::size_t>(senders));
    for (auto& s : sockets) {
        s.open();
        s.bind(tarnwick::mcm::ipv4_address(INADDR_LOOPBACK, 0));
    }
    const std::uint8_t datagram[] = {0x00, 'X', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::uint64_t lost = 0;
    for (auto _ : state) {
        const std::uint64_t start = dispatched.load();
        std::atomic<std::uint64_t> sent{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < senders; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < batch / senders; ++i) {
                    while (sent.load() - (dispatched.load(std::memory_order_acquire) - start) > window)
                        std::this_thread::yield();
                    sockets[static_cast<std::size_t>(t)].send_to(datagram, server);
                    sent.fetch_add(1);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        const auto give_up = std::chrono::steady_clock::now() + 1s;
        while (dispatched.load() - start < sent.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        lost += sent.load() - (dispatched.load() - start);
    }
    receiver.stop();
    tarnwick::wait_for_drained(INFINITE);
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(socket_to_dispatcher)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void pool_acquire_release(benchmark::State& state) {
    if (state.thread_index() == 0)
        tarnwick::mcm::buffer_pool::initialise();
    for (auto _ : state) {
        tarnwick::mcm::buffer_ref block = tarnwick::mcm::buffer_pool::process().acquire();
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        tarnwick::mcm::buffer_pool::uninitialise();
}
BENCHMARK(pool_acquire_release)->Threads(1)->Threads(8)->UseRealTime();

// 50 records, one switching block each, then the records of the units that replied (every other one)
// taken out in place, as a multicast exchange does before it sends again.
void build_and_prune_records(benchmark::State& state) {
    tarnwick::mcm::buffer_pool pool;
    pool.create(2048, 4);
    constexpr std::uint32_t first_unit = 0x0A000001;
    for (auto _ : state) {
        tarnwick::mcm::datagram d(pool.acquire());
        tarnwick::mcm::datagram_writer w(d, tarnwick::mcm::multicast_request);
        for (std::uint32_t i = 0; i < 50; ++i) {
            tarnwick::mcm::record_writer r(w, first_unit + i);
            tarnwick::mcm::block_writer b(r, 23);
            b.write_u32(0x01020304);
            b.write_u32(i);
            b.write_u16(0x0506);
        }
        w.finish();

        std::uint8_t* out = d.begin + 3;
        std::uint8_t kept = 0;
        tarnwick::mcm::request_cursor records(std::span<const std::uint8_t>(d.begin + 3, d.end));
        for (std::uint8_t n = d.begin[2]; n > 0; --n) {
            const std::uint8_t* record = records.rest().data();
            const std::uint8_t addresses = records.read_u8();
            const std::uint32_t address = records.read_u32();
            records.take(static_cast<std::size_t>(addresses - 1) * 4);
            const std::uint16_t length = records.read_u16();
            records.take(length);
            const std::size_t size = static_cast<std::size_t>(records.rest().data() - record);
            if ((address - first_unit) % 2 == 1) {
                std::memmove(out, record, size);
                out += size;
                ++kept;
            }
        }
        d.begin[2] = kept;
        d.end = out;
        benchmark::DoNotOptimize(d.end);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(build_and_prune_records);

} // namespace

BENCHMARK_MAIN();
