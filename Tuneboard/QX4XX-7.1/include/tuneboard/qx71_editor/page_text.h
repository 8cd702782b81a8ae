// Number texts and readers the 7.1 pages and the 5.4 build's share beyond the framework's: kbit/s
// values in the bit-rate form, whole seconds with their suffix, percentages, records out of the image.
#pragma once

#include <tuneboard/image.h>
#include <tuneboard/number.h>
#include <tuneboard/qx71_keys.h>
#include <tuneboard/ui/dialog_page.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tuneboard::qx71_editor {

// A kbit/s value in the bit-rate form ("512 Kbps", "0 bps").
std::string kbps_text(std::uint32_t kbps);
// A bit rate typed with its unit (required), as whole kbit/s.
std::uint32_t read_kbps(ui::dialog_base& dialog, int id);
// A number with an optional suffix (" seconds", "%"), as an unsigned integer of at most max.
std::uint32_t read_with_suffix(ui::dialog_base& dialog, int id, std::string_view suffix, std::uint32_t max);

// The range check of a key's setter (the configuration text reader's words).
void check_key(qx71::key k, std::int64_t value);
// A value in units of `scale` with the unit row chosen for it ("100 msec", "1 sec", "950 MHz").
std::string unit_text(std::int64_t value, const decimal& scale, std::span<const unit_row> units);
// A decimal number followed by a unit of the table (required), in units of `scale`: unsigned of at most
// max, or signed 32-bit.
std::uint32_t read_scaled(ui::dialog_base& dialog, int id, std::span<const unit_row> units,
                          const decimal& scale, std::uint32_t max = UINT32_MAX);
std::int32_t read_scaled_signed(ui::dialog_base& dialog, int id, std::span<const unit_row> units,
                                const decimal& scale);
// A value in tenths with a suffix (" dB", " dBm"), and its reading: a decimal number, the suffix optional.
std::string tenths_text(std::int64_t tenths, std::string_view suffix);
std::int32_t read_tenths(ui::dialog_base& dialog, int id, std::string_view suffix);

template <std::size_t N>
std::array<std::uint8_t, N> record_at(const image& img, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    auto stored = img.bytes(offset, N);
    std::copy(stored.begin(), stored.end(), out.begin());
    return out;
}
template <std::size_t N>
void store_record(image& img, std::size_t offset, const std::array<std::uint8_t, N>& record) {
    auto place = img.bytes(offset, N);
    std::copy(record.begin(), record.end(), place.begin());
}

// Big-endian fields of a record.
template <std::size_t N>
std::uint32_t be(const std::array<std::uint8_t, N>& r, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | r.at(at + i);
    return v;
}
template <std::size_t N>
void set_be(std::array<std::uint8_t, N>& r, std::size_t at, std::size_t width, std::uint32_t v) {
    for (std::size_t i = width; i-- > 0;) {
        r.at(at + i) = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

inline int sign_of(std::int64_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace tuneboard::qx71_editor
