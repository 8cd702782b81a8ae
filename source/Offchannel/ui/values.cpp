/*
 * Turns quantities into text and back through the foundation library's number type, where a traits
 * class picks the units and the integer type. Writers append to a stream the caller owns; readers
 * let the library's errors pass through unchanged.
 */
#include "values.h"

#include <foundation/number.h>
#include <foundation/quantities.h>

#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>

namespace offchannel_console {

namespace {

using out_stream = io::text::output_stream<WCHAR>;

// The value is formatted in a scratch buffer first and reaches out in a single write, so running
// out of room midway through formatting leaves no partial value in the caller's stream.
template <class Value>
void put_value(out_stream& out, const Value& value) {
    WCHAR scratch[64];
    out_stream piece(scratch);
    piece << value;
    const std::u16string_view text = piece.text();
    out.write(text.data(), text.size());
}

template <class Traits>
typename Traits::value_type read_number(std::u16string_view text) {
    // A view need not end in a null, and the input is given only a pointer; the copy supplies the
    // terminator and must outlive in.
    const std::u16string copy(text);
    io::text::input in(copy.c_str());
    return io::text::read<number<Traits>>(in).value;
}

} // namespace

const WCHAR* status_label(std::int32_t status) noexcept {
    switch (status) {
    case 0:
        return u"Idle";
    case 1:
        return u"Busy";
    case 2:
        return u"Switched";
    default:
        return u"(invalid)";
    }
}

const WCHAR* type_label(std::int32_t type) noexcept {
    switch (type) {
    case 0:
        return u"None";
    case 1:
        return u"Manual";
    case 2:
        return u"Automatic";
    case 3:
        return u"Scheduled";
    default:
        return u"(invalid)";
    }
}

void write_bit_rate(out_stream& out, std::int32_t bit_rate) {
    put_value(out, number<service::bitrate_traits>{bit_rate});
}

void write_frequency(out_stream& out, std::int64_t frequency) {
    put_value(out, number<service::frequency_traits>{frequency});
}

void write_power(out_stream& out, std::int16_t power) {
    put_value(out, number<service::power_traits>{power});
}

std::u16string config_text(const OBS_CHANNEL_CONFIG& config) {
    if (!config.Enabled)
        return u"Disabled";
    // Large enough for any result: each value passes through a 64-unit scratch buffer, so two of
    // them and the "@" need at most 129.
    WCHAR text[160];
    out_stream out(text);
    write_power(out, config.Power);
    out.write(u"@", 1);
    write_bit_rate(out, config.BitRate);
    return std::u16string(out.text());
}

std::int32_t read_bit_rate(std::u16string_view text) {
    return read_number<service::bitrate_traits>(text);
}

std::int16_t read_power(std::u16string_view text) {
    return read_number<service::power_traits>(text);
}

} // namespace offchannel_console
