#include <foundation/number.h>

namespace number_detail {

void write(io::text::output_stream<WCHAR>& out, const decimal& shown, unit_table table) {
    const unit& row = decimal::select_scale(shown, table);
    out << shown / row.scale << row.wide_label;
}

void write(io::text::output_stream<WCHAR>& out, const decimal& shown, const WCHAR* unit_text) {
    out << shown / decimal(1) << unit_text;
}

const unit* exact_text(std::uint64_t value, unit_table table, char (&text)[40], std::size_t& length) {
    // Each row's scale as a whole number and its count of zeros.
    const unit* chosen = nullptr;
    std::uint64_t scale = 1;
    int zeros = 0;
    for (const unit& row : table) {
        if (row.scale.mantissa() != 1 || row.scale.exponent() < 0 || row.scale.exponent() > 19)
            return nullptr;
        std::uint64_t row_scale = 1;
        for (int i = 0; i < row.scale.exponent(); ++i)
            row_scale *= 10;
        if (chosen == nullptr || row_scale <= value) {
            chosen = &row;
            scale = row_scale;
            zeros = row.scale.exponent();
        }
    }
    if (chosen == nullptr)
        return nullptr;
    char digits[20];
    std::uint64_t whole = value / scale;
    std::uint64_t fraction = value % scale;
    length = 0;
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0)
        text[length++] = digits[--n];
    if (fraction != 0) {
        // All the fraction's places, then the trailing zeros taken off.
        text[length++] = '.';
        for (int i = zeros - 1; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int places = zeros;
        while (places > 0 && digits[places - 1] == '0')
            --places;
        for (int i = 0; i < places; ++i)
            text[length++] = digits[i];
    }
    return chosen;
}

decimal read(io::text::input& in, unit_table table, const decimal& factor, const decimal& offset) {
    decimal value = io::text::read<decimal>(in);
    value = value * io::text::read_unit(in, table).scale;
    return (value - offset) / factor;
}

decimal read(io::text::input& in, const WCHAR* unit_text, const decimal& factor, const decimal& offset) {
    decimal value = io::text::read<decimal>(in);
    in.match(unit_text);
    return (value - offset) / factor;
}

} // namespace number_detail
