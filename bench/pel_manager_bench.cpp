// Speed of the manager's model-side services: the demodulator allocation store at 1,000 entries (a
// reservation committed and released, with their registry values; a look-up), and one poll cycle over 200
// QX410L nodes answered by unitsim units on loopback addresses.
#include "xolm_bench_model.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/poller.h>
#include <xolm/core/settings.h>
#include <xolm/core/unit_records.h>
#include <xolm/core/device_records.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/udp_socket.h>

#include <krx/testing/peer_process.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace store = tarnwick::demodulator_allocations;
using tarnwick::device_key;

constexpr std::size_t store_entries = 1000;
constexpr std::size_t polled_nodes = 200;
constexpr std::uint32_t first_unit = 0x7F000101; // 127.0.1.1

class owner final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// Only the address varies with i, so different indices give different keys and the same index
// finds its entry again.
device_key demodulator_of(std::size_t i) {
    return {{'4', xolm_bench::first_address + static_cast<std::uint32_t>(i)}, 203, 2};
}

// Setup, the benchmark and Teardown are separate functions, so the model they share lives at
// namespace scope.
std::unique_ptr<xolm_bench::model> the_model;
owner the_owner;

// The model with 999 committed demodulators: the measured one makes 1,000.
void fill_store(const benchmark::State&) {
    the_model = std::make_unique<xolm_bench::model>();
    // Index 0 is left out on purpose: reserve_commit_release needs that key to be free.
    for (std::size_t i = 1; i < store_entries; ++i)
        store::update(demodulator_of(i), &the_owner);
}
void empty_store(const benchmark::State&) {
    // The reverse of fill_store: the entries go while the model still exists.
    store::clear();
    the_model.reset();
}

void reserve_commit_release(benchmark::State& state) {
    const device_key measured = demodulator_of(0);
    for (auto _ : state) {
        store::reserve(measured, &the_owner);
        store::commit(measured, &the_owner);
        store::release(measured, &the_owner);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
    // The loop ends with a release, so the store is back at 999; the one added is the measured
    // entry, present during each pass.
    state.counters["entries"] = static_cast<double>(store::size() + 1);
}
BENCHMARK(reserve_commit_release)->Setup(fill_store)->Teardown(empty_store)->UseRealTime();

void lookup(benchmark::State& state) {
    // The entry that fill_store added last, index 999, so the look-up is a hit.
    const device_key last = demodulator_of(store_entries - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::is_committed_to(last, &the_owner));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(lookup)->Setup(fill_store)->Teardown(empty_store);

// The QX410L records, left zero.
class zero_codec final : public tarnwick::poller::unit_codec {
public:
    std::size_t unit_record_size() const override { return sizeof(tarnwick::parameters::QX410L::unit); }
    std::size_t device_record_size(std::uint8_t type) const override {
        // Type 202 gets the modulator's size and every other type the demodulator's.
        return type == 202 ? sizeof(tarnwick::parameters::QX410L::modulator)
                           : sizeof(tarnwick::parameters::QX410L::demodulator);
    }
    // The decoders and the writer do nothing, which keeps the cost of real record decoding out of
    // the poll figure.
    void decode_unit(std::span<const std::uint8_t>, std::span<std::uint8_t>) override {}
    void decode_device(std::uint8_t, std::span<const std::uint8_t>, std::span<std::uint8_t>) override {}
    void write_parameters(tarnwick::mcm::datagram&, std::span<const std::uint8_t>, bool) override {}
};

// A free UDP port whose neighbours +2 and +3 (the simulator's) are free too.
std::uint16_t free_base_port() {
    using tarnwick::mcm::ipv4_address;
    for (;;) {
        tarnwick::mcm::udp_socket probe;
        probe.open();
        // Port 0 lets the system choose. The probe stays bound while the two neighbours are tried,
        // so the three are known to be free together.
        probe.bind(ipv4_address(INADDR_ANY, 0));
        const std::uint16_t port = ntohs(probe.local_address().sin_port);
        // Above 65532 the sum port + 3 would pass 65535 and wrap to a low number when cast to 16
        // bits.
        if (port > 0xFFFF - 3)
            continue;
        try {
            tarnwick::mcm::udp_socket second;
            second.open();
            second.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 2)));
            tarnwick::mcm::udp_socket third;
            third.open();
            third.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 3)));
        } catch (const error&) {
            // A neighbour is taken, so the search starts over with another port.
            continue;
        }
        return port;
    }
}

std::string address_text(std::uint32_t a) {
    // The highest byte comes first: 0x7F000101 gives 127.0.1.1.
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

void poll_cycle(benchmark::State& state) {
    tarnwick::mcm::buffer_pool::initialise();
    const std::uint16_t base_port = free_base_port();
    tarnwick::settings::set_base_port(base_port);
    tarnwick::settings::set_retry_count(3);
    tarnwick::settings::set_retry_timeout(1000);
    std::vector<std::string> args{"--base-port", std::to_string(base_port)};
    std::vector<tarnwick::node_key> keys;
    {
        tarnwick::timer::start_thread();
        // The guard covers the building of the model and is released at the end of this block,
        // before any polling.
        tarnwick::model_guard lock;
        // Network 1 is applied before the nodes, which are created on it.
        tarnwick::transponder::object::apply_networks({{1, 1}});
        for (std::uint32_t i = 0; i < polled_nodes; ++i) {
            keys.push_back({'4', first_unit + i});
            tarnwick::node::object::create(keys.back(), 1);
            args.push_back("--unit");
            // The simulator is given the same addresses as the model's nodes, so each polled node
            // has a unit to answer it.
            args.push_back(address_text(first_unit + i));
        }
    }
    zero_codec codec;
    // The poller gets a pointer to a local object, so it is taken back below before this function
    // returns.
    tarnwick::poller::set_codec('4', &codec);
    {
        krx::testing::peer_process sim("unitsim", args);
        // Its log is read away, so that it never blocks on a full pipe.
        std::thread drain([&] {
            while (!sim.read_line().empty()) {
            }
        });
        sim.write_line("item * 8 0102");
        // Gives the simulator time to start and take in its input before the first timed poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::size_t failed = 0;
        for (auto _ : state) {
            for (const tarnwick::node_key key : keys) {
                try {
                    tarnwick::poller::poll_node(key);
                } catch (const error&) {
                    // A failed poll is counted and the cycle goes on with the next node; a
                    // non-zero counter means the time includes failures.
                    ++failed;
                }
            }
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
        state.counters["failed"] = static_cast<double>(failed);
        sim.write_line("quit");
        sim.finish();
        // The thread reads from sim by reference, so it must be joined before this block destroys
        // the process object.
        drain.join();
    }
    tarnwick::poller::set_codec('4', nullptr);
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
    }
    tarnwick::timer::stop_thread();
    // With the timer stopped, the outstanding events are waited for before the buffer pool is
    // taken down.
    tarnwick::wait_for_drained(INFINITE);
    tarnwick::mcm::buffer_pool::uninitialise();
}
// A poll mostly waits for replies, which processor time would not show, hence real time. Ten
// passes over 200 nodes make 2,000 polls.
BENCHMARK(poll_cycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return xolm_bench::run(argc, argv);
}
