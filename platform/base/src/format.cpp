/*
 * Formats printf-style text as UTF-16, into a caller's buffer or a growing string, and adds
 * bounded copy, append and length calls. The printf forms build an output sink and run format_to,
 * which walks the format once, puts literal runs straight into the sink and parses each % item
 * into a conversion record. The emit functions turn a value into text and leave width and
 * alignment to pad_field. The sink goes on counting after the buffer is full, and that count is
 * how the bounded forms notice a cut. Nothing is shared between calls.
 */
#include <win/error.h>
#include <win/format.h>
#include <win/text.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace {

// Where the formatted text goes: a caller's buffer with a fixed room (text stops there, the length
// counts on), or a growing string.
class output {
public:
    // The room leaves out the terminator: callers pass count - 1, and the sink never writes a
    // terminator itself.
    output(WCHAR* buffer, size_t room) : m_buffer(buffer), m_room(room) {}
    explicit output(std::u16string& text) : m_text(&text) {}

    void put(std::u16string_view s) {
        if (m_text) {
            m_text->append(s);
        } else if (m_length < m_room) {
            size_t n = std::min(s.size(), m_room - m_length);
            s.copy(m_buffer + m_length, n);
        }
        // Counted in full even when little or nothing was copied; adding only the copied part
        // would make cut() false for every text.
        m_length += s.size();
    }

    void put_ascii(std::string_view s) {
        for (char c : s)
            put_char(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }

    void put_char(char16_t c) { fill(c, 1); }

    void fill(char16_t c, size_t n) {
        if (m_text) {
            m_text->append(n, c);
        } else if (m_length < m_room) {
            size_t k = std::min(n, m_room - m_length);
            std::char_traits<char16_t>::assign(m_buffer + m_length, k, c);
        }
        m_length += n;
    }

    // The whole text's length, also when the buffer cut it.
    size_t length() const { return m_length; }
    // Text that exactly fills the room is not cut. With room 3, "abc" gives length 3 and false,
    // while "abcd" stores "abc", counts 4 and gives true.
    bool cut() const { return !m_text && m_length > m_room; }

private:
    // A non-null pointer here selects the growing-string mode. The sink owns neither the string
    // nor the buffer, so both must outlive it.
    std::u16string* m_text = nullptr;
    WCHAR* m_buffer = nullptr;
    size_t m_room = 0;
    size_t m_length = 0;
};

// For integers l reads the same 32 bits as none; for C and S it selects the wide form.
enum class size_mod { none, h, l, ll, z };

// One parsed % item. format_to starts a fresh one for each item, so flags do not carry over to the
// next.
struct conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    size_mod size = size_mod::none;
    char16_t type = 0;
};

// The field: text padded to the width, with zeros (when asked) between a sign or prefix and the body.
void pad_field(output& out, const conversion& c, size_t length, bool zero_pad, auto&& write_prefix,
               auto&& write_body) {
    // The width is a minimum and never cuts. For "%06d" and -42 the length is 3 and pad is 3: the
    // prefix "-" goes first, then "000", then "42", giving "-00042".
    size_t pad = c.width > length ? c.width - length : 0;
    if (!c.left && !zero_pad)
        out.fill(u' ', pad);
    write_prefix();
    if (!c.left && zero_pad)
        out.fill(u'0', pad);
    write_body();
    if (c.left)
        out.fill(u' ', pad);
}

