#include "binding.h"

namespace sparehold {

std::u16string number_text(std::uint32_t value) {
    return krx::binding_number_text(value);
}

std::u16string signed_text(std::int32_t value) {
    if (value >= 0)
        return number_text(static_cast<std::uint32_t>(value));
    return u"-" + number_text(0u - static_cast<std::uint32_t>(value));
}

std::u16string address_text(std::uint32_t address) {
    return number_text(address >> 24) + u"." + number_text((address >> 16) & 0xFF) + u"." +
           number_text((address >> 8) & 0xFF) + u"." + number_text(address & 0xFF);
}

std::u16string outlet_binding_text(std::uint32_t address, std::int32_t port) {
    return address_text(address) + u"#" + signed_text(port);
}

} // namespace sparehold
