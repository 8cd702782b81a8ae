// Speed of the unit configuration image: building the 1 MB container of a configuration (headers, data
// copies and the CRC-32 of each file and of the whole image), reading it back, and the CRC alone. Figures
// are bytes per second.
#include <xolm/config/unit_config.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tarnwick::configuration;

// A configuration of files of equal size, 1 MB in all.
config_data one_megabyte(std::size_t files) {
    config_data data;
    for (std::size_t index = 0; index < files; ++index) {
        config_file file{"file " + std::to_string(index), std::vector<std::uint8_t>((1 << 20) / files)};
        for (std::size_t i = 0; i < file.data.size(); ++i)
            file.data[i] = static_cast<std::uint8_t>(i * 31 + index);
        data.files.push_back(std::move(file));
    }
    return data;
}

void build_image(benchmark::State& state) {
    config_data data = one_megabyte(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> image(image_size(data));
    for (auto _ : state) {
        write_image(data, image);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(build_image)->Arg(2)->Arg(16);

void read_back_image(benchmark::State& state) {
    config_data data = one_megabyte(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> image(image_size(data));
    write_image(data, image);
    for (auto _ : state) {
        config_data read;
        read_image(read, image);
        benchmark::DoNotOptimize(read.files.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(read_back_image)->Arg(2)->Arg(16);

void crc_only(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(crc_only);

} // namespace

BENCHMARK_MAIN();
