#include <foundation/decimal.h>

#include <cstdlib>

namespace {

constexpr const WCHAR* overflow_text = u"decimal overflow";
constexpr const WCHAR* expected_text = u"decimal expected";

// The largest magnitude that can still take one more digit without passing decimal::max_mantissa.
constexpr std::int64_t max_before_digit = decimal::max_mantissa / 10; // 0x33333333333333

std::uint64_t magnitude_of(std::int64_t mantissa) noexcept {
    return mantissa < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(mantissa)
                        : static_cast<std::uint64_t>(mantissa);
}

// The result of an operation, held exactly or refused. An exponent below the range is reached by
// dropping digits only where the operation allows it (division); otherwise it is an overflow too.
decimal finish(std::int64_t mantissa, int exponent, bool may_drop_digits) {
    while (exponent < decimal::min_exponent) {
        if (!may_drop_digits && mantissa != 0 && mantissa % 10 != 0)
            throw generic_error(overflow_text);
        mantissa /= 10;
        ++exponent;
    }
    if (mantissa == 0)
        return decimal(0, exponent > decimal::max_exponent ? 0 : exponent);
    while (mantissa % 10 == 0 && exponent < decimal::max_exponent) {
        mantissa /= 10;
        ++exponent;
    }
    while (exponent > decimal::max_exponent) {
        if (mantissa > max_before_digit || mantissa < -max_before_digit)
            throw generic_error(overflow_text);
        mantissa *= 10;
        --exponent;
    }
    if (mantissa > decimal::max_mantissa || mantissa < -decimal::max_mantissa)
        throw generic_error(overflow_text);
    return decimal(mantissa, exponent);
}

// The reader, over any text that gives its next character with peek() and takes it with advance().
template <class Source>
decimal parse(Source& text) {
    bool negative = false;
    if (text.peek() == '-' || text.peek() == '+') {
        negative = text.peek() == '-';
        text.advance();
    }
    std::int64_t mantissa = 0;
    int exponent = 0;
    bool fraction = false;
    bool read_any = false;
    for (;;) {
        auto c = text.peek();
        if (c == '.') {
            if (fraction)
                break;
            fraction = true;
            read_any = true;
            text.advance();
            continue;
        }
        if (c < '0' || c > '9')
            break;
        int digit = static_cast<int>(c - '0');
        if (mantissa > max_before_digit || (mantissa == max_before_digit && digit > 1))
            throw generic_error(overflow_text);
        // One more fraction digit would take the exponent out of its six bits.
        if (fraction && exponent == decimal::min_exponent)
            throw generic_error(overflow_text);
        mantissa = mantissa * 10 + digit;
        if (fraction)
            --exponent;
        read_any = true;
        text.advance();
    }
    if (!read_any)
        throw generic_error(expected_text);
    return decimal(negative ? -mantissa : mantissa, exponent);
}

struct wide_source {
    io::text::input& in;
    WCHAR peek() const noexcept { return in.peek(); }
    void advance() noexcept { in.advance(1); }
};

struct narrow_source {
    const char*& cursor;
    char peek() const noexcept { return *cursor; }
    void advance() noexcept { ++cursor; }
};

} // namespace

void decimal::raise_overflow() {
    throw generic_error(overflow_text);
}

void decimal::maximize() noexcept {
    if (m_mantissa == 0)
        return;
    std::int64_t mantissa = m_mantissa;
    int exponent = this->exponent();
    while (mantissa < max_before_digit && mantissa > -max_before_digit && exponent > min_exponent) {
        mantissa *= 10;
        --exponent;
    }
    m_mantissa = mantissa;
    m_exponent = exponent;
}

void decimal::rescale(int target) {
    if (target < min_exponent || target > max_exponent)
        raise_overflow();
    std::int64_t mantissa = m_mantissa;
    int exponent = this->exponent();
    while (exponent > target) {
        if (mantissa > max_before_digit || mantissa < -max_before_digit)
            raise_overflow();
        mantissa *= 10;
        --exponent;
    }
    while (exponent < target) {
        mantissa /= 10;
        ++exponent;
    }
    m_mantissa = mantissa;
    m_exponent = exponent;
}

void decimal::align(decimal& a, decimal& b) {
    if (a.exponent() == b.exponent())
        return;
    a.normalize();
    b.normalize();
    if (a.exponent() > b.exponent())
        a.rescale(b.exponent());
    else if (b.exponent() > a.exponent())
        b.rescale(a.exponent());
}

