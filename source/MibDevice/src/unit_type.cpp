#include "unit_type.h"

#include <foundation/io/errors.h>

namespace mibdevice {

namespace {

struct label_row {
    std::u16string_view label;
    UNIT_TYPE type;
};

// In this order: the order decides between equal matches.
constexpr label_row labels[] = {
    {u"QX520", unit_qx520i},    {u"QX520L", unit_qx520l}, {u"RT3180", unit_rt3180}, {u"QX530", unit_qx530},
    {u"RT3180A", unit_rt3180a}, {u"QX410L", unit_qx410l}, {u"QX410I", unit_qx410i},
};

constexpr char16_t fold(char16_t c) noexcept {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

const char16_t* unit_label(std::int32_t type) noexcept {
    for (const label_row& row : labels) {
        if (row.type == type)
            return row.label.data();
    }
    return u"(invalid)";
}

UNIT_TYPE read_unit_label(std::u16string_view text, std::size_t& consumed) {
    const label_row* best = nullptr;
    std::size_t best_count = 0;
    for (const label_row& row : labels) {
        std::size_t count = 0;
        while (count < text.size() && count < row.label.size() && fold(text[count]) == fold(row.label[count]))
            ++count;
        if (count > best_count) {
            best = &row;
            best_count = count;
        }
    }
    if (!best)
        throw io::expected_type<UNIT_TYPE>();
    consumed = best_count;
    return best->type;
}

} // namespace mibdevice