void emit_integer(output& out, const conversion& c, unsigned long long magnitude, bool negative) {
    std::string prefix;
    if (c.type == u'd' || c.type == u'i') {
        if (negative)
            prefix = "-";
        else if (c.plus)
            prefix = "+";
        else if (c.space)
            prefix = " ";
    }
    int base = c.type == u'o' ? 8 : (c.type == u'x' || c.type == u'X') ? 16 : 10;
    // The longest case is a 64-bit value in octal, 22 digits, so to_chars cannot run out of room.
    char digits[24];
    auto res = std::to_chars(std::begin(digits), std::end(digits), magnitude, base);
    std::string_view body(digits, static_cast<size_t>(res.ptr - digits));
    // Declared outside the if because body may point into it until pad_field has run.
    std::string upper;
    if (c.type == u'X') {
        upper.assign(body);
        for (auto& ch : upper)
            if (ch >= 'a' && ch <= 'f')
                ch = static_cast<char>(ch - 'a' + 'A');
        body = upper;
    }
    // An explicit precision of 0 prints no digits for the value 0, though sign and padding stay.
    if (c.precision == 0 && magnitude == 0)
        body = {};
    // The precision is the least number of digits: "%.5d" of 42 gives three zeros and "00042".
    // They belong to the body, so blanks from the width go outside them.
    size_t zeros = c.precision > 0 && static_cast<size_t>(c.precision) > body.size()
                       ? static_cast<size_t>(c.precision) - body.size()
                       : 0;
    if (c.alt && magnitude != 0 && base == 16)
        prefix += c.type == u'X' ? "0X" : "0x";
    // '#' with octal promises a leading zero, and one already supplied by the precision is enough.
    // 8 becomes "010"; 0 keeps its single "0", and with precision 0 the empty body still becomes
    // "0".
    if (c.alt && base == 8 && zeros == 0 && (body.empty() || body[0] != '0'))
        zeros = 1;
    // '-' and any given precision both override the '0' flag, so "%08.3d" of 5 is padded with
    // blanks to "     005".
    bool zero_pad = c.zero && !c.left && c.precision < 0;
    pad_field(
        out, c, prefix.size() + zeros + body.size(), zero_pad, [&] { out.put_ascii(prefix); },
        [&] {
            out.fill(u'0', zeros);
            out.put_ascii(body);
        });
}

// Beyond these, the digits to_chars would give are zeros: a double has at most 767 significant
// digits and its smallest value has 1074 places after the point.
constexpr int max_fixed_digits = 1100;
constexpr int max_scientific_digits = 800;

// The three parts print in this order. Zeros are kept as a count because a precision may ask for
// some two billion of them, and they must come before the exponent.
struct float_text {
    std::string main; // digits and point
    size_t zeros = 0; // zeros that follow main (a precision beyond what to_chars is asked for)
    std::string tail; // exponent
};

float_text fixed_text(double a, int precision) {
    // The 400 spare characters hold the 309 digits before the point of the largest double and the
    // point itself.
    char buf[max_fixed_digits + 400];
    int p = std::min(precision, max_fixed_digits);
    auto res = std::to_chars(std::begin(buf), std::end(buf), a, std::chars_format::fixed, p);
    return {std::string(buf, res.ptr), static_cast<size_t>(precision - p), {}};
}

float_text scientific_text(double a, int precision) {
    char buf[max_scientific_digits + 40];
    int p = std::min(precision, max_scientific_digits);
    auto res = std::to_chars(std::begin(buf), std::end(buf), a, std::chars_format::scientific, p);
    std::string_view all(buf, static_cast<size_t>(res.ptr - buf));
    // Relies on a being finite: "inf" and "nan" have no 'e', and substr would then throw.
    // emit_float sorts those values out first.
    size_t e = all.find('e');
    return {std::string(all.substr(0, e)), static_cast<size_t>(precision - p), std::string(all.substr(e))};
}

// Needs a result of scientific_text, whose tail is at least "e+00"; the tail of fixed_text is
// empty. The sign is skipped because from_chars does not accept a '+'.
int exponent_of(const float_text& t) {
    int x = 0;
    std::from_chars(t.tail.data() + 2, t.tail.data() + t.tail.size(), x); // after "e+" / "e-"
    return t.tail[1] == '-' ? -x : x;
}

