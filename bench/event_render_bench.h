// The event-renderer figures of the console plug-ins' benchmarks: rows of a plug-in's event table rendered
// over sample payloads (coloured text or XML into one buffer), beside the anchor that copies as many
// characters in as many pieces into the same buffer.
#pragma once

#include <bandwidth_console/testing/payload.h>
#include <panekit/plugin.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace event_render_bench {

constexpr ULONG buffer_length = 8192;

// One rendering: a row of the plug-in's event table and its payload.
struct rendering {
    const panekit::event_row* row;
    const bandwidth_console::testing::payload* sample;
};

inline HRESULT render_once(const rendering& r, bool xml, WCHAR* buffer) {
    const auto size = static_cast<ULONG>(r.sample->bytes.size());
    COLORREF colour = 0;
    return xml ? r.row->xml(r.row->kind, size, r.sample->bytes.data(), buffer, buffer_length)
               : r.row->colored_text(r.row->kind, size, r.sample->bytes.data(), buffer, buffer_length,
                                     &colour);
}

// The characters the renderings write; one that fails is printed under the program's name.
inline std::size_t rendered_characters(std::span<const rendering> all, bool xml, const char* program) {
    std::size_t total = 0;
    WCHAR buffer[buffer_length];
    for (const rendering& r : all) {
        if (HRESULT hr = render_once(r, xml, buffer); FAILED(hr))
            std::fprintf(stderr, "%s: a sample does not render (%08X)\n", program, static_cast<unsigned>(hr));
        total += std::char_traits<WCHAR>::length(buffer);
    }
    return total;
}

inline void render(benchmark::State& state, std::span<const rendering> all, bool xml, const char* program) {
    WCHAR buffer[buffer_length];
    for (auto _ : state)
        for (const rendering& r : all) {
            benchmark::DoNotOptimize(render_once(r, xml, buffer));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    state.counters["chars"] = static_cast<double>(rendered_characters(all, xml, program));
}

// The anchor: the same number of characters copied, in as many pieces as there are renderings.
inline void copy_anchor(benchmark::State& state, std::span<const rendering> all, bool xml,
                        const char* program) {
    const std::size_t characters = rendered_characters(all, xml, program);
    const std::size_t pieces = all.size();
    const std::vector<WCHAR> source(characters / pieces + 1, u'x');
    WCHAR buffer[buffer_length];
    for (auto _ : state)
        for (std::size_t i = 0; i < pieces; ++i) {
            std::memcpy(buffer, source.data(), (source.size() - 1) * sizeof(WCHAR));
            buffer[source.size() - 1] = 0;
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pieces));
    state.counters["chars"] = static_cast<double>(characters);
}

} // namespace event_render_bench
