// Achieved rates of the file transfer library against unitsim on loopback: put and get of 1 MB at 512 and
// 8,192 kbit/s, with no loss and with 2 % of the blocks lost at the unit, beside a raw anchor (the same
// blocks sent bare from one UDP socket to another). Each transfer is one iteration; the counter kbit_s is
// the achieved rate (file bits over the wall time of the call).
#include <flowcast2/flowcast2.h>

#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t file_size = 1024 * 1024;
// Two units on addresses of their own; the second loses 2 % of the blocks it receives or sends.
constexpr std::uint32_t clean_unit = 0x7F4D0902; // 127.77.9.2
constexpr std::uint32_t lossy_unit = 0x7F4D0903; // 127.77.9.3
const char* const offered = "config-active";

std::vector<std::uint8_t> g_file;

class memory_input : public flowcast2::input {
public:
    explicit memory_input(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    void release() override {}
    unsigned size() override { return static_cast<unsigned>(m_bytes.size()); }
    void read(unsigned offset, void* buffer, unsigned length) override {
        std::memcpy(buffer, m_bytes.data() + offset, length);
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
};

class memory_output : public flowcast2::output {
public:
    void release() override {}
    void resize(unsigned size) override { m_bytes.assign(size, 0); }
    void write(unsigned offset, const void* data, unsigned length) override {
        std::memcpy(m_bytes.data() + offset, data, length);
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
    state.counters["kbit_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * file_size * 8) / 1000, benchmark::Counter::kIsRate);
}

void put(benchmark::State& state) {
    const auto rate = static_cast<unsigned>(state.range(0));
    const std::uint32_t unit = state.range(1) != 0 ? lossy_unit : clean_unit;
    memory_input source(g_file);
    for (auto _ : state) {
        try {
            flowcast2::put(unit, rate, "config-both", source);
        } catch (const flowcast2::error& e) {
            state.SkipWithError((std::string("put: ") + flowcast2::code_name(e.code)).c_str());
            return;
        }
    }
    report(state);
}

void get(benchmark::State& state) {
    const auto rate = static_cast<unsigned>(state.range(0));
    const std::uint32_t unit = state.range(1) != 0 ? lossy_unit : clean_unit;
    memory_output sink;
    for (auto _ : state) {
        try {
            flowcast2::get(unit, rate, offered, sink);
        } catch (const flowcast2::error& e) {
            state.SkipWithError((std::string("get: ") + flowcast2::code_name(e.code)).c_str());
            return;
        }
    }
    if (sink.bytes() != g_file)
        state.SkipWithError("get: the file came back changed");
    report(state);
}

// The anchor: the 1,024 blocks of the file with their 8-byte headers, each sent and received on loopback.
void raw_udp(benchmark::State& state) {
    const int from = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int to = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(to, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(to, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        state.SkipWithError("cannot bind");
        return;
    }
    std::vector<std::uint8_t> packet(8 + 1024);
    std::vector<std::uint8_t> room(1544);
    for (auto _ : state) {
        for (std::size_t i = 0; i < file_size / 1024; ++i) {
            std::memcpy(packet.data() + 8, g_file.data() + i * 1024, 1024);
            ::sendto(from, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&at),
                     sizeof at);
            benchmark::DoNotOptimize(::recv(to, room.data(), room.size(), 0));
        }
    }
    ::close(from);
    ::close(to);
    report(state);
}

} // namespace

BENCHMARK(raw_udp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(put)
    ->ArgNames({"rate", "loss"})
    ->ArgsProduct({{512, 8192}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(get)
    ->ArgNames({"rate", "loss"})
    ->ArgsProduct({{512, 8192}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    g_file.resize(file_size);
    for (std::size_t i = 0; i < file_size; ++i)
        g_file[i] = static_cast<std::uint8_t>(i * 131 + i / 4093);
    krx::testing::scratch_dir dir("krx-flowcast2-bench");
    const std::string image = dir.path() + "/image.bin";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_file.data()), static_cast<std::streamsize>(g_file.size()));

    // The units' command ports are 49155, the port the library sends its requests to.
    krx::testing::peer_process sim("unitsim",
                                   {"--base-port", "49152", "--unit", "127.77.9.2", "--unit", "127.77.9.3"});
    const std::string setup[] = {"drop 127.77.9.3 2%", std::string("offer * ") + offered + " " + image};
    for (const std::string& line : setup)
        sim.write_line(line);
    for (std::size_t answered = 0; answered < std::size(setup);) {
        const std::string line = sim.read_line();
        if (line.empty() || line.rfind("error", 0) == 0) {
            std::cerr << "flowcast2_bench: unitsim did not start: " << line << "\n";
            return 1;
        }
        if (line.rfind("ok ", 0) == 0)
            ++answered;
    }
    // What unitsim prints from here on is read and dropped, so that it never waits on a full pipe.
    std::thread drain([&sim] {
        while (sim.pid() > 0 && !sim.read_line().empty()) {
        }
    });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim.write_line("quit");
    drain.join();
    sim.finish();
    return 0;
}
