#include <foundation/number.h>

namespace number_detail {

void write(io::text::output_stream<WCHAR>& out, const decimal& shown, unit_table table) {
    const unit& row = decimal::select_scale(shown, table);
    out << shown / row.scale << row.wide_label;
}

void write(io::text::output_stream<WCHAR>& out, const decimal& shown, const WCHAR* unit_text) {
    out << shown / decimal(1) << unit_text;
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
