#include "value_formats.h"

#include <bandwidth/value_texts.h>

#include <foundation/com/error.h>
#include <foundation/io/text/stream.h>
#include <foundation/text/errors.h>

#include <Bandwidth/bandwidth_shared.h>
#include <win/combaseapi.h>

#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace bandwidth_console {

namespace {

namespace texts = bandwidth::text;

template <class Read>
auto read_text(std::u16string_view text, Read&& read) {
    io::text::input in(text.data(), text.data() + text.size());
    return read(in);
}
std::int64_t frequency(std::u16string_view text) {
    return read_text(text, texts::read_frequency);
}
RANGE range(std::u16string_view text) {
    const auto r = read_text(text, texts::read_range);
    return RANGE{r.base, r.top};
}
std::int16_t power(std::u16string_view text) {
    return read_text(text, texts::read_power);
}

default_values read_defaults() {
    default_values d;
    d.pool.range = range(u"-500KHz-500KHz");
    d.transponder = {u"transponder", range(u"-18MHz-18MHz"), frequency(u"0Hz"), power(u"0dBm")};
    d.satellite.name = u"unnamed";
    d.satellite.operator_name = u"not specified";
    d.satellite.contact = u"not specified";
    d.satellite.tx_rf_center = frequency(u"14.25GHz");
    d.satellite.translation = frequency(u"2.3GHz");
    d.satellite.optimal_fit_threshold = frequency(u"0Hz");
    d.satellite.minimum_fragment_size = frequency(u"0Hz");
    d.satellite.location = read_text(u"0:0'0\",0:0'0\"", texts::read_coordinates);
    d.up_converter = {u"Upconverter 14.25GHz<-1.2GHz",
                      read_text(u"Normal", texts::read_inversion),
                      frequency(u"1.2GHz"),
                      frequency(u"14.25GHz"),
                      frequency(u"500MHz"),
                      power(u"0dBm")};
    d.down_converter = {u"Downconverter 1.2GHz<-12.275GHz", read_text(u"Normal", texts::read_inversion),
                        frequency(u"1.2GHz"), frequency(u"12.275GHz"), frequency(u"500MHz")};
    d.antenna = {u"unnamed", u"not specified", u"not specified", read_text(u"0dB", texts::read_gain), {}, {}};
    return d;
}

std::u16string take(LPWSTR& text) {
    std::u16string copy = text ? text : u"";
    CoTaskMemFree(text);
    text = nullptr;
    return copy;
}

std::int64_t narrow(__int128 value) {
    if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max())
        throw ::text::integer_overflow{};
    return static_cast<std::int64_t>(value);
}

} // namespace

std::int64_t range_centre(const RANGE& range) {
    return narrow((static_cast<__int128>(range.Base) + range.Top) / 2);
}

std::int64_t range_width(const RANGE& range) {
    return narrow(static_cast<__int128>(range.Top) - range.Base);
}

RANGE range_of(std::int64_t centre, std::int64_t width) {
    const std::int64_t base = narrow(static_cast<__int128>(centre) - width / 2);
    return RANGE{base, narrow(static_cast<__int128>(base) + width)};
}

// Read once, at the first use (after every static of the libraries it reads with is made); the texts are
// the plug-in's own and always read.
const default_values& defaults() noexcept {
    static const default_values values = read_defaults();
    return values;
}

task_strings::~task_strings() {
    for (int i = 0; i < m_count; ++i)
        CoTaskMemFree(m_texts[i]);
}

LPWSTR task_strings::add(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), bytes);
    m_texts[m_count++] = copy;
    return copy;
}

POOLDATA to_record(const pool_data& data) {
    return POOLDATA{data.range};
}

TRANSPONDERDATA to_record(const transponder_data& data, task_strings& strings) {
    return TRANSPONDERDATA{strings.add(data.name), data.range, data.translation, data.gain_attenuation};
}

SATELLITEDATA to_record(const satellite_data& data, task_strings& strings) {
    return SATELLITEDATA{strings.add(data.name),     strings.add(data.operator_name),
                         strings.add(data.contact),  data.tx_rf_center,
                         data.translation,           data.optimal_fit_threshold,
                         data.minimum_fragment_size, data.location};
}

UPCONVERTERDATA to_record(const up_converter_data& data, task_strings& strings) {
    return UPCONVERTERDATA{strings.add(data.name), static_cast<LONG>(data.inversion),
                           data.if_reference,      data.rf_reference,
                           data.bandwidth,         data.power_limit};
}

DOWNCONVERTERDATA to_record(const down_converter_data& data, task_strings& strings) {
    return DOWNCONVERTERDATA{strings.add(data.name), static_cast<LONG>(data.inversion), data.if_reference,
                             data.rf_reference, data.bandwidth};
}

namespace {
RANGEARRAY borrowed(const std::vector<RANGE>& ranges) {
    return RANGEARRAY{static_cast<UINT>(ranges.size()), const_cast<RANGE*>(ranges.data())};
}
std::vector<RANGE> taken(RANGEARRAY& array) {
    std::vector<RANGE> ranges;
    if (array.Items)
        ranges.assign(array.Items, array.Items + array.Count);
    CoTaskMemFree(array.Items);
    array = {};
    return ranges;
}
} // namespace

ANTENNADATA to_record(const antenna_data& data, task_strings& strings) {
    return ANTENNADATA{strings.add(data.name),    strings.add(data.operator_name),
                       strings.add(data.contact), data.rx_gain,
                       borrowed(data.visibility), borrowed(data.bw_restriction)};
}

antenna_data from_record(ANTENNADATA& record) {
    antenna_data data;
    data.name = take(record.Name);
    data.operator_name = take(record.Operator);
    data.contact = take(record.Contact);
    data.rx_gain = record.RxGain;
    data.visibility = taken(record.Visibility);
    data.bw_restriction = taken(record.BwRestriction);
    return data;
}

pool_data from_record(const POOLDATA& record) {
    return pool_data{record.RANGE};
}

transponder_data from_record(TRANSPONDERDATA& record) {
    return transponder_data{take(record.Name), record.RANGE, record.Translation, record.GainAttenuation};
}

satellite_data from_record(SATELLITEDATA& record) {
    satellite_data data;
    data.name = take(record.Name);
    data.operator_name = take(record.Operator);
    data.contact = take(record.Contact);
    data.tx_rf_center = record.TxRfCenter;
    data.translation = record.Translation;
    data.optimal_fit_threshold = record.OptimalFitThreshold;
    data.minimum_fragment_size = record.MinimumFragmentSize;
    data.location = record.Location;
    return data;
}

up_converter_data from_record(UPCONVERTERDATA& record) {
    return up_converter_data{take(record.Name),  static_cast<std::uint32_t>(record.Inversion),
                             record.IfReference, record.RfReference,
                             record.Bandwidth,   record.PowerLimit};
}

down_converter_data from_state(DOWNCONVERTERSTATE& state) {
    if (state.Object)
        state.Object->Release();
    state.Object = nullptr;
    for (UINT i = 0; i < state.Demodulators.Count; ++i)
        if (state.Demodulators.Items && state.Demodulators.Items[i])
            state.Demodulators.Items[i]->Release();
    CoTaskMemFree(state.Demodulators.Items);
    state.Demodulators = {};
    DOWNCONVERTERDATA& record = state.Data;
    return down_converter_data{take(record.Name), static_cast<std::uint32_t>(record.Inversion),
                               record.IfReference, record.RfReference, record.Bandwidth};
}

} // namespace bandwidth_console
