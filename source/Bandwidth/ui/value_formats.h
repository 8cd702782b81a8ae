// The plug-in's copies of the inventory's records, as its pages and creation sheets edit them, with the
// defaults of new objects (read once, when the plug-in is loaded, from their texts) and the conversions to
// and from the server's records.
#pragma once

#include <Bandwidth/bandwidth.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bandwidth_console {

struct pool_data {
    RANGE range{};
};

struct transponder_data {
    std::u16string name;
    RANGE range{};
    std::int64_t translation = 0;
    std::int16_t gain_attenuation = 0;
};

struct satellite_data {
    std::u16string name;
    std::u16string operator_name;
    std::u16string contact;
    std::int64_t tx_rf_center = 0;
    std::int64_t translation = 0;
    std::int64_t optimal_fit_threshold = 0;
    std::int64_t minimum_fragment_size = 0;
    COORDINATES location{};
};

struct up_converter_data {
    std::u16string name;
    std::uint32_t inversion = 0;
    std::int64_t if_reference = 0;
    std::int64_t rf_reference = 0;
    std::int64_t bandwidth = 0;
    std::int16_t power_limit = 0;
};

struct down_converter_data {
    std::u16string name;
    std::uint32_t inversion = 0;
    std::int64_t if_reference = 0;
    std::int64_t rf_reference = 0;
    std::int64_t bandwidth = 0;
};

struct antenna_data {
    std::u16string name;
    std::u16string operator_name;
    std::u16string contact;
    std::int16_t rx_gain = 0;
    // Sorted, without overlapping or touching members (range_sets.h).
    std::vector<RANGE> visibility;
    std::vector<RANGE> bw_restriction;
};

// The values new objects start with.
struct default_values {
    pool_data pool;
    transponder_data transponder;
    satellite_data satellite;
    up_converter_data up_converter;
    down_converter_data down_converter;
    antenna_data antenna;
};
const default_values& defaults() noexcept;

// A range's centre, (Base + Top) / 2, and width, Top - Base, truncated toward zero; text::integer_overflow
// when the result leaves 64 bits. range_of is their inverse: Base = centre - width / 2, Top = Base + width.
std::int64_t range_centre(const RANGE& range);
std::int64_t range_width(const RANGE& range);
RANGE range_of(std::int64_t centre, std::int64_t width);

// A record's texts as task-memory strings, freed when the holder goes; the server's call borrows them.
class task_strings {
public:
    task_strings() = default;
    task_strings(const task_strings&) = delete;
    task_strings& operator=(const task_strings&) = delete;
    ~task_strings();
    LPWSTR add(const std::u16string& text);

private:
    LPWSTR m_texts[3] = {};
    int m_count = 0;
};

POOLDATA to_record(const pool_data& data);
TRANSPONDERDATA to_record(const transponder_data& data, task_strings& strings);
SATELLITEDATA to_record(const satellite_data& data, task_strings& strings);
UPCONVERTERDATA to_record(const up_converter_data& data, task_strings& strings);
DOWNCONVERTERDATA to_record(const down_converter_data& data, task_strings& strings);
// The range arrays point into data, which must outlive the call that borrows the record.
ANTENNADATA to_record(const antenna_data& data, task_strings& strings);

// From a record the server returned: its texts copied and freed.
pool_data from_record(const POOLDATA& record);
transponder_data from_record(TRANSPONDERDATA& record);
satellite_data from_record(SATELLITEDATA& record);
up_converter_data from_record(UPCONVERTERDATA& record);
antenna_data from_record(ANTENNADATA& record);
// The Data of a down-converter's state; its object and demodulators released, their list freed.
down_converter_data from_state(DOWNCONVERTERSTATE& state);

} // namespace bandwidth_console
