// Number texts and readers the 7.1 pages share beyond the framework's: kbit/s values in the bit-rate
// form, whole seconds with their suffix, percentages, and records copied out of the image.
#pragma once

#include <tuneboard/image.h>
#include <tuneboard/number.h>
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
