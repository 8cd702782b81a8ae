#include <foundation/text/match_prefix_nocase.h>

namespace text {

namespace {

WCHAR ascii_upper(WCHAR c) noexcept {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

} // namespace

std::size_t match_prefix_nocase(const WCHAR* input, const WCHAR* end, const WCHAR* literal,
                                std::size_t length) noexcept {
    std::size_t n = 0;
    while (n < length && input + n < end && input[n] != 0 && ascii_upper(input[n]) == ascii_upper(literal[n]))
        ++n;
    return n;
}

} // namespace text
