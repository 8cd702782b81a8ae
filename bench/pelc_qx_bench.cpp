// Cost of the QX410 and QX404 configurations: binding each of the ten classes with its groups and rows, and
// Format of all rows of a class; beside the foundation's writers formatting the same values of the largest
// device class (the QX410L modulator, 45 rows) alone, from its block with no row objects.
#include "device_configurations.h"
#include "unit_configurations.h"

#include <panekit/config/text_values.h>
#include <panekit/testing/fake_device_parameters.h>

#include <xolm/core/device_records.h>
#include <xolm/core/unit_records.h>

#include <foundation/integer.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/models.h>
#include <foundation/model_numbers.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

namespace records = tarnwick::parameters;
using krx::com::com_ptr;
using panekit::testing::fake_device_parameters;

// A block of the layout with every field present: codes 0 (each a labelled option), numbers of a size
// the console shows every day (1.2 GHz, 2.048 Mbit/s, -10.5 dBm), texts of letters.
std::vector<std::uint8_t> full_block(const records::record_layout& layout) {
    // One-byte fields match none of the width cases below and keep this zero as their code.
    std::vector<std::uint8_t> block(layout.size, 0);
    for (const auto& section : layout.sections) {
        for (const auto& field : section.fields) {
            // The bit counts within the section, so the pointer passed is the section's start and
            // not the block's. Without it the field would count as absent although its value is
            // filled in.
            records::set_present(block.data() + section.offset, field.bit, true);
            std::uint8_t* at = block.data() + section.offset + field.offset;
            // Tested before the widths, since a text may be 2, 4 or 8 bytes wide and would
            // otherwise be filled with a number. The whole width is letters, with no terminator.
            if (field.kind == records::field_kind::text) {
                std::memset(at, 'A', field.width);
            } else if (field.width == 8) {
                const std::uint64_t frequency = 1200000000;
                std::memcpy(at, &frequency, 8);
            } else if (field.width == 4) {
                const std::uint32_t rate = 2048000;
                std::memcpy(at, &rate, 4);
            } else if (field.width == 2) {
                // Both numbers fit a signed 16-bit value, so one variable serves signed and
                // unsigned fields: 1150 has the same two bytes either way. Of the signed fields
                // only those two bytes wide get the negative number.
                const std::int16_t level = field.kind == records::field_kind::signed_integer ? -105 : 1150;
                std::memcpy(at, &level, 2);
            }
        }
    }
    return block;
}

// Names one class to measure. The flag decides how type is read: as a character for units, as a
// number for devices.
struct kind {
    bool unit;
    std::uint32_t type; // the unit type character or the device type
};

// The position is the benchmark argument: 0 to 3 are the units, 4 to 9 the devices, so argument 8
// is device type 205. A new entry needs a wider DenseRange on both benchmarks below.
constexpr kind classes[] = {{true, '4'},  {true, '5'},  {true, '6'},  {true, '7'},  {false, 200},
                            {false, 201}, {false, 202}, {false, 203}, {false, 205}, {false, 207}};

// Dereferences what the lookup returns without a test, so the table may hold only types that have
// a record layout.
const records::record_layout& layout_of(const kind& k) {
    return k.unit ? *records::unit_record_layout(static_cast<char>(k.type))
                  : *records::device_record_layout(static_cast<std::uint8_t>(k.type));
}

// Takes the same branch as layout_of, so the block on the device and the configuration bound to it
// belong to the same class.
com_ptr<ui::config::IConfiguration> bind(const kind& k, IDeviceParameterAccess* device) {
    return k.unit ? pelc::make_unit_configuration(static_cast<char>(k.type), device)
                  : pelc::make_device_configuration(k.type, device);
}

// The rows of the configuration as the view takes them.
std::vector<com_ptr<ui::config::IStringFormat>> formats_of(ui::config::IConfiguration* configuration) {
    std::vector<com_ptr<ui::config::IStringFormat>> out;
    com_ptr<ui::config::IEnumGroup> groups;
    configuration->EnumGroups(groups.put());
    ui::config::IGroup* group = nullptr;
    ULONG fetched = 0;
    while (groups->Next(1, &group, &fetched) == S_OK) {
        com_ptr<ui::config::IEnumParameter> parameters;
        group->EnumParameters(parameters.put());
        ui::config::IParameter* row = nullptr;
        while (parameters->Next(1, &row, &fetched) == S_OK) {
            com_ptr<ui::config::IStringFormat> format;
            // The temporary com_ptr holds its own reference for this statement only; the one that
            // came from Next is still owed and is released two lines down. The stored format keeps
            // the row usable afterwards.
            com_ptr<ui::config::IParameter>(row).query(format);
            out.push_back(format);
            row->Release();
        }
        group->Release();
    }
    return out;
}

void bind_with_groups(benchmark::State& state) {
    const kind& k = classes[state.range(0)];
    const auto device = fake_device_parameters::make(full_block(layout_of(k)));
    // Lives outside the loop because the item count and the label need it afterwards. The number
    // of rows depends on the class and is known only once it has been bound.
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto configuration = bind(k, device.get());
        // The list of formats is a temporary and is gone at the end of the statement, before the
        // configuration. The time therefore covers binding, walking, one interface query per row
        // and the release of it all.
        rows = formats_of(configuration.get()).size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetLabel(std::to_string(rows) + " rows");
}
BENCHMARK(bind_with_groups)->DenseRange(0, 9);

