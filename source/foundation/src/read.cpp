#include <foundation/io/text/read.h>

namespace io::text {

void require(input& in, char c) {
    if (in.peek() != static_cast<WCHAR>(static_cast<unsigned char>(c)))
        throw expected_value<char>(c);
    in.advance(1);
}

int hex_digit_value(WCHAR c) noexcept {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

_boolean<_bool__traits> reader<_boolean<_bool__traits>>::read(input& in) {
    if (in.match(_bool__traits::true_wide_label))
        return {1};
    if (in.match(_bool__traits::false_wide_label))
        return {0};
    throw expected_type<_boolean<_bool__traits>>{};
}

std::uint32_t read_dotted_quad(input& in) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0)
            require(in, '.');
        address = (address << 8) | read<integer<unsigned char>>(in).value;
    }
    return address;
}

} // namespace io::text
