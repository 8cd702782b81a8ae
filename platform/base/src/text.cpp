/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, compares it without regard to case, and
 * builds the Win32 string calls on top. UTF-8 passes through whole code points, joining or
 * splitting surrogate pairs, while Windows-1252 goes unit by unit through a small table. The two
 * Win32 conversion calls check their arguments, pick a converter by code page, build the full
 * result in a string and leave the size query and bounds check to one shared helper. The plain
 * converters replace what they can't convert, so strict conversion depends on a scan made before
 * them.
 */
#include <win/error.h>
#include <win/text.h>

namespace krx::platform {

namespace {

constexpr char16_t replacement = 0xFFFD;

// Writes one to four bytes by the size of cp: 0x20AC takes the three-byte branch and becomes E2 82
// AC. Surrogates are not filtered here, so the caller must replace them first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the
        // very end falls to the branch below and is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step skips the low half, which would otherwise be read
            // again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        append_utf8(out, c);
    }
    return out;
}

// Decodes one UTF-8 sequence at text[i]; returns the code point or -1 for an ill-formed sequence, and
// advances i past what it consumed (one byte for an ill-formed sequence).
static long decode_utf8(std::string_view text, size_t& i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    char32_t cp;
    // The smallest code point that needs this length. A lower result is an overlong form, such as
    // C0 80 for 0, and is refused at the end.
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // The last continuation byte sits at i + extra, so that index must lie inside the text. A
    // cut-off E2 82 gives -1 twice, once for each byte.
    if (i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        // Consuming just the lead byte lets decoding resume at the byte that broke the sequence:
        // C3 41 gives -1 and then 'A'.
        if ((c & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<size_t>(extra) + 1;
    return static_cast<long>(cp);
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    // UTF-16 needs no more units than UTF-8 has bytes, even when each byte is ill-formed, so this
    // covers the worst case.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        long cp = decode_utf8(utf8, i);
        if (cp < 0) {
            out += replacement;
        } else if (cp >= 0x10000) {
            // Reverses the joining in to_utf8: 0x1F600 less 0x10000 is 0xF600, whose upper ten
            // bits give D83D and lower ten DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Folds towards upper case, one unit to one unit, so a folded string keeps its length. A unit that
// no range covers comes back unchanged, surrogate halves included.
char16_t fold_case(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // Latin-1: à..þ except ÷; ÿ folds to Ÿ.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    // Latin Extended-A: pairs of upper (even) and lower (odd), with shifted runs.
    // Dotless i folds to I; U+0130 has no lower-case partner here and stays.
    if (c == 0x131)
        return u'I';
    // U+0131 must be dealt with before this range, as clearing its low bit would give U+0130
    // instead of I.
    if (c >= 0x100 && c <= 0x12F)
        return static_cast<char16_t>(c & ~1u);
    if (c >= 0x132 && c <= 0x137)
        return static_cast<char16_t>(c & ~1u);
    // The parity flips in this run: the odd unit is the capital, so U+013A folds to U+0139.
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c : static_cast<char16_t>(c - 1);
    if (c >= 0x14A && c <= 0x177)
        return static_cast<char16_t>(c & ~1u);
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c : static_cast<char16_t>(c - 1);
    // Greek.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return static_cast<char16_t>(c - 0x20);
    // Final sigma folds to the same capital as U+03C3, so both forms compare equal.
    if (c == 0x3C2)
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return static_cast<char16_t>(c - 0x25);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return static_cast<char16_t>(c - 0x3F);
    // Cyrillic.
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return c;
}

std::u16string fold_case(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        c = fold_case(c);
    return out;
}

// Orders by folded code units, not by the rules of a language. When one text begins the other, the
// shorter comes first.
int compare_no_case(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = fold_case(a[i]), y = fold_case(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace krx::platform

namespace krx::platform {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the C1 controls.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t ansi_to_wide(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : static_cast<char16_t>(b);
}

// The Windows-1252 byte of c, or -1 when it has none.
int wide_to_ansi(char16_t c) {
    // Units 0x80..0x9F go on to the search: 0x81 finds itself in the table, but 0x80 is not there
    // and gives -1, since byte 0x80 stands for U+20AC.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] == c)
            return 0x80 + i;
    return -1;
}

bool is_ansi_page(UINT page) {
    return page == CP_ACP || page == CP_OEMCP || page == CP_THREAD_ACP || page == CP_1252;
}

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Hands a finished conversion to the caller: its size when dstLen is 0, else a copy when it fits.
template <class Char>
int deliver(const std::basic_string<Char>& out, Char* dst, int dstLen) {
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int n = static_cast<int>(out.size());
    // A size query succeeds without touching dst, which may be null here.
    if (dstLen == 0)
        return n;
    if (n > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added; out holds one only when the source included it.
    out.copy(dst, out.size());
    return n;
}

} // namespace

std::u16string from_ansi(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = ansi_to_wide(static_cast<unsigned char>(text[i]));
    return out;
}

std::string to_ansi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int b = wide_to_ansi(text[i]);
        if (b < 0 && is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]))
            ++i; // one character, one '?'
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

} // namespace krx::platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    using namespace krx::platform;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator counts as input, so "ab" gives 3. An explicit length is taken as it
    // stands, embedded zeros included.
    size_t n = srcLen == -1 ? std::char_traits<char>::length(src) + 1 : static_cast<size_t>(srcLen);
    std::string_view in(src, n);
    std::u16string out;
    if (is_ansi_page(codePage)) {
        if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        out = from_ansi(in); // every byte has a character
    } else if (codePage == CP_UTF8) {
        if (flags & ~MB_ERR_INVALID_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // to_utf16 would quietly replace bad bytes, so the strict flag needs its own scan first.
        // decode_utf8 moves i itself, hence the empty loop step.
        if (flags & MB_ERR_INVALID_CHARS) {
            for (size_t i = 0; i < in.size();) {
                if (decode_utf8(in, i) < 0) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
            }
        }
        out = to_utf16(in);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(out, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    using namespace krx::platform;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string_view in(src, n);
    std::string out;
    if (is_ansi_page(codePage)) {
        if (flags & ~WC_NO_BEST_FIT_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        char fallback = defaultChar ? defaultChar[0] : '?';
        bool used = false;
        out.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            int b = wide_to_ansi(in[i]);
            if (b < 0) {
                // A surrogate pair is one character and gets one fallback byte; without this skip
                // its low half would add a second.
                if (is_high_surrogate(in[i]) && i + 1 < in.size() && is_low_surrogate(in[i + 1]))
                    ++i;
                used = true;
                out += fallback;
            } else {
                out += static_cast<char>(b);
            }
        }
        // Set before the size check, so the caller learns of replacements on a size query or a too
        // small buffer as well.
        if (usedDefaultChar)
            *usedDefaultChar = used ? TRUE : FALSE;
    } else if (codePage == CP_UTF8) {
        if (defaultChar || usedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (flags & ~WC_ERR_INVALID_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (flags & WC_ERR_INVALID_CHARS) {
            for (size_t i = 0; i < in.size(); ++i) {
                // A proper pair is stepped over whole. A half on its own fails the call, where
                // to_utf8 would write U+FFFD.
                if (is_high_surrogate(in[i]) && i + 1 < in.size() && is_low_surrogate(in[i + 1])) {
                    ++i;
                } else if (is_high_surrogate(in[i]) || is_low_surrogate(in[i])) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
            }
        }
        out = to_utf8(in);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(out, dst, dstLen);
}

int lstrlenW(LPCWSTR s) {
    return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0;
}

// Null equals null and sorts before any string. Units are compared by value, so 'Z' comes before
// 'a'.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    int r = std::u16string_view(a).compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return krx::platform::compare_no_case(a, b);
}

// Copies at most max - 1 units and then a terminator: "hello" with max 4 becomes "hel". With max
// below 1 dst stays untouched.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || !src)
        return nullptr;
    if (max < 1)
        return dst;
    int i = 0;
    for (; i < max - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = u'\0';
    return dst;
}
