// The validators of the rows that keep their value between limits, and the error they refuse with. Limits
// are in the field's stored units and inclusive; the check reads the edited value only and changes nothing.
//
//     text_row<number<tx_pwr_level_traits>, std::int16_t,
//              range_validator<number<tx_pwr_level_traits>, std::int16_t, -400, 0>>
#pragma once

#include <panekit/config/parameters.h>

#include <foundation/error.h>

#include <cstdint>

namespace ui::config {

// A value beyond a limit: kind greater (above the upper limit) or less (below the lower one).
struct base_range_error : error {
    enum : std::int32_t { greater = 0, less = 1 };
    explicit base_range_error(std::int32_t refusal) : kind(refusal) {}
    std::int32_t kind;
};

// "The value 2GHz is greater than the limit of 1.95GHz.": value and limit in the field's text form.
template <class V, class Storage>
struct range_error final : base_range_error {
    range_error(std::int32_t refusal, Storage refused, Storage bound)
        : base_range_error(refusal), value(refused), limit(bound) {}

    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::write_range out(buffer, size);
        out.write("The value ");
        write_value(out, value);
        out.write(kind == greater ? " is greater than the limit of " : " is less than the limit of ");
        write_value(out, limit);
        out.write(".");
    }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }

    Storage value;
    Storage limit;

private:
    static void write_value(io::text::write_range& out, const Storage& v) noexcept {
        WCHAR text[64];
        io::text::output_stream<WCHAR> stream(text);
        try {
            value_form<V, Storage>::write(stream, v);
        } catch (const error&) {
        }
        out.write(text, stream.text().size());
    }
};

template <class V, class Storage, auto First, auto Second>
struct range_validator {
    static constexpr Storage lower = First < Second ? Storage(First) : Storage(Second);
    static constexpr Storage upper = First < Second ? Storage(Second) : Storage(First);

    void check(const Storage& value) const {
        if (value < lower)
            throw range_error<V, Storage>(base_range_error::less, value, lower);
        if (value > upper)
            throw range_error<V, Storage>(base_range_error::greater, value, upper);
    }
};

} // namespace ui::config
