// integer<T, Radix, Width, Tag>: an integer value shown and read as digits. T names the value's type as the
// system's code always has ("unsigned long" is 32 bits there, so its value is a 32-bit number here too);
// Radix and Width (a minimum digit count, padded with "0") shape the text; Tag tells apart values of one
// type that read or show differently.
#pragma once

#include <foundation/io/type_name.h>

#include <cstdint>
#include <type_traits>

struct default_tag {};

namespace integer_detail {

// The value type behind T: long and unsigned long are 32 bits, char is signed 8 bits.
template <class T>
struct value_of {
    using type = T;
};
template <>
struct value_of<char> {
    using type = signed char;
};
template <>
struct value_of<long> {
    using type = std::int32_t;
};
template <>
struct value_of<unsigned long> {
    using type = std::uint32_t;
};

} // namespace integer_detail

template <class T, int Radix = 10, int Width = 0, class Tag = default_tag>
struct integer {
    static_assert(std::is_integral_v<T> && Radix >= 2 && Radix <= 16 && Width >= 0 && Width <= 64);
    using value_type = typename integer_detail::value_of<T>::type;
    static constexpr int radix = Radix;
    static constexpr int width = Width;

    value_type value;
};

namespace io {

#define KRX_INTEGER_TYPE_NAME(T, R, W, text)                                                                 \
    template <>                                                                                              \
    struct type_name<integer<T, R, W, default_tag>> {                                                        \
        static constexpr const char* value = text;                                                           \
    };
KRX_INTEGER_TYPE_NAME(char, 10, 0, "integer<char,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(signed char, 10, 0, "integer<signed char,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned char, 10, 0, "integer<unsigned char,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned char, 16, 2, "integer<unsigned char,16,2,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned short, 10, 0, "integer<unsigned short,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(int, 10, 0, "integer<int,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned int, 10, 0, "integer<unsigned int,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned long, 10, 0, "integer<unsigned long,10,0,struct default_tag>")
KRX_INTEGER_TYPE_NAME(unsigned long, 16, 0, "integer<unsigned long,16,0,struct default_tag>")
#undef KRX_INTEGER_TYPE_NAME

} // namespace io