void emit_float(output& out, const conversion& c, double v) {
    // signbit, unlike v < 0, also sees the sign of negative zero, so -0.0 prints with its minus.
    std::string sign = std::signbit(v) ? "-" : c.plus ? "+" : c.space ? " " : "";
    bool upper = c.type == u'E' || c.type == u'G';
    double a = std::fabs(v);
    float_text t;
    bool zero_pad = c.zero && !c.left;
    if (!std::isfinite(v)) {
        t.main = std::isnan(v) ? "nan" : "inf";
        // Zeros in front of "inf" or "nan" would make no number, so the width is filled with
        // blanks.
        zero_pad = false;
    } else {
        // The margin below INT_MAX keeps p - 1 - x for %g from overflowing: x goes down to -4
        // there, which adds 3 to the precision.
        int precision = c.precision < 0 ? 6 : std::min(c.precision, INT_MAX - 8);
        // Setting bit 0x20 lowers an ASCII letter, so E and G share the branches of e and g.
        char16_t kind = static_cast<char16_t>(c.type | 0x20);
        if (kind == u'f') {
            t = fixed_text(a, precision);
        } else if (kind == u'e') {
            t = scientific_text(a, precision);
        } else {
            int p = precision == 0 ? 1 : precision;
            // The exponent is taken after rounding to p digits, since rounding can raise it. With
            // p = 6, 999999.7 rounds to 1.00000e+06, so x is 6, the scientific form is chosen and
            // the result is "1e+06".
            int x = exponent_of(scientific_text(a, p - 1));
            // Either form shows p significant digits. For 0.0001 and p = 6, x is -4, so 9 places
            // are asked for: "0.000100000", which the stripping below turns into "0.0001".
            t = (x < p && x >= -4) ? fixed_text(a, p - 1 - x) : scientific_text(a, p - 1);
            if (!c.alt) {
                t.zeros = 0;
                // Without a point the trailing zeros are part of the value: 100 must not shrink to
                // 1.
                if (t.main.find('.') != std::string::npos) {
                    while (t.main.back() == '0')
                        t.main.pop_back();
                    if (t.main.back() == '.')
                        t.main.pop_back();
                }
            }
        }
        if (c.alt && t.main.find('.') == std::string::npos)
            t.main += '.';
    }
    if (upper) {
        for (auto& ch : t.main)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
        for (auto& ch : t.tail)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    }
    pad_field(
        out, c, sign.size() + t.main.size() + t.zeros + t.tail.size(), zero_pad, [&] { out.put_ascii(sign); },
        [&] {
            out.put_ascii(t.main);
            out.fill(u'0', t.zeros);
            out.put_ascii(t.tail);
        });
}

// The precision is the most characters taken from the text. It also cuts "(null)": "%.3s" of a
// null string prints "(nu".
void emit_text(output& out, const conversion& c, std::u16string_view text) {
    if (c.precision >= 0 && text.size() > static_cast<size_t>(c.precision))
        text = text.substr(0, static_cast<size_t>(c.precision));
    pad_field(
        out, c, text.size(), false, [] {}, [&] { out.put(text); });
}

// The length of s, looking at no more than limit characters.
template <class Char>
size_t bounded_length(const Char* s, int limit) {
    // The limit is tested before s[n] is read, so with a precision the string needs no terminator
    // within that many characters. A negative limit means none.
    size_t n = 0;
    while ((limit < 0 || n < static_cast<size_t>(limit)) && s[n])
        ++n;
    return n;
}

// Leaves p on the first character that is no digit. No digits at all give 0 and true, which is how
// a missing width, or the bare point in "%.f", becomes 0. A value above INT_MAX makes the format
// malformed.
bool read_number(const WCHAR*& p, size_t& value) {
    value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + static_cast<size_t>(*p - u'0');
        if (value > INT_MAX)
            return false;
        ++p;
    }
    return true;
}

