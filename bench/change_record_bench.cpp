// pelc's configuration-change records: text and XML renderings of a record pair with every field present,
// for each rendered kind, beside a plain copy of the same payload into a wide buffer in the same run.
// Before the benchmarks it prints the longest text and XML output found per kind (each field at the longest
// of its extremes and 2,000 random values, in both records), for the callers' buffers.
#include <change_records.h>

#include <xolm/core/device_records.h>
#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_records.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

namespace layouts = tarnwick::parameters;

// One benchmarked payload kind: the bytes that precede the record pair, and the layout both
// records follow. In the table below the unit kinds have a two-byte header starting with 0x00, the
// modulators and demodulators a three-byte one starting with 0x01.
struct kind {
    const char* name;
    std::vector<std::uint8_t> header;
    const layouts::record_layout* layout;
};

// The benchmarks take an index into this table as their argument, so its order decides which
// number means which kind. Two kinds may share a layout and differ in the header alone, as the
// QX410L and QX410I units do.
const kind kinds[] = {
    {"RT3180 unit", {0x00, ':'}, &layouts::rt3180_layout::unit},
    {"RT3180 modulator", {0x01, ':', 1}, &layouts::rt3180_layout::modulator},
    {"RT3180 demodulator", {0x01, ':', 2}, &layouts::rt3180_layout::demodulator},
    {"QX40X unit", {0x00, '7'}, &layouts::unit_layout::qx40x},
    {"QX40X demodulator", {0x01, '7', 207}, &layouts::device_layout::qx40x_demodulator},
    {"QX410L unit", {0x00, '4'}, &layouts::unit_layout::qx410},
    {"QX410I unit", {0x00, '5'}, &layouts::unit_layout::qx410},
    {"QX410L modulator", {0x01, '4', 202}, &layouts::device_layout::qx410l_modulator},
    {"QX410L demodulator", {0x01, '4', 203}, &layouts::device_layout::qx410l_demodulator},
    {"QX410I modulator", {0x01, '5', 200}, &layouts::device_layout::qx410i_modulator},
    {"QX410I demodulator", {0x01, '5', 201}, &layouts::device_layout::qx410i_demodulator},
};

// One record with every field present, each field's bytes from value(section, field, byte).
template <class Value>
std::vector<std::uint8_t> full_record(const layouts::record_layout& layout, Value value) {
    std::vector<std::uint8_t> r;
    for (std::size_t s = 0; s < layout.sections.size(); ++s) {
        const auto& section = layout.sections[s];
        // Room for flag bits 0 to 23; a section's flag_bytes must not exceed 3. Bit 10, for
        // example, is set in byte 1 with the mask 1 << 2.
        std::uint8_t flags[3] = {};
        for (const auto& f : section.fields)
            flags[f.bit / 8] = static_cast<std::uint8_t>(flags[f.bit / 8] | (1u << (f.bit % 8)));
        r.insert(r.end(), flags, flags + section.flag_bytes);
        // The values follow their section's flags in field order, without padding between them.
        for (std::size_t f = 0; f < section.fields.size(); ++f)
            for (std::size_t b = 0; b < section.fields[f].width; ++b)
                r.push_back(value(s, f, b));
    }
    return r;
}

// The header and then the same full record twice. Each field holds 1 in its first byte and 'A' in
// the rest, so a four-byte field is 01 41 41 41.
std::vector<std::uint8_t> payload_of(const kind& k) {
    auto record = full_record(*k.layout, [](std::size_t, std::size_t, std::size_t b) {
        return static_cast<std::uint8_t>(b == 0 ? 1 : 'A');
    });
    std::vector<std::uint8_t> p = k.header;
    p.insert(p.end(), record.begin(), record.end());
    p.insert(p.end(), record.begin(), record.end());
    return p;
}

std::size_t text_length(const std::vector<std::uint8_t>& payload) {
    // Static, so that the large array stays off the stack and is not cleared on each measured
    // call. Calls must therefore not overlap on two threads.
    static WCHAR buffer[65536];
    ui::event::text_output out(buffer, std::size(buffer));
    io::binary::input in(payload.data(), payload.size());
    pelc::change_records::render_as_text(in, out);
    return out.text().size();
}

std::size_t xml_length(const std::vector<std::uint8_t>& payload) {
    static WCHAR buffer[65536];
    ui::event::xml_output out(buffer, std::size(buffer));
    out.set_indent(3);
    io::binary::input in(payload.data(), payload.size());
    pelc::change_records::render_as_xml(in, out);
    return out.text().size();
}

