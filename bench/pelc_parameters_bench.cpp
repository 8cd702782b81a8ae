// Cost of the parameter model behind the parameter view, on a configuration of 504 rows (63 sections of
// eight 32-bit data rates): binding with its groups, Apply of one changed field, Refresh, Format of every
// row; and the number field's parse and format per second. Each beside its raw anchor: the same bytes
// copied and compared by plain loops, the foundation's decimal read and written alone.
#include <panekit/config/configuration.h>
#include <panekit/testing/fake_device_parameters.h>

#include <foundation/decimal.h>
#include <foundation/model_numbers.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace layout = tarnwick::parameters;
using rate_traits = tarnwick::datatypes::QX410L::abs_datarate_traits;

constexpr std::size_t section_count = 63;
constexpr std::size_t fields_per_section = 8;
// One presence byte and eight four-byte rates make 33 bytes, so the rates sit at odd and even
// addresses alike and are moved with memcpy throughout.
constexpr std::size_t section_size = 1 + 4 * fields_per_section;
// 63 sections of 33 bytes end at 2079; one further byte belongs to no section and brings the block
// to 2080.
constexpr std::size_t block_size = section_count * section_size + 1;
constexpr std::size_t row_count = section_count * fields_per_section;

constexpr auto fields = [] {
    std::array<layout::field_layout, fields_per_section> f{};
    // Bit number, offset within the section, width. Field 7 is bit 7 at offset 29 and ends at 33,
    // exactly the section size. The index doubles as the bit, which the plain loops below rely on
    // when they compute addresses.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(1 + 4 * i), 4};
    return f;
}();
constexpr auto sections = [] {
    std::array<layout::section_layout, section_count> s{};
    // Sections lie end to end: section 40 starts at 1320 and the last one at 2046, well inside 16
    // bits. They share the one fields array, since offsets count from the section start.
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = {u"::rates", static_cast<std::uint16_t>(k * section_size), section_size, 1, fields};
    return s;
}();
constexpr layout::record_layout record{block_size, sections};
// Stops the build if a change to the constants above yields a layout that the library's own check
// rejects.
static_assert(layout::layout_is_sound(record, 1));

struct big_block {
    static constexpr const layout::record_layout& layout = record;
    // Starts zeroed, so in a new block no field is marked present.
    std::uint8_t bytes[block_size] = {};
};

constexpr ui::config::row_creator rate_row = ui::config::text_row<number<rate_traits>, std::uint32_t>;
// Rows run section by section, and row 13 is section 1, bit 5. The groups below cut this array
// into runs of eight, so the order here must not change on its own.
constexpr auto rows = [] {
    std::array<ui::config::row_description, row_count> r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = {u"Data Rate",
                {static_cast<std::uint8_t>(i / fields_per_section),
                 static_cast<std::uint8_t>(i % fields_per_section)},
                true,
                rate_row};
    return r;
}();
constexpr auto groups = [] {
    std::array<ui::config::group_description, section_count> g{};
    // A view into rows, not a copy: group 2 covers rows 16 to 23. It stays valid because rows is a
    // constant with static storage.
    for (std::size_t k = 0; k < g.size(); ++k)
        g[k] = {u"Rates", std::span(rows).subspan(k * fields_per_section, fields_per_section)};
    return g;
}();
// Lists the field of every row, in row order, so no row of this configuration is left out of the
// sendable set.
constexpr auto sendable = [] {
    std::array<layout::field_id, row_count> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = rows[i].field;
    return s;
}();
constexpr ui::config::block_description description{record, groups, sendable, {}};

// The block the fake device starts from. Every rate is different: section 2, field 3 holds 64000 *
// 3 + 3000 = 195000 at byte 2 * 33 + 1 + 12 = 79.
std::vector<std::uint8_t> server_block() {
    std::vector<std::uint8_t> b(block_size, 0);
    for (std::size_t k = 0; k < section_count; ++k) {
        // Sets the presence bits of all eight fields of the section.
        b[k * section_size] = 0xFF;
        for (std::size_t i = 0; i < fields_per_section; ++i) {
            const std::uint32_t rate = static_cast<std::uint32_t>(64000 * (k + 1) + i * 1000);
            std::memcpy(b.data() + k * section_size + 1 + 4 * i, &rate, 4);
        }
    }
    return b;
}

using configuration = ui::config::configuration_object<big_block>;

// Walks the groups and their rows as the view does, taking and dropping each.
std::size_t walk(configuration& config) {
    std::size_t count = 0;
    krx::com::com_ptr<ui::config::IEnumGroup> list;
    config.EnumGroups(list.put());
    ui::config::IGroup* group = nullptr;
    ULONG fetched = 0;
    // Only the return value ends the loop, so the inner loop may reuse fetched without harm.
    while (list->Next(1, &group, &fetched) == S_OK) {
        krx::com::com_ptr<ui::config::IEnumParameter> parameters;
        group->EnumParameters(parameters.put());
        ui::config::IParameter* row = nullptr;
        while (parameters->Next(1, &row, &fetched) == S_OK) {
            ++count;
            // Next hands over a reference with each row and group. It is given back at once, so
            // the walk leaves nothing held, and the count returned gives the caller a result to
            // keep from being optimized away.
            row->Release();
        }
        group->Release();
    }
    return count;
}

