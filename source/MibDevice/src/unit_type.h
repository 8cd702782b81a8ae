// The modem models (UNIT_TYPE) and their labels, the text by which the registry stores a modem's model.
#pragma once

#include <foundation/io/type_name.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mibdevice {

enum UNIT_TYPE : std::int32_t {
    unit_qx520i = 1,
    unit_qx520l = 2,
    unit_rt3180 = 3,
    unit_qx530 = 4,
    unit_rt3180a = 5,
    unit_qx410l = 6,
    unit_qx410i = 7,
};

inline constexpr std::int32_t first_unit_type = unit_qx520i;
inline constexpr std::int32_t last_unit_type = unit_qx410i;

// The label of a model; "(invalid)" for a value of no model.
const char16_t* unit_label(std::int32_t type) noexcept;

// The model whose label matches most leading characters of text (letters a to z compared without case;
// among equal matches the earlier model), with the number of characters matched in consumed; what follows
// is left unread. io::expected_type<UNIT_TYPE> when no label matches even one character.
UNIT_TYPE read_unit_label(std::u16string_view text, std::size_t& consumed);

} // namespace mibdevice

template <>
struct io::type_name<mibdevice::UNIT_TYPE> {
    static constexpr const char* value = "UNIT_TYPE";
};