// Formats into out; false for a malformed format (out then holds what came before the fault).
bool format_to(output& out, const WCHAR* format, va_list* args) {
    const WCHAR* p = format;
    while (*p) {
        const WCHAR* run = p;
        while (*p && *p != u'%')
            ++p;
        out.put(std::u16string_view(run, static_cast<size_t>(p - run)));
        if (!*p)
            break;
        ++p; // '%'
        if (*p == u'%') {
            out.put_char(u'%');
            ++p;
            continue;
        }
        conversion c;
        // Flags come in any order and may repeat. A leading '0' is taken here, so "%05d" has the
        // zero flag and width 5.
        for (;; ++p) {
            if (*p == u'-')
                c.left = true;
            else if (*p == u'0')
                c.zero = true;
            else if (*p == u'+')
                c.plus = true;
            else if (*p == u' ')
                c.space = true;
            else if (*p == u'#')
                c.alt = true;
            else
                break;
        }
        if (*p == u'*') {
            int w = va_arg(*args, int);
            if (w < 0) {
                c.left = true;
                // -INT_MIN does not fit an int, so its magnitude is built in size_t.
                c.width = w == INT_MIN ? static_cast<size_t>(INT_MAX) + 1 : static_cast<size_t>(-w);
            } else {
                c.width = static_cast<size_t>(w);
            }
            ++p;
        } else if (!read_number(p, c.width)) {
            return false;
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                int prec = va_arg(*args, int);
                // A negative '*' precision counts as none given, and the conversion's default
                // applies.
                c.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                size_t prec = 0;
                if (!read_number(p, prec))
                    return false;
                c.precision = static_cast<int>(prec);
            }
        }
        if (*p == u'h') {
            c.size = size_mod::h, ++p;
        } else if (*p == u'l') {
            ++p;
            c.size = size_mod::l;
            if (*p == u'l')
                c.size = size_mod::ll, ++p;
        } else if (*p == u'I') {
            ++p;
            c.size = size_mod::z;
            // p[1] is read only after p[0] matched '6', so the look-ahead cannot pass the
            // terminator. "%I64d" becomes ll; any other "I" stays pointer-sized.
            if (p[0] == u'6' && p[1] == u'4')
                c.size = size_mod::ll, p += 2;
        } else if (*p == u'z') {
            c.size = size_mod::z, ++p;
        }
        c.type = *p;
        // The format ended inside an item, as in "50%" or "%-5"; stepping on would walk past the
        // terminator.
        if (!c.type)
            return false;
        ++p;
        switch (c.type) {
        case u'd':
        case u'i': {
            long long v;
            switch (c.size) {
            case size_mod::h:
                // A short arrives promoted to int, so it is read as int and then narrowed: 70000
                // under "%hd" prints 4464.
                v = static_cast<short>(va_arg(*args, int));
                break;
            case size_mod::ll:
                v = va_arg(*args, long long);
                break;
            case size_mod::z:
                v = va_arg(*args, std::ptrdiff_t);
                break;
            default:
                // Serves none and l alike. LONG is 32 bits here, so reading a C++ long would take
                // the wrong width where long has 64.
                v = va_arg(*args, int);
                break;
            }
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // positive value does not fit the signed type.
            unsigned long long magnitude =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            emit_integer(out, c, magnitude, v < 0);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            unsigned long long v;
            switch (c.size) {
            case size_mod::h:
                v = static_cast<unsigned short>(va_arg(*args, unsigned));
                break;
            case size_mod::ll:
                v = va_arg(*args, unsigned long long);
                break;
            case size_mod::z:
                v = va_arg(*args, size_t);
                break;
            default:
                v = va_arg(*args, unsigned);
                break;
            }
            emit_integer(out, c, v, false);
            break;
        }
        case u'c':
        case u'C': {
            if (c.size == size_mod::ll || c.size == size_mod::z)
                return false;
            // h is narrow for both letters and a plain C is narrow; "%lC" and plain c are wide.
            bool narrow = c.size == size_mod::h || (c.type == u'C' && c.size == size_mod::none);
            int v = va_arg(*args, int);
            char16_t ch = narrow ? krx::platform::from_ansi(std::string(1, static_cast<char>(v)))[0]
                                 : static_cast<char16_t>(v);
            conversion whole = c; // a precision does not cut a character
            whole.precision = -1;
            emit_text(out, whole, std::u16string_view(&ch, 1));
            break;
        }
        case u's':
        case u'S': {
            if (c.size == size_mod::ll || c.size == size_mod::z)
                return false;
            bool narrow = c.size == size_mod::h || (c.type == u'S' && c.size == size_mod::none);
            if (narrow) {
                const char* s = va_arg(*args, const char*);
                if (!s)
                    emit_text(out, c, u"(null)");
                else
                    emit_text(out, c,
                              krx::platform::from_ansi(std::string_view(s, bounded_length(s, c.precision))));
            } else {
                const WCHAR* s = va_arg(*args, const WCHAR*);
                emit_text(out, c, s ? std::u16string_view(s, bounded_length(s, c.precision)) : u"(null)");
            }
            break;
        }
        case u'p': {
            if (c.size != size_mod::none)
                return false;
            auto v = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
            char digits[2 * sizeof(v)];
            // Takes the nibbles from the highest down, so leading zeros are kept and the digit
            // count depends only on the pointer's size.
            for (size_t i = 0; i < sizeof(digits); ++i)
                digits[i] = "0123456789ABCDEF"[(v >> (4 * (sizeof(digits) - 1 - i))) & 0xF];
            pad_field(
                out, c, sizeof(digits), false, [] {},
                [&] { out.put_ascii(std::string_view(digits, sizeof(digits))); });
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G':
            if (c.size != size_mod::none && c.size != size_mod::l)
                return false;
            // A float argument arrives promoted to double, so one read serves every case, with or
            // without l.
            emit_float(out, c, va_arg(*args, double));
            break;
        default:
            return false;
        }
    }
    return true;
}