// Returns one pointer per row in group order, each with a reference that the caller has to
// release, as format_every_row does after its loop.
std::vector<ui::config::IStringFormat*> formats(configuration& config) {
    std::vector<ui::config::IStringFormat*> out;
    krx::com::com_ptr<ui::config::IEnumGroup> list;
    config.EnumGroups(list.put());
    ui::config::IGroup* group = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &group, &fetched) == S_OK) {
        krx::com::com_ptr<ui::config::IEnumParameter> parameters;
        group->EnumParameters(parameters.put());
        ui::config::IParameter* row = nullptr;
        while (parameters->Next(1, &row, &fetched) == S_OK) {
            ui::config::IStringFormat* format = nullptr;
            row->QueryInterface(ui::config::IID_IStringFormat, reinterpret_cast<void**>(&format));
            out.push_back(format);
            // The row's own reference can go here, since QueryInterface took a separate one for
            // the format pointer.
            row->Release();
        }
        group->Release();
    }
    return out;
}

void bind_and_walk_groups(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(server_block());
    for (auto _ : state) {
        // Made and dropped within each iteration, so the time includes tearing the configuration
        // down as well as binding it. The device is made once, outside the loop.
        auto config = ui::config::make_configuration<big_block>(description, device.get());
        benchmark::DoNotOptimize(walk(*config));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row_count));
}
BENCHMARK(bind_and_walk_groups);

// Anchor: the two copies filled and one heap record per row with its two field addresses.
void bind_plain(benchmark::State& state) {
    const std::vector<std::uint8_t> source = server_block();
    struct plain_row {
        std::uint8_t* edited;
        std::uint8_t* current;
        bool changed;
    };
    for (auto _ : state) {
        // Index 0 is the edited copy and index 1 the current one. make_unique zeroes both before
        // they are filled, and that is part of the measured cost.
        auto copies = std::make_unique<big_block[]>(2);
        std::memcpy(copies[1].bytes, source.data(), block_size);
        copies[0] = copies[1];
        std::vector<std::unique_ptr<plain_row>> made;
        // Reserving first leaves one allocation for the list and one for each row, without
        // regrowth.
        made.reserve(row_count);
        for (const auto& row : rows) {
            // Section start, presence byte, then four bytes per field: section 2, bit 3 gives 66 +
            // 1 + 12 = 79, the same place server_block writes to.
            const std::size_t at = row.field.section * section_size + 1 + 4u * row.field.bit;
            made.push_back(
                std::make_unique<plain_row>(plain_row{copies[0].bytes + at, copies[1].bytes + at, false}));
        }
        benchmark::DoNotOptimize(made.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row_count));
}
BENCHMARK(bind_plain);

void apply_one_changed_field(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(server_block());
    auto config = ui::config::make_configuration<big_block>(description, device.get());
    std::uint32_t rate = 1;
    for (auto _ : state) {
        // Writes the first field of section 40, at byte 1321. The value is raised before each use,
        // so the rounds send 2, 3, 4 and so on. An unchanged value would leave Apply with nothing
        // to send.
        std::memcpy(config->edited().bytes + 1 + 40 * section_size, &++rate, 4);
        if (config->Apply() != S_OK)
            state.SkipWithError("Apply failed");
        // Emptied after each round so that the list does not grow with the number of iterations.
        device->written.clear();
    }
}
BENCHMARK(apply_one_changed_field);

// Anchor: every field compared over its width, the changed one copied into a zeroed block and merged back.
void apply_plain(benchmark::State& state) {
    big_block current, edited, changes;
    const std::vector<std::uint8_t> source = server_block();
    std::memcpy(current.bytes, source.data(), block_size);
    edited = current;
    std::vector<std::uint8_t> sent;
    std::uint32_t rate = 1;
    for (auto _ : state) {
        std::memcpy(edited.bytes + 1 + 40 * section_size, &++rate, 4);
        // Clears the values and presence bits of the round before, so that the block sent carries
        // this round's change alone.
        std::memset(changes.bytes, 0, block_size);
        for (const auto& row : rows) {
            const std::size_t section = row.field.section * section_size;
            const std::size_t at = section + 1 + 4u * row.field.bit;
            if (std::memcmp(edited.bytes + at, current.bytes + at, 4) != 0) {
                std::memcpy(changes.bytes + at, edited.bytes + at, 4);
                // Marks the copied field as present in its section's first byte: bit 0 of section
                // 40 sets byte 1320 to 1. The merge below needs the mark to know which fields to
                // take.
                changes.bytes[section] |= static_cast<std::uint8_t>(1u << row.field.bit);
            }
        }
        // Reuses the vector's memory after the first round, so only the copy is measured from then
        // on.
        sent.assign(changes.bytes, changes.bytes + block_size);
        // Brings the current copy level with the edited one, so the next round again starts from
        // two equal blocks and finds one difference.
        layout::merge_record(record, current.bytes, changes.bytes);
        benchmark::DoNotOptimize(sent.data());
    }
}
BENCHMARK(apply_plain);

