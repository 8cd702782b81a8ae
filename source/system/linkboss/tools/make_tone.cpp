// Writes the default alarm sound, a short two-note tone, as a wave file: 16-bit PCM, mono, 22,050 Hz,
// 0.6 s, the same bytes on every run. make_tone <output file>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t rate = 22050;
constexpr double pi = 3.14159265358979323846;

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One note of `milliseconds` at `hertz`, with 10 ms ramps at both ends so that it does not click.
void note(std::vector<std::int16_t>& samples, double hertz, std::uint32_t milliseconds) {
    const std::size_t count = std::size_t{rate} * milliseconds / 1000;
    const double ramp = 0.010 * rate;
    for (std::size_t i = 0; i < count; ++i) {
        const double edge = std::min({1.0, i / ramp, (count - 1 - i) / ramp});
        const double value = 0.5 * edge * std::sin(2 * pi * hertz * static_cast<double>(i) / rate);
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tone <output file>\n");
        return 2;
    }
    std::vector<std::int16_t> samples;
    note(samples, 880, 200);
    note(samples, 0, 100);
    note(samples, 660, 300);
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> out;
    for (char c : {'R', 'I', 'F', 'F'})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, 36 + data_bytes);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : {'d', 'a', 't', 'a'})
        out.push_back(static_cast<unsigned char>(c));
    put32(out, data_bytes);
    for (std::int16_t s : samples)
        put16(out, static_cast<std::uint16_t>(s));
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
