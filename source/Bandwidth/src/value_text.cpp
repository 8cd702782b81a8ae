#include "value_text.h"

#include <array>

namespace bandwidth {

std::u16string decimal_text(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

std::u16string allocation_text(std::uint8_t allocation) {
    static constexpr std::array<const char16_t*, 4> labels = {u"Free", u"Reserved", u"Committed",
                                                              u"Persistant"};
    return allocation < labels.size() ? labels[allocation] : u"(invalid)";
}

} // namespace bandwidth