void refresh(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(server_block());
    auto config = ui::config::make_configuration<big_block>(description, device.get());
    // Leaves one unsent edit in the first field of section 7, where the server block holds 512000,
    // so each Refresh meets a block with a pending change. Apply is not called here, which keeps
    // the rounds alike.
    std::memcpy(config->edited().bytes + 1 + 7 * section_size, "\x01\x02\x03\x04", 4);
    for (auto _ : state)
        if (config->Refresh() != S_OK)
            state.SkipWithError("Refresh failed");
}
BENCHMARK(refresh);

// Anchor: the block read into the current copy, copied over the edited one, the one edit put back.
void refresh_plain(benchmark::State& state) {
    big_block current, edited;
    const std::vector<std::uint8_t> source = server_block();
    for (auto _ : state) {
        // Taken before the edited block is overwritten, otherwise the edit would be lost. Only the
        // four bytes at 1 + 7 * 33 = 232 are put back. Both blocks start zeroed, so the kept value
        // is 0.
        big_block kept = edited;
        std::memcpy(current.bytes, source.data(), block_size);
        edited = current;
        std::memcpy(edited.bytes + 1 + 7 * section_size, kept.bytes + 1 + 7 * section_size, 4);
        benchmark::DoNotOptimize(edited.bytes);
    }
}
BENCHMARK(refresh_plain);

void format_every_row(benchmark::State& state) {
    const auto device = panekit::testing::fake_device_parameters::make(server_block());
    auto config = ui::config::make_configuration<big_block>(description, device.get());
    // Collected before the loop, so that walking the groups and querying interfaces stay out of
    // the time.
    const auto rows_formats = formats(*config);
    WCHAR text[260];
    for (auto _ : state)
        for (ui::config::IStringFormat* format : rows_formats) {
            format->Format(text, 260);
            benchmark::DoNotOptimize(text);
        }
    // Gives back the references that formats() took, while the configuration is still alive.
    for (ui::config::IStringFormat* format : rows_formats)
        format->Release();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row_count));
}
BENCHMARK(format_every_row);

// Anchor: each field's value written as a bare decimal, without unit choice or object call.
void format_plain(benchmark::State& state) {
    const std::vector<std::uint8_t> block = server_block();
    WCHAR text[260];
    for (auto _ : state)
        for (const auto& row : rows) {
            std::uint32_t value;
            // Reads straight from the block. The copy is needed because most sections and fields
            // do not start on a four-byte boundary.
            std::memcpy(&value, block.data() + row.field.section * section_size + 1 + 4u * row.field.bit, 4);
            // A new stream for each value, so writing begins at the start of the buffer again.
            io::text::output_stream<WCHAR> out(text);
            out << decimal(value);
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row_count));
}
BENCHMARK(format_plain);

using frequency_traits = tarnwick::datatypes::QX410L::abs_frequency_traits;
const std::u16string frequency_texts[] = {u"70MHz", u"1.5GHz", u"999Hz", u"12.345678KHz", u"950m"};
// The digits of frequency_texts without their units, in the same order, so both parsers read the
// same number characters and the difference is the cost of the unit. Change the two lists
// together.
const std::u16string decimal_texts[] = {u"70", u"1.5", u"999", u"12.345678", u"950"};

void number_parse(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycles through the texts, the sixth round taking the first again. The 5 is the length of
        // the array and has to follow it.
        const std::u16string& text = frequency_texts[i++ % 5];
        // Covers the characters without a terminator and is made anew each round, so that every
        // parse begins at the first character.
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(ui::config::read_number<frequency_traits, std::uint64_t>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(number_parse);

void decimal_parse(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = decimal_texts[i++ % 5];
        io::text::input in(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(io::text::read<decimal>(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decimal_parse);

// Shared by number_format and decimal_format, so both write the same values. The largest,
// 1500000000, fits the signed 64-bit type that the decimal version casts to.
const std::uint64_t frequencies[] = {70000000, 1500000000, 999, 12345678, 950000000};

void number_format(benchmark::State& state) {
    WCHAR text[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(text);
        out << number<frequency_traits>{frequencies[i++ % 5]};
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(number_format);

void decimal_format(benchmark::State& state) {
    WCHAR text[64];
    std::size_t i = 0;
    for (auto _ : state) {
        io::text::output_stream<WCHAR> out(text);
        out << decimal(static_cast<std::int64_t>(frequencies[i++ % 5]));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decimal_format);

} // namespace

BENCHMARK_MAIN();
