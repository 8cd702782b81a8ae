/*
 * Folds counts into one total, and turns an address pair into a subnet's key name and back, so
 * key_name and parse_key_name must keep to the same form.
 */
#include "subnet_address.h"

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>

namespace subnet {

LONG roll_up(std::span<const LONG> counts) noexcept {
    LONG total = 0;
    for (LONG count : counts)
        total = roll_up(total, count);
    return total;
}

std::u16string key_name(address_pair pair) {
    // Two quads of at most 15 characters and the colon take 31.
    WCHAR text[40];
    io::text::output_stream<WCHAR> out(text);
    io::text::write_dotted_quad(out, pair.address);
    out << ':';
    io::text::write_dotted_quad(out, pair.mask);
    return std::u16string(out.begin(), out.cursor());
}

address_pair parse_key_name(const WCHAR* text) {
    io::text::input in(text);
    address_pair pair;
    pair.address = io::text::read_dotted_quad(in);
    io::text::require(in, ':');
    pair.mask = io::text::read_dotted_quad(in);
    return pair;
}

} // namespace subnet