void format_every_row(benchmark::State& state) {
    const kind& k = classes[state.range(0)];
    const auto device = fake_device_parameters::make(full_block(layout_of(k)));
    const auto configuration = bind(k, device.get());
    // Declared after the configuration, so the rows are released before it.
    const auto formats = formats_of(configuration.get());
    WCHAR text[260];
    for (auto _ : state)
        for (const auto& format : formats) {
            format->Format(text, 260);
            benchmark::DoNotOptimize(text[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formats.size()));
    state.SetLabel(std::to_string(formats.size()) + " rows");
}
BENCHMARK(format_every_row)->DenseRange(0, 9);

// The anchor: the QX410L modulator's 45 shown values written by the foundation's writers straight from
// the block, by the shared rows' value kinds.
template <class T>
T load(const std::uint8_t* block, std::size_t offset) {
    // Copying the bytes works at any address, while reading through a cast pointer would need the
    // value to be aligned. T has to be a plain type, and sizeof(T) bytes must lie within the
    // block.
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// Picks the writer by the kind of value. The width read must match the field's width in the
// layout: codes take one byte directly, wider numbers go through load, and a kind without a case
// writes nothing.
void write_value(io::text::output_stream<WCHAR>& out, records::device_rows::value type,
                 const std::uint8_t* at) {
    namespace m = tarnwick::datatypes::QX410L;
    using records::device_rows::value;
    switch (type) {
    case value::alarm_status:
        out << enumeration<m::alarm_status_traits>{*at};
        break;
    case value::enable_flag:
        out << enumeration<m::enable_flag_traits>{*at};
        break;
    case value::alarm_mask:
        out << enumeration<m::alarm_mask_traits>{*at};
        break;
    case value::carrier_control:
        out << enumeration<m::carrier_control_traits>{*at};
        break;
    case value::spec_inv:
        out << enumeration<m::spec_inv_traits>{*at};
        break;
    case value::tx_rts:
        out << enumeration<m::tx_rts_traits>{*at};
        break;
    case value::modulation:
        out << enumeration<m::modulation_type_traits>{*at};
        break;
    case value::fec_type:
        out << enumeration<m::fec_type_traits>{*at};
        break;
    case value::fec_rate:
        out << enumeration<m::fec_rate_traits>{*at};
        break;
    case value::scrambler:
        out << enumeration<m::scrambler_type_traits>{*at};
        break;
    case value::tx_clk_src:
        out << enumeration<m::tx_clk_src_traits>{*at};
        break;
    case value::data_invert:
        out << enumeration<m::data_invert_traits>{*at};
        break;
    case value::abs_frequency:
        out << number<m::abs_frequency_traits>{load<std::uint64_t>(at, 0)};
        break;
    case value::tx_pwr_level:
        // Read as signed, so that the bytes 97 FF give -105 and not 65431.
        out << number<m::tx_pwr_level_traits>{load<std::int16_t>(at, 0)};
        break;
    case value::abs_datarate:
        out << number<m::abs_datarate_traits>{load<std::uint32_t>(at, 0)};
        break;
    case value::carrier_delay:
        out << number<m::carrier_delay_traits>{load<std::uint16_t>(at, 0)};
        break;
    case value::current_limit:
        out << number<m::current_limit_traits>{load<std::uint16_t>(at, 0)};
        break;
    case value::lo_frequency:
        out << number<m::lo_frequency_traits>{load<std::int16_t>(at, 0)};
        break;
    case value::buc_power:
        // One byte wide, unlike the other power value above, so it needs no load.
        out << number<m::buc_power_traits>{*at};
        break;
    case value::voltage:
        out << number<m::voltage_traits>{load<std::uint16_t>(at, 0)};
        break;
    case value::address:
        out << integer<unsigned short>{load<std::uint16_t>(at, 0)};
        break;
    case value::temperature:
        // The cast turns the upper half of the byte range into negative numbers: F6 is -10, not
        // 246.
        out << integer<signed char>{static_cast<signed char>(*at)};
        break;
    case value::text:
        // Reads exactly four bytes and looks for no terminator. Each one is cast because braces do
        // not allow the narrowing from an unsigned byte to char.
        out << ui::config::fixed_len_string<4>{{static_cast<char>(at[0]), static_cast<char>(at[1]),
                                                static_cast<char>(at[2]), static_cast<char>(at[3])}};
        break;
    default:
        break;
    }
}

void foundation_writers_alone(benchmark::State& state) {
    const auto& layout = records::device_layout::qx410l_modulator;
    const auto block = full_block(layout);
    // A value's kind with its address in the block, worked out before the loop so that only the
    // writing is timed.
    struct shown {
        records::device_rows::value type;
        const std::uint8_t* at;
    };
    std::vector<shown> rows;
    for (const auto& row : records::device_rows::qx410l_modulator)
        if (!row.label.empty()) {
            const auto& section = layout.sections[row.field.section];
            // The bit serves as an index into the section's fields, which holds only while the
            // field with bit n stands at position n. The pointer stays valid because the block is
            // constant and does not move.
            rows.push_back({row.type, block.data() + section.offset + section.fields[row.field.bit].offset});
        }
    WCHAR text[260];
    for (auto _ : state)
        for (const auto& row : rows) {
            io::text::output_stream<WCHAR> out(text);
            write_value(out, row.type, row.at);
            benchmark::DoNotOptimize(text[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
    state.SetLabel(std::to_string(rows.size()) + " rows");
}
BENCHMARK(foundation_writers_alone);

} // namespace

BENCHMARK_MAIN();