decimal operator+(const decimal& a, const decimal& b) {
    decimal x = a;
    decimal y = b;
    decimal::align(x, y);
    // Both magnitudes are below 2^58, so the sum cannot pass the 64 bits; finish refuses what passes 58.
    return finish(x.mantissa() + y.mantissa(), x.exponent(), false);
}

decimal decimal::operator-() const {
    decimal result;
    result.m_exponent = m_exponent;
    // -2^57, which only set can store, has no negation in 58 bits.
    if (m_mantissa < -max_mantissa)
        raise_overflow();
    result.m_mantissa = -m_mantissa;
    return result;
}

decimal operator-(const decimal& a, const decimal& b) {
    return a + -b;
}

decimal operator*(const decimal& a, const decimal& b) {
    if (a.mantissa() == 0 || b.mantissa() == 0)
        return decimal();
    decimal x = a;
    decimal y = b;
    x.normalize();
    y.normalize();
    std::uint64_t mx = magnitude_of(x.mantissa());
    std::uint64_t my = magnitude_of(y.mantissa());
    if (mx > static_cast<std::uint64_t>(decimal::max_mantissa) / my)
        throw generic_error(overflow_text);
    return finish(x.mantissa() * y.mantissa(), x.exponent() + y.exponent(), false);
}

decimal operator/(const decimal& a, const decimal& b) {
    decimal y = b;
    y.normalize();
    if (y.mantissa() == 0)
        throw generic_error(overflow_text);
    if (a.mantissa() == 0)
        return decimal();
    decimal x = a;
    x.maximize();
    return finish(x.mantissa() / y.mantissa(), x.exponent() - y.exponent(), true);
}

int decimal::compare(const decimal& a, const decimal& b) noexcept {
    int sa = (a.m_mantissa > 0) - (a.m_mantissa < 0);
    int sb = (b.m_mantissa > 0) - (b.m_mantissa < 0);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Same sign: compare the magnitudes, the one with the larger exponent brought down to the other's.
    // Mantissas stay below 2^58, so up to 17 factors of ten fit 128 bits; from 18 on, a non-zero
    // mantissa already passes any other one.
    unsigned __int128 ma = magnitude_of(a.m_mantissa);
    unsigned __int128 mb = magnitude_of(b.m_mantissa);
    int shift = a.exponent() - b.exponent();
    unsigned __int128& scaled = shift > 0 ? ma : mb;
    int steps = shift > 0 ? shift : -shift;
    int magnitude_order;
    if (steps >= 18) {
        magnitude_order = shift > 0 ? 1 : -1;
    } else {
        for (int i = 0; i < steps; ++i)
            scaled *= 10;
        magnitude_order = ma < mb ? -1 : (ma > mb ? 1 : 0);
    }
    return sa > 0 ? magnitude_order : -magnitude_order;
}

std::int64_t decimal::to_integer() const {
    if (exponent() == 0)
        return m_mantissa;
    decimal copy = *this;
    copy.rescale(0);
    return copy.m_mantissa;
}

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const decimal& value) {
    // Room for a sign, "0.", 31 zeros and 18 digits, or 18 digits and 31 zeros.
    WCHAR text[64];
    std::size_t length = 0;
    std::int64_t mantissa = value.mantissa();
    if (mantissa == 0) {
        text[length++] = u'0';
        return out.write(text, length);
    }
    if (mantissa < 0)
        text[length++] = u'-';
    char digits[20];
    int count = 0;
    for (std::uint64_t m = magnitude_of(mantissa); m != 0; m /= 10)
        digits[count++] = static_cast<char>('0' + m % 10);
    int before_point = count + value.exponent();
    if (before_point <= 0) {
        text[length++] = u'0';
        if (before_point < 0) {
            text[length++] = u'.';
            for (int i = before_point; i < 0; ++i)
                text[length++] = u'0';
        }
    }
    for (int i = count - 1; i >= 0; --i) {
        if (before_point == 0)
            text[length++] = u'.';
        text[length++] = static_cast<WCHAR>(digits[i]);
        --before_point;
    }
    for (int i = 0; i < value.exponent(); ++i)
        text[length++] = u'0';
    return out.write(text, length);
}

decimal reader<decimal>::read(input& in) {
    wide_source source{in};
    return parse(source);
}

decimal reader<decimal>::read(const char*& cursor) {
    narrow_source source{cursor};
    return parse(source);
}

} // namespace io::text