// The longest rendering of each field alone (in both records), summed: the text's pieces are joined by
// ", " and closed by one ".", the XML's elements stand side by side.
void print_longest() {
    // The fixed seed makes every run try the same values and print the same lengths.
    std::mt19937_64 draw(51);
    for (const kind& k : kinds) {
        std::size_t text = 0, xml = 0, fields = 0;
        for (std::size_t s = 0; s < k.layout->sections.size(); ++s) {
            const auto& section = k.layout->sections[s];
            for (std::size_t f = 0; f < section.fields.size(); ++f) {
                const auto& field = section.fields[f];
                std::size_t longest_text = 0, longest_xml = 0;
                // Trials 0 to 5 are fixed patterns. For a one-byte field the trials up to 511 then
                // use the trial number's low byte, which covers all 256 values; the last 2,000 are
                // random. Wider fields are random from trial 6 on.
                for (int trial = 0; trial < 2000 + 512; ++trial) {
                    std::vector<std::uint8_t> value(field.width);
                    for (std::size_t b = 0; b < field.width; ++b) {
                        // Multi-byte values are stored lowest byte first, so the last byte holds
                        // the sign bit. In a four-byte field trial 2 gives 00 00 00 80, the
                        // smallest signed value, and trial 3 gives FF FF FF 7F, which is
                        // 2147483647.
                        const bool top = b + 1 == field.width;
                        switch (trial) {
                        case 0:
                            value[b] = 0;
                            break;
                        case 1:
                            value[b] = 0xFF;
                            break;
                        case 2:
                            value[b] = top ? 0x80 : 0;
                            break;
                        case 3:
                            value[b] = top ? 0x7F : 0xFF;
                            break;
                        case 4:
                            value[b] = top ? 0x02 : 0;
                            break; // 2^57 in an 8-byte field
                        case 5:
                            // XML has to write an ampersand as a five-character entity, so a field
                            // full of them can give the longest element.
                            value[b] = '&';
                            break;
                        default:
                            value[b] = trial < 512 && field.width == 1 ? static_cast<std::uint8_t>(trial)
                                                                       : static_cast<std::uint8_t>(draw());
                        }
                    }
                    std::vector<std::uint8_t> p = k.header;
                    for (int half = 0; half < 2; ++half)
                        for (std::size_t t = 0; t < k.layout->sections.size(); ++t) {
                            // Each section contributes its flag bytes even when none of its fields
                            // is present; only the section under test sets a bit and adds a value.
                            const auto& other = k.layout->sections[t];
                            std::uint8_t flags[3] = {};
                            if (t == s)
                                flags[field.bit / 8] = static_cast<std::uint8_t>(1u << (field.bit % 8));
                            p.insert(p.end(), flags, flags + other.flag_bytes);
                            if (t == s)
                                p.insert(p.end(), value.begin(), value.end());
                        }
                    longest_text = std::max(longest_text, text_length(p));
                    longest_xml = std::max(longest_xml, xml_length(p));
                }
                // Takes off the closing "." that each single rendering carries.
                text += longest_text - 1;
                xml += longest_xml;
                ++fields;
            }
        }
        // Puts back the joints and one final ".". Three fields measured at 11, 8 and 6 characters
        // leave 10 + 7 + 5 = 22, and 2 * 2 + 1 makes 27. At least one field is required, as the
        // unsigned subtraction would wrap at zero.
        text += 2 * (fields - 1) + 1;
        std::printf("%-20s longest text %5zu, longest XML %5zu characters (without the terminator)\n", k.name,
                    text, xml);
    }
}

// The lower bound for a rendering: each payload byte is widened to one WCHAR. The payload must fit
// the buffer's 4,096 elements.
void copy_payload(benchmark::State& state) {
    const auto payload = payload_of(kinds[state.range(0)]);
    WCHAR buffer[4096];
    for (auto _ : state) {
        for (std::size_t i = 0; i < payload.size(); ++i)
            buffer[i] = payload[i];
        // Makes the buffer's contents count as used, so the compiler can't drop the copy or move
        // it out of the loop.
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kinds[state.range(0)].name);
    state.SetItemsProcessed(state.iterations());
}

void render_text(benchmark::State& state) {
    // Built outside the loop, so the timing covers the reader, the output object and the
    // rendering, not the making of the payload.
    const auto payload = payload_of(kinds[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(text_length(payload));
    state.SetLabel(kinds[state.range(0)].name);
    state.SetItemsProcessed(state.iterations());
}

void render_xml(benchmark::State& state) {
    const auto payload = payload_of(kinds[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(xml_length(payload));
    state.SetLabel(kinds[state.range(0)].name);
    state.SetItemsProcessed(state.iterations());
}

// DenseRange includes both ends: 0 to 10 are the eleven rows of kinds. A row added to the table
// needs a higher end here and in the two lines below.
BENCHMARK(copy_payload)->DenseRange(0, 10);
BENCHMARK(render_text)->DenseRange(0, 10);
BENCHMARK(render_xml)->DenseRange(0, 10);

} // namespace

int main(int argc, char** argv) {
    // Runs ahead of the argument check, so the lengths are printed even when an unknown argument
    // ends the program with 1.
    print_longest();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
