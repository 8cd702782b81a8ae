// Coloured renderings per second: RenderEventAsColoredText of the two built-in kinds through panekit's
// export (the lookup in the event table, the bounded payload reader, the checked text stream), beside its
// raw anchor, a plain loop that copies the same characters and picks the same colour.
#include "bench_support.h"

#include <panekit/panekit.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr GUID generic_event = {0xF32C222D, 0x26A4, 0x4409, {0x91, 0x3B, 0xC1, 0xA7, 0x00, 0xC6, 0xF6, 0x2B}};
constexpr GUID status_event = {0x0A5D101E, 0xC15B, 0x4DEC, {0x98, 0x57, 0x00, 0x99, 0xA7, 0xF9, 0xB6, 0x99}};

// A line as events carry it: about sixty characters.
const std::u16string text = u"Carrier lost on demodulator 3 of the hub, Eb/No below 2.5dB";

std::vector<BYTE> generic_payload() {
    std::vector<BYTE> bytes(2 + text.size() * 2);
    const auto count = static_cast<std::int16_t>(text.size());
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, text.data(), text.size() * 2);
    return bytes;
}

std::vector<BYTE> status_payload() {
    std::vector<BYTE> bytes(4 + text.size() * 2);
    const std::uint32_t code = 1;
    std::memcpy(bytes.data(), &code, 4);
    std::memcpy(bytes.data() + 4, text.data(), text.size() * 2);
    return bytes;
}

void render(benchmark::State& state, const GUID& kind, const std::vector<BYTE>& payload) {
    static const HRESULT initialised = InitPanekit();
    WCHAR buffer[1024];
    COLORREF colour = 0;
    for (auto _ : state) {
        HRESULT hr = RenderEventAsColoredText(kind, static_cast<ULONG>(payload.size()), payload.data(),
                                              buffer, 1024, &colour);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(buffer[0]);
    }
    if (FAILED(initialised) || buffer[0] != text[0])
        state.SkipWithError("rendering failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_RenderGenericEvent(benchmark::State& state) {
    render(state, generic_event, generic_payload());
}
BENCHMARK(BM_RenderGenericEvent);

void BM_RenderStatusEvent(benchmark::State& state) {
    render(state, status_event, status_payload());
}
BENCHMARK(BM_RenderStatusEvent);

// The anchor: the characters copied and terminated, the colour chosen, nothing checked.
void BM_PlainCopyAnchor(benchmark::State& state) {
    const auto payload = status_payload();
    WCHAR buffer[1024];
    COLORREF colour = 0;
    for (auto _ : state) {
        std::uint32_t code;
        std::memcpy(&code, payload.data(), 4);
        const std::size_t count = (payload.size() - 4) / 2;
        std::memcpy(buffer, payload.data() + 4, count * 2);
        buffer[count] = 0;
        colour = code == 1 ? 0x0000FF : 0x0080FF;
        benchmark::DoNotOptimize(buffer[0]);
        benchmark::DoNotOptimize(colour);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCopyAnchor);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "panekit-render");
}