// Runs the formatter over a caller's buffer of count characters: the text (cut to count - 1) and a
// terminator. Returns false for a malformed format, which leaves the buffer empty.
bool format_bounded(output& out, WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    // The copy keeps the caller's args unread. It also gives a real va_list to point at: where
    // that type is an array, the parameter has decayed to a pointer and &args would have the wrong
    // type.
    va_list copy;
    va_copy(copy, args);
    bool ok = format_to(out, format, &copy);
    va_end(copy);
    if (!ok) {
        buffer[0] = u'\0';
        return false;
    }
    // min covers both outcomes: with count 4, "ab" is terminated at index 2 and a cut "abcdef" at
    // index 3. count must be at least 1, which the callers check.
    buffer[std::min(out.length(), count - 1)] = u'\0';
    return true;
}

} // namespace

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (!buffer || count == 0)
        return -1;
    if (!format) {
        buffer[0] = u'\0';
        return -1;
    }
    output out(buffer, count - 1);
    // The order matters: format_bounded fills the sink that cut() and length() then describe. A
    // length above INT_MAX cannot be returned as an int and is reported as -1.
    if (!format_bounded(out, buffer, count, format, args) || out.cut() || out.length() > INT_MAX)
        return -1;
    return static_cast<int>(out.length());
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

HRESULT StringCchVPrintfW(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (!buffer || count == 0 || count > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!format) {
        buffer[0] = u'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    output out(buffer, count - 1);
    // A malformed format is tested before the cut, so it wins when both apply, and the buffer is
    // then empty.
    if (!format_bounded(out, buffer, count, format, args))
        return STRSAFE_E_INVALID_PARAMETER;
    return out.cut() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfW(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = StringCchVPrintfW(buffer, count, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCchCopyW(WCHAR* buffer, size_t count, const WCHAR* src) {
    if (!buffer || count == 0 || count > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!src) {
        buffer[0] = u'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    size_t i = 0;
    for (; i < count - 1 && src[i]; ++i)
        buffer[i] = src[i];
    buffer[i] = u'\0';
    // The loop stops at the end of src or of the room; a character still waiting at src[i] means
    // the copy was cut.
    return src[i] ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchCatW(WCHAR* buffer, size_t count, const WCHAR* src) {
    if (!buffer || count == 0 || count > STRSAFE_MAX_CCH || !src)
        return STRSAFE_E_INVALID_PARAMETER;
    size_t used = 0;
    while (used < count && buffer[used])
        ++used;
    if (used == count) // not terminated within its own size
        return STRSAFE_E_INVALID_PARAMETER;
    // Room for the terminator is part of what is passed on. With "ab" in a buffer of 5, the copy
    // gets 3 and can add two characters. A null src was refused above, so the existing text stays
    // untouched then.
    return StringCchCopyW(buffer + used, count - used, src);
}

HRESULT StringCchLengthW(const WCHAR* s, size_t max, size_t* length) {
    if (length)
        *length = 0;
    if (!s || max > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    // No terminator among the first max characters, which includes max 0. *length stays at the 0
    // stored on entry.
    if (n == max)
        return STRSAFE_E_INVALID_PARAMETER;
    if (length)
        *length = n;
    return S_OK;
}

namespace krx::platform {

std::u16string vformat(const WCHAR* format, va_list args) {
    if (!format)
        throw std::invalid_argument("null format");
    std::u16string text;
    output out(text);
    va_list copy;
    va_copy(copy, args);
    bool ok = format_to(out, format, &copy);
    va_end(copy);
    if (!ok)
        throw std::invalid_argument("malformed format: " + to_utf8(format));
    // Reached only for a well-formed format; otherwise the partial text is dropped with the
    // exception.
    return text;
}

std::u16string format(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    // vformat can throw, and va_end must run on that path too before the exception goes on to the
    // caller.
    try {
        std::u16string text = vformat(format, args);
        va_end(args);
        return text;
    } catch (...) {
        va_end(args);
        throw;
    }
}

} // namespace krx::platform
